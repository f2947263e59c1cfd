/*
 * Edits the library registry one record at a time on a working copy, m_arrLibInfo.
 * ShowCurrentRecord fills the fields and CommitCurrentRecord reads them back; a commit has to
 * succeed before another record is selected, one is added or the registry is saved. A list
 * position is not a record index: each list item carries its record's index as item data, and
 * m_nCurItem is the item the fields belong to, which can differ briefly from the list's own
 * selection. Menu choices, placeholders and prefixes alike, end in OnMenuCommand.
 */
#include "ui/libsettings/arclibsetdialog.h"

#include "archivers/registryfile.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "resources/resourceids.h"
#include "resources/stringtable.h"
#include "ui/common/filedialog.h"
#include "ui/common/listbox.h"
#include "ui/common/messagebox.h"
#include "ui/common/popupmenu.h"
#include "ui/libsettings/prefixdiscovery.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>

#include <cerrno>
#include <utility>

namespace {

constexpr int MAX_EXT_CHARS = 255;
constexpr int MAX_PREFIX_CHARS = 10;
constexpr int MAX_CMDLINE_CHARS = 100;

const QString NEW_LIBRARY_PATH = QStringLiteral("???.DLL");
// Shared libraries are .so files here.
const QString LIBRARY_FILTER = QStringLiteral("DLLファイル|*.so|全ファイル|*.*||");
const QString LIBRARY_EXTENSION = QStringLiteral("so");

// The popups of the placeholder menu resource.
constexpr int EXTRACT_POPUP = 0;
constexpr int ARCHIVE_POPUP = 1;

// Ties a menu command to the edit it writes to and the text it inserts. Both edits offer the same
// three texts, so the command id has to tell the edits apart.
struct CPlaceholderCommand
{
    int nCommand;
    int nEditId;
    const char16_t* pszPlaceholder;
};

const CPlaceholderCommand kPlaceholderCommands[] = {
    {ID_EXTRACT_ARCHIVE_PATH, IDC_EXTRACT_CMDLINE, u"%1"},
    {ID_EXTRACT_FOLDER, IDC_EXTRACT_CMDLINE, u"%2"},
    {ID_EXTRACT_FILES, IDC_EXTRACT_CMDLINE, u"%3"},
    {ID_ARCHIVE_ARCHIVE_PATH, IDC_ARCHIVE_CMDLINE, u"%1"},
    {ID_ARCHIVE_FOLDER, IDC_ARCHIVE_CMDLINE, u"%2"},
    {ID_ARCHIVE_FILES, IDC_ARCHIVE_CMDLINE, u"%3"},
};

// The screen point at a button's top-right corner, where its menu opens.
QPoint TopRightOf(const QWidget* button)
{
    return button->mapToGlobal(QPoint(button->width(), 0));
}

} // namespace

CArcLibSetDialog::CArcLibSetDialog(QWidget* pOwner)
    : CDialogBase(IDD_ARCLIBSET_DIALOG, pOwner)
{
}

QList<CDialogBase::CCommandEntry> CArcLibSetDialog::CommandMap()
{
    return {
        {IDC_LIBRARY_LIST, LBN_SELCHANGE, [this] { OnSelChangeLibList(); }},
        {IDC_ADD, BN_CLICKED, [this] { OnAdd(); }},
        {IDC_DELETE, BN_CLICKED, [this] { OnDelete(); }},
        {IDC_BROWSE_LIBRARY, BN_CLICKED, [this] { OnBrowse(); }},
        {IDC_FIND_PREFIX, BN_CLICKED, [this] { OnFindPrefix(); }},
        {IDC_USE_EXTRACT, BN_CLICKED, [this] { OnUseExtract(); }},
        {IDC_USE_ARCHIVE, BN_CLICKED, [this] { OnUseArchive(); }},
        {IDC_EXTRACT_PLACEHOLDERS, BN_CLICKED, [this] { OnPlaceholderMenu(EXTRACT_POPUP, IDC_EXTRACT_PLACEHOLDERS); }},
        {IDC_ARCHIVE_PLACEHOLDERS, BN_CLICKED, [this] { OnPlaceholderMenu(ARCHIVE_POPUP, IDC_ARCHIVE_PLACEHOLDERS); }},
    };
}

