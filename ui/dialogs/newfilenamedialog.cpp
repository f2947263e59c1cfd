/*
 * Settles a name conflict by letting the user overwrite, skip or rename. The radio buttons and the
 * name field both lead to UpdateOkState, which decides whether OK can be pressed; OnOK then turns
 * the checked button into a decision. m_strFileName carries the conflicting name in and the typed
 * name out.
 */
#include "ui/dialogs/newfilenamedialog.h"

#include "engine/repackjob.h"
#include "engine/workfolder.h"
#include "resources/resourceids.h"
#include "resources/stringtable.h"
#include "ui/common/dialogbuilder.h"
#include "ui/common/messagebox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

constexpr int MAX_NEW_NAME_CHARS = 256;

} // namespace

CNewFileNameDialog::CNewFileNameDialog(NameTaken taken, const QString& fileName, QWidget* pOwner)
    : CDialogBase(IDD_NEWFILENAME_DIALOG, pOwner), m_taken(std::move(taken)), m_strFileName(fileName)
{
}

QList<CDialogBase::CCommandEntry> CNewFileNameDialog::CommandMap()
{
    return {
        {IDC_OVERWRITE, BN_CLICKED, [this] { OnRadioChange(); }},
        {IDC_SKIP, BN_CLICKED, [this] { OnRadioChange(); }},
        {IDC_RENAME, BN_CLICKED, [this] { OnRadioChange(); }},
        {IDC_NEW_NAME, EN_UPDATE, [this] { UpdateOkState(); }},
    };
}

bool CNewFileNameDialog::OnInitDialog()
{
    auto* message = GetDlgItemAs<QLabel>(IDC_CONFLICT_MESSAGE);
    message->setText(FormatText(message->text(), {m_strFileName}));
    FitControlToText(message);

    GetDlgItemAs<QRadioButton>(IDC_OVERWRITE)->setChecked(true);
    auto* edit = GetDlgItemAs<QLineEdit>(IDC_NEW_NAME);
    edit->setEnabled(GetDlgItemAs<QRadioButton>(IDC_RENAME)->isChecked());
    UpdateOkState();
    LimitText(edit, MAX_NEW_NAME_CHARS);
    edit->setText(m_strFileName);
    UpdateOkState();
    return true;
}

void CNewFileNameDialog::OnRadioChange()
{
    GetDlgItem(IDC_NEW_NAME)->setEnabled(GetDlgItemAs<QRadioButton>(IDC_RENAME)->isChecked());
    UpdateOkState();
}

void CNewFileNameDialog::UpdateOkState()
{
    // An empty name blocks OK only while rename is chosen: with overwrite checked and the field
    // empty OK stays enabled, with rename checked it does not, and the default button moves to
    // Cancel.
    const bool enable = !GetDlgItemAs<QRadioButton>(IDC_RENAME)->isChecked()
        || !GetDlgItemAs<QLineEdit>(IDC_NEW_NAME)->text().isEmpty();
    GetDlgItem(IDOK)->setEnabled(enable);
    SetDefID(enable ? IDOK : IDCANCEL);
}

void CNewFileNameDialog::OnOK()
{
    if (GetDlgItemAs<QRadioButton>(IDC_OVERWRITE)->isChecked()) {
        m_nDecision = CONFLICT_OVERWRITE;
        EndDialog(IDOK);
        return;
    }
    if (GetDlgItemAs<QRadioButton>(IDC_SKIP)->isChecked()) {
        m_nDecision = CONFLICT_SKIP;
        EndDialog(IDOK);
        return;
    }
    // Overwrite and skip have returned by now, so rename is what is left. The typed name is stored
    // before it is checked; a refusal keeps the dialog open, and the next OK reads the field
    // again.
    m_nDecision = CONFLICT_RENAME;
    m_strFileName = GetDlgItemAs<QLineEdit>(IDC_NEW_NAME)->text();
    if (const QString refusal = NewFileNameRefusal(m_taken, m_strFileName); !refusal.isEmpty()) {
        TessoraMessageBox(refusal, MSGBOX_OK, this);
        return;
    }
    EndDialog(IDOK);
}
