/*
 * Shows a text in a window whose controls are arranged by m_Layout. m_rcWindow carries the
 * window's rectangle both ways: OnInitDialog applies it, and done stores the final one there.
 * Events go to m_Layout first, along with a callback for the base class's handling.
 */
#include "ui/main/outputdialog.h"

#include "resources/resourceids.h"
#include "ui/common/multilineedit.h"
#include "ui/common/windowrect.h"
#include "ui/main/screenrect.h"

#include <QIcon>
#include <QTextCursor>

namespace {

constexpr int MIN_CLIENT_UNITS_X = 60;
constexpr int MIN_CLIENT_UNITS_Y = 60;

} // namespace

COutputDialog::COutputDialog(const QString& text, const CScreenRect& rcWindow, QWidget* pOwner)
    : CDialogBase(IDD_OUTPUT_DIALOG, pOwner), m_strText(text), m_rcWindow(rcWindow)
{
}

bool COutputDialog::OnInitDialog()
{
    m_Edit = GetDlgItemAs<CMultiLineEdit>(IDC_OUTPUT_EDIT);
    m_Edit->SetText(m_strText);

    GotoDlgCtl(m_Edit);
    m_Edit->moveCursor(QTextCursor::Start);
    m_Edit->ensureCursorVisible();

    setWindowIcon(QIcon(IconResourcePath(IDI_OUTPUT)));

    m_Layout.AddControl(this, m_Edit, true, true, false, false);
    m_Layout.AddControl(this, GetDlgItem(IDOK), true, true, true, true);
    m_Layout.SetMinClientSize(*this, MIN_CLIENT_UNITS_X, MIN_CLIENT_UNITS_Y);
    // Recorded before the rectangle below is applied, so these are the sizes the dialog was built
    // with.
    m_Layout.RecordSizes(this);

    // A rectangle without width or height, such as one with left and right both 0, leaves the
    // window as it was built.
    if (m_rcWindow.right > m_rcWindow.left && m_rcWindow.bottom > m_rcWindow.top)
        SetWindowRect(this, ToQRect(m_rcWindow));
    return true;
}

void COutputDialog::done(int result)
{
    // Read while the window is still shown, with its frame.
    m_rcWindow = ToScreenRect(GetWindowRect(this));
    CDialogBase::done(result);
}

bool COutputDialog::event(QEvent* event)
{
    return m_Layout.DialogEvent(this, event, [&] { return CDialogBase::event(event); });
}