bool CArcLibSetDialog::OnInitDialog()
{
    m_LibList = GetDlgItemAs<CListBox>(IDC_LIBRARY_LIST);
    m_ExtractCmdLineEdit = GetDlgItemAs<QLineEdit>(IDC_EXTRACT_CMDLINE);
    m_ArchiveCmdLineEdit = GetDlgItemAs<QLineEdit>(IDC_ARCHIVE_CMDLINE);
    m_ExtractCmdLineEdit->installEventFilter(this);
    m_ArchiveCmdLineEdit->installEventFilter(this);

    // The close is only posted, as the dialog is still being initialised. Returning here leaves
    // the list empty and m_nCurItem at -1, which the other methods take as no current record.
    if (!LoadRegistryFile(m_arrLibInfo, RegistryHost())) {
        PostCloseRequest();
        return true;
    }

    LimitText(GetDlgItemAs<QLineEdit>(IDC_LIB_EXT), MAX_EXT_CHARS);
    LimitText(GetDlgItemAs<QLineEdit>(IDC_LIB_PREFIX), MAX_PREFIX_CHARS);
    LimitText(GetDlgItemAs<QLineEdit>(IDC_LIB_PATH), platform::MAX_PATH_CHARS);
    LimitText(m_ExtractCmdLineEdit, MAX_CMDLINE_CHARS);
    LimitText(m_ArchiveCmdLineEdit, MAX_CMDLINE_CHARS);

    for (qsizetype i = 0; i < m_arrLibInfo.size(); ++i) {
        const int item = m_LibList->AddString(GetLibraryDisplayName(m_arrLibInfo[i].m_strPath));
        // AddString returns the position the item got, which need not be i, so the record index is
        // stored with the item.
        m_LibList->SetItemData(item, int(i));
    }
    if (m_LibList->GetCount() > 0)
        m_LibList->SetCurSel(0);
    m_nCurItem = m_LibList->GetCurSel();
    ShowCurrentRecord();
    return true;
}

void CArcLibSetDialog::ShowCurrentRecord()
{
    auto* useExtract = GetDlgItemAs<QCheckBox>(IDC_USE_EXTRACT);
    auto* useArchive = GetDlgItemAs<QCheckBox>(IDC_USE_ARCHIVE);
    CLibInfo shown;
    if (m_nCurItem >= 0)
        shown = m_arrLibInfo[m_LibList->GetItemData(m_nCurItem)];
    const std::pair<int, QString> fields[] = {
        {IDC_LIB_EXT, shown.m_strExt},
        {IDC_LIB_PREFIX, shown.m_strPrefix},
        {IDC_LIB_PATH, shown.m_strPath},
        {IDC_EXTRACT_CMDLINE, shown.m_strExtractCmdLine},
        {IDC_ARCHIVE_CMDLINE, shown.m_strArchiveCmdLine},
    };
    for (const auto& [id, text] : fields) {
        auto* edit = GetDlgItemAs<QLineEdit>(id);
        edit->setText(text);
        // A long value shows from its start, with the caret there.
        edit->setCursorPosition(0);
    }
    useExtract->setChecked(shown.m_nOperation & LIBOP_EXTRACT);
    useArchive->setChecked(shown.m_nOperation & LIBOP_ARCHIVE);
    // The saved positions belong to the previous record's text and mean nothing in the new one.
    m_ExtractSelection = CEditSelection();
    m_ArchiveSelection = CEditSelection();
    // setChecked does not emit Qt's clicked signal, so the command-line controls are brought in
    // line with the boxes here.
    OnUseExtract();
    OnUseArchive();
}

void CArcLibSetDialog::EnableCommandLine(int nCheckId, int nLabelId, int nEditId, int nButtonId)
{
    const bool enable = IsChecked(nCheckId);
    for (int id : {nLabelId, nEditId, nButtonId})
        GetDlgItem(id)->setEnabled(enable);
}

void CArcLibSetDialog::OnUseExtract()
{
    EnableCommandLine(IDC_USE_EXTRACT, IDC_EXTRACT_CMDLINE_LABEL, IDC_EXTRACT_CMDLINE, IDC_EXTRACT_PLACEHOLDERS);
}

void CArcLibSetDialog::OnUseArchive()
{
    EnableCommandLine(IDC_USE_ARCHIVE, IDC_ARCHIVE_CMDLINE_LABEL, IDC_ARCHIVE_CMDLINE, IDC_ARCHIVE_PLACEHOLDERS);
}

// Checks path, extension, prefix, then the command line of each checked operation, and stops at
// the first empty one. By then the values read so far, the empty one included, are in the working
// copy, while the fields further on have not reached the record. Without a current record there is
// nothing to check and it succeeds.
bool CArcLibSetDialog::CommitCurrentRecord()
{
    if (m_nCurItem < 0)
        return true;
    // Each value is stored as soon as it is read; nothing is trimmed.
    CLibInfo& info = m_arrLibInfo[m_LibList->GetItemData(m_nCurItem)];
    info.m_strPath = FieldText(IDC_LIB_PATH);
    if (info.m_strPath.isEmpty())
        return FailCommit(IDS_ENTER_LIBRARY_PATH, IDC_LIB_PATH);
    info.m_strExt = FieldText(IDC_LIB_EXT);
    if (info.m_strExt.isEmpty())
        return FailCommit(IDS_ENTER_EXTENSION, IDC_LIB_EXT);
    info.m_strPrefix = FieldText(IDC_LIB_PREFIX);
    if (info.m_strPrefix.isEmpty())
        return FailCommit(IDS_ENTER_PREFIX, IDC_LIB_PREFIX);
    // An unchecked operation keeps its template, so checking it again brings it back.
    info.m_strExtractCmdLine = m_ExtractCmdLineEdit->text();
    if (IsChecked(IDC_USE_EXTRACT)) {
        // Only the extract bit changes here, so the archive bit keeps its state until its own box
        // is read.
        info.m_nOperation |= LIBOP_EXTRACT;
        if (info.m_strExtractCmdLine.isEmpty())
            return FailCommit(IDS_ENTER_EXTRACT_CMDLINE, IDC_EXTRACT_CMDLINE);
    } else {
        info.m_nOperation &= ~LIBOP_EXTRACT;
    }
    info.m_strArchiveCmdLine = m_ArchiveCmdLineEdit->text();
    if (IsChecked(IDC_USE_ARCHIVE)) {
        info.m_nOperation |= LIBOP_ARCHIVE;
        if (info.m_strArchiveCmdLine.isEmpty())
            return FailCommit(IDS_ENTER_ARCHIVE_CMDLINE, IDC_ARCHIVE_CMDLINE);
    } else {
        info.m_nOperation &= ~LIBOP_ARCHIVE;
    }
    return true;
}

bool CArcLibSetDialog::FailCommit(int nMessageId, int nFieldId)
{
    ShowMessage(LoadResString(nMessageId));
    GotoDlgCtl(GetDlgItem(nFieldId));
    return false;
}

// Renames an item by deleting it and adding it again, which can move it and its neighbours. The
// selection is therefore remembered as a record index and searched for afterwards. m_nCurItem is
// not adjusted, so a caller has to read the position again.
void CArcLibSetDialog::RefreshItem(int nItem)
{
    if (nItem < 0)
        return;
    const int record = m_LibList->GetItemData(nItem);
    const QString name = GetLibraryDisplayName(m_arrLibInfo[record].m_strPath);
    if (name == m_LibList->GetText(nItem))
        return;
    const int selected = m_LibList->GetCurSel();
    const int selectedRecord = selected >= 0 ? m_LibList->GetItemData(selected) : -1;
    m_LibList->DeleteString(nItem);
    m_LibList->SetItemData(m_LibList->AddString(name), record);
    for (int i = 0; i < m_LibList->GetCount(); ++i) {
        if (m_LibList->GetItemData(i) == selectedRecord) {
            m_LibList->SetCurSel(i);
            break;
        }
    }
}

void CArcLibSetDialog::OnSelChangeLibList()
{
    if (m_LibList->GetCurSel() == m_nCurItem)
        return;
    if (!CommitCurrentRecord()) {
        // The list has already moved its selection, but the fields still hold the old record, so
        // the selection goes back to it.
        m_LibList->SetCurSel(m_nCurItem);
        return;
    }
    // The path may have been edited, so the item left behind gets its new name first. That can
    // move items, which is why the selected position is read only afterwards.
    RefreshItem(m_nCurItem);
    m_nCurItem = m_LibList->GetCurSel();
    ShowCurrentRecord();
}

void CArcLibSetDialog::OnAdd()
{
    if (!CommitCurrentRecord())
        return;
    CLibInfo info;
    info.m_strPath = NEW_LIBRARY_PATH;
    m_arrLibInfo.append(info);
    const int item = m_LibList->AddString(GetLibraryDisplayName(info.m_strPath));
    // The new item went in at or before the current one and pushed it down: with the current item
    // at 2 and the new one at 1, the fields now belong to item 3. Without this step
    // OnSelChangeLibList would commit them to the wrong record, or take the new item for the
    // current one and return early.
    if (m_nCurItem >= item)
        ++m_nCurItem;
    m_LibList->SetItemData(item, int(m_arrLibInfo.size() - 1));
    m_LibList->SetCurSel(item);
    OnSelChangeLibList();
}

void CArcLibSetDialog::OnDelete()
{
    // The record goes with whatever its fields hold: nothing is committed or checked.
    if (m_nCurItem < 0)
        return;
    const int old = m_nCurItem;
    // The next item takes over, or the previous one when the last goes; deleting the sole item
    // gives 0 - 1 = -1, the empty state.
    m_nCurItem = old < m_LibList->GetCount() - 1 ? old + 1 : old - 1;
    m_LibList->SetCurSel(m_nCurItem);
    // The neighbour is shown before anything is removed, while list positions and record indices
    // still agree with the array.
    ShowCurrentRecord();

    const int record = m_LibList->GetItemData(old);
    m_LibList->DeleteString(old);
    // Deleting item 1 of three had picked item 2, which has now become item 1; a previous
    // neighbour keeps its position.
    if (old < m_nCurItem)
        --m_nCurItem;
    // Later records move down by one and the stored indices have to follow: removing record 2
    // turns a stored 4 into 3, while a stored 1 stays.
    m_arrLibInfo.removeAt(record);
    for (int i = 0; i < m_LibList->GetCount(); ++i) {
        if (m_LibList->GetItemData(i) > record)
            m_LibList->SetItemData(i, m_LibList->GetItemData(i) - 1);
    }
}

void CArcLibSetDialog::OnBrowse()
{
    auto* pathEdit = GetDlgItemAs<QLineEdit>(IDC_LIB_PATH);
    const QStringList files = GetOpenFileNames(this, LIBRARY_FILTER, pathEdit->text(), OFN_FILEMUSTEXIST, LIBRARY_EXTENSION);
    // The path goes into the field alone; the record gets it at the next commit.
    if (!files.isEmpty())
        pathEdit->setText(files.first());
}

void CArcLibSetDialog::OnFindPrefix()
{
    const QString path = FieldText(IDC_LIB_PATH);
    if (path.isEmpty()) {
        ShowMessage(LoadResString(IDS_ENTER_LIBRARY_PATH));
        return;
    }
    // The candidates go into a member because OnMenuCommand finds the chosen one by its offset in
    // that list.
    if (const int code = FindPrefixCandidates(path, m_arrPrefixCandidates)) {
        // A path that names no regular file is refused before the loader sees it: say what
        // stands there, as the loader would have said nothing.
        QString text = FormatResString(IDS_LIB_LOAD_FAILED, {path});
        if (code == platform::NOT_A_REGULAR_FILE || code == EISDIR)
            text += QStringLiteral("\r\n") + FileFailureReason(platform::LibraryFileOf(path), code);
        ShowMessage(text);
        return;
    }
    if (m_arrPrefixCandidates.isEmpty()) {
        ShowMessage(LoadResString(IDS_PREFIX_NOT_FOUND));
        return;
    }
    QMenu menu(this);
    // Candidates beyond the reserved id range get no menu item, so no id runs past
    // ID_PREFIX_CANDIDATE_LAST.
    for (int i = 0; i < m_arrPrefixCandidates.size() && ID_PREFIX_CANDIDATE_FIRST + i <= ID_PREFIX_CANDIDATE_LAST; ++i)
        AppendMenuItem(menu, ID_PREFIX_CANDIDATE_FIRST + i, m_arrPrefixCandidates[i]);
    if (const int command = TrackPopupMenu(menu, TopRightOf(GetDlgItem(IDC_FIND_PREFIX))))
        OnMenuCommand(command);
}

void CArcLibSetDialog::OnPlaceholderMenu(int nPopup, int nButtonId)
{
    const std::unique_ptr<QMenu> menu = LoadPopupMenu(IDR_CMDLINE_MENU, nPopup, this);
    if (!menu)
        return;
    if (const int command = TrackPopupMenu(*menu, TopRightOf(GetDlgItem(nButtonId))))
        OnMenuCommand(command);
}

// Looks among the placeholders first, then takes the command as a prefix candidate:
// ID_PREFIX_CANDIDATE_FIRST + 2 picks the third. A command in neither group changes nothing.
void CArcLibSetDialog::OnMenuCommand(int nCommand)
{
    for (const CPlaceholderCommand& placeholder : kPlaceholderCommands) {
        if (placeholder.nCommand != nCommand)
            continue;
        const bool extract = placeholder.nEditId == IDC_EXTRACT_CMDLINE;
        InsertPlaceholder(extract ? m_ExtractCmdLineEdit : m_ArchiveCmdLineEdit,
                          extract ? m_ExtractSelection : m_ArchiveSelection, QString::fromUtf16(placeholder.pszPlaceholder));
        return;
    }
    if (nCommand >= ID_PREFIX_CANDIDATE_FIRST && nCommand <= ID_PREFIX_CANDIDATE_LAST) {
        const int k = nCommand - ID_PREFIX_CANDIDATE_FIRST;
        if (k < m_arrPrefixCandidates.size())
            GetDlgItemAs<QLineEdit>(IDC_LIB_PREFIX)->setText(m_arrPrefixCandidates[k]);
    }
}

// A saved selection is restored only if it still fits the text: start 3 with length 2 needs at
// least 5 characters. Otherwise, or when the edit still has the focus, its own caret and selection
// decide where the placeholder goes.
void CArcLibSetDialog::InsertPlaceholder(QLineEdit* pEdit, const CEditSelection& selection, const QString& placeholder)
{
    // A line edit drops its selection when it loses the focus to the menu button; put it
    // back, as an edit control keeps it.
    if (!pEdit->hasFocus() && selection.nStart >= 0 && selection.nStart + selection.nLength <= pEdit->text().size()) {
        if (selection.nLength > 0)
            pEdit->setSelection(selection.nStart, selection.nLength);
        else
            pEdit->setCursorPosition(selection.nStart);
    }
    // Replaces the selection, or inserts at the caret, as a change the edit's undo reverts.
    pEdit->insert(placeholder);
}

bool CArcLibSetDialog::eventFilter(QObject* watched, QEvent* event)
{
    // An event filter runs before the edit handles the event, so the selection is still there to
    // read.
    if (event->type() == QEvent::FocusOut && (watched == m_ExtractCmdLineEdit || watched == m_ArchiveCmdLineEdit)) {
        const auto* edit = static_cast<QLineEdit*>(watched);
        CEditSelection& selection = watched == m_ExtractCmdLineEdit ? m_ExtractSelection : m_ArchiveSelection;
        // selectionStart is -1 without a selection, so the caret stands in: three characters
        // selected from position 4 are saved as 4 and 3, a bare caret there as 4 and 0.
        selection.nStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        selection.nLength = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
    }
    return CDialogBase::eventFilter(watched, event);
}

void CArcLibSetDialog::OnOK()
{
    // This checks the current record alone; the others were checked when the user left them or are
    // as they were loaded.
    if (!CommitCurrentRecord())
        return;
    if (!SaveRegistryFile(m_arrLibInfo, RegistryHost()))
        ShowMessage(LoadResString(IDS_SETTING_SAVE_FAILED));
    EndDialog(IDOK);
}

QString CArcLibSetDialog::FieldText(int nId) const
{
    return GetDlgItemAs<QLineEdit>(nId)->text();
}

bool CArcLibSetDialog::IsChecked(int nId) const
{
    return GetDlgItemAs<QCheckBox>(nId)->isChecked();
}

void CArcLibSetDialog::ShowMessage(const QString& text)
{
    TessoraMessageBox(text, MSGBOX_OK, this);
}

CLibraryHost CArcLibSetDialog::RegistryHost()
{
    // The working copy is never bound, so no library gets an owner window.
    return CLibraryHost{nullptr, [this](const QString& text) { ShowMessage(text); }};
}
