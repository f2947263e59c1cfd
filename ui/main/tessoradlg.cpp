#include "ui/main/tessoradlg.h"

#include "archivers/registryfile.h"
#include "engine/jobthread.h"
#include "engine/workfolder.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "resources/dialogtemplates.h"
#include "resources/resourceids.h"
#include "resources/stringtable.h"
#include "settings/programfolder.h"
#include "settings/statefile.h"
#include "ui/common/dialogbuilder.h"
#include "ui/common/filedialog.h"
#include "ui/common/listbox.h"
#include "ui/common/messagebox.h"
#include "ui/common/shellopen.h"
#include "ui/common/windowrect.h"
#include "ui/dialogs/aboutdlg.h"
#include "ui/dialogs/newfilenamedialog.h"
#include "ui/dialogs/progressdialog.h"
#include "ui/libsettings/arclibsetdialog.h"
#include "ui/main/outputdialog.h"
#include "ui/main/screenrect.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace {

// How often the window looks at a running job: to show the progress window once the job
// works (not while its first question is open).
constexpr int JOB_TIMER_MS = 100;

// While a job loads a library, the loader holds its lock until the library's
// initialisation returns, which may be never, and the window's thread must not need that
// lock meanwhile. Qt's animation timer, which the busy progress bar starts, registers an
// object of the thread on first use, and that registration takes the lock: it is made
// once, as the window is made, before any job can start.
void MakeAnimationTimer()
{
    QVariantAnimation animation;
    animation.setDuration(1);
    animation.start();
    animation.stop();
}

} // namespace

namespace {

constexpr int MIN_CLIENT_UNITS_X = 174;
constexpr int MIN_CLIENT_UNITS_Y = 126;
// The largest file count the label shows beside the list's label at any window size.
constexpr int WIDEST_FILE_COUNT = 99999;
// Room kept between the list's label and the count label, in dialog units.
constexpr int COUNT_LABEL_GAP_UNITS = 4;

} // namespace

CTessoraDlg::CTessoraDlg()
    : CDialogBase(IDD_TESSORA_DIALOG, nullptr), m_hIcon(IconResourcePath(IDR_MAINFRAME))
{
}

CTessoraDlg::~CTessoraDlg()
{
    // The job's thread uses the libraries until it ends.
    m_pProgressDlg.reset();
    // The progress window holds a reference to the job, so it goes first, then the job, and the
    // registry last. After an abandoned job this point is not reached, because
    // CTessoraApp::InitInstance exits the process before the dialog goes out of scope.
    m_pJob.reset();
    ClearLibraries(m_arrLibInfo);
}

QList<CDialogBase::CCommandEntry> CTessoraDlg::CommandMap()
{
    // IDCANCEL has no entry, since closing goes through the OnCancel override. Both events of the
    // destination box end in UpdateExecuteButton, because Execute depends on its text.
    return {
        {IDC_ADD, BN_CLICKED, [this] { OnAdd(); }},
        {IDC_DELETE, BN_CLICKED, [this] { OnDelete(); }},
        {IDC_BROWSE, BN_CLICKED, [this] { OnBrowse(); }},
        {IDC_EXECUTE, BN_CLICKED, [this] { OnExecute(); }},
        {IDC_RESULT, BN_CLICKED, [this] { OnResult(); }},
        {IDC_SETTINGS, BN_CLICKED, [this] { OnSettings(); }},
        {IDC_HELP_BUTTON, BN_CLICKED, [this] { OnHelp(); }},
        {IDC_DEST_COMBO, CBN_EDITUPDATE, [this] { OnDestEditUpdate(); }},
        {IDC_DEST_COMBO, CBN_SELENDOK, [this] { OnDestSelEndOk(); }},
    };
}

bool CTessoraDlg::OnInitDialog()
{
    MakeAnimationTimer();
    m_SourceList = GetDlgItemAs<CListBox>(IDC_SOURCE_LIST);
    m_DestCombo = GetDlgItemAs<QComboBox>(IDC_DEST_COMBO);
    m_SourceList->installEventFilter(this);

    AppendSystemMenuSeparator();
    AppendSystemMenuItem(IDM_ABOUTBOX, LoadResString(IDS_ABOUTBOX));
    setWindowIcon(m_hIcon);

    if (!LoadRegistryFile(m_arrLibInfo, LibraryHost())) {
        PostCloseRequest();
        return true;
    }

    m_SourceList->SetItemHeight(m_SourceList->GetItemHeight() + 2);
    m_SourceList->SetCaretIndex(-1, false);
    LimitText(m_DestCombo->lineEdit(), platform::MAX_PATH_CHARS);
    m_strCountFormat = GetDlgItemAs<QLabel>(IDC_FILE_COUNT)->text();

    UpdateFileCount();
    UpdateExecuteButton();
    UpdateDeleteButton();

    m_Layout.AddControl(this, m_SourceList, true, true, false, false);
    m_Layout.AddControl(this, GetDlgItem(IDC_FILE_COUNT), true, false, true, true);
    m_Layout.AddControl(this, GetDlgItem(IDC_ADD), true, true, true, true);
    m_Layout.AddControl(this, GetDlgItem(IDC_DELETE), true, true, true, true);
    m_Layout.AddControl(this, GetDlgItem(IDC_DEST_LABEL), false, true, true, true);
    m_Layout.AddControl(this, m_DestCombo, true, true, false, true);
    m_Layout.AddControl(this, GetDlgItem(IDC_BROWSE), true, true, true, true);
    m_Layout.AddControl(this, GetDlgItem(IDC_EXECUTE), true, false, true, true);
    m_Layout.AddControl(this, GetDlgItem(IDC_RESULT), true, false, true, true);
    m_Layout.AddControl(this, GetDlgItem(IDC_SETTINGS), true, true, true, true);
    m_Layout.AddControl(this, GetDlgItem(IDC_HELP_BUTTON), true, true, true, true);
    m_Layout.AddControl(this, GetDlgItem(IDCANCEL), true, true, true, true);
    m_Layout.SetMinClientSize(*this, std::max(MIN_CLIENT_UNITS_X, FitFileCountLabel()), MIN_CLIENT_UNITS_Y);
    m_Layout.RecordSizes(this);

    m_bSaveState = true;
    LoadState();
    return true;
}

void CTessoraDlg::done(int result)
{
    // An abandoned job's thread is still inside one of the libraries.
    if (!IsJobRunning())
        ClearLibraries(m_arrLibInfo);
    // The flag is cleared before saving, so the state is written at most once even if done is
    // entered again while an error box of SaveState is open. The base call comes last because
    // SaveState still reads the window's rectangle and the drop-down list.
    if (m_bSaveState) {
        m_bSaveState = false;
        SaveState();
    }
    CDialogBase::done(result);
}

bool CTessoraDlg::event(QEvent* event)
{
    return m_Layout.DialogEvent(this, event, [&] { return CDialogBase::event(event); });
}

bool CTessoraDlg::LoadState()
{
    CAppState state;
    QString error;
    if (!ReadStateFile(state, error)) {
        TessoraMessageBox(error, MSGBOX_OK, this);
        return false;
    }
    // The list gets the history; the edit field keeps its text and no entry is chosen.
    const QString text = m_DestCombo->currentText();
    m_DestCombo->addItems(state.history);
    // Qt makes the first item current when items join an empty combo box, and index -1 clears the
    // edit field. The kept text therefore goes back last; otherwise the newest state of the field
    // would be a history entry or nothing.
    m_DestCombo->setCurrentIndex(-1);
    m_DestCombo->setEditText(text);
    if (state.rcWindow)
        SetWindowRect(this, ToQRect(*state.rcWindow));
    if (state.rcOutput)
        m_rcOutput = *state.rcOutput;
    return true;
}

bool CTessoraDlg::SaveState()
{
    QString error;
    // The right edge is stored as x + width: x 100 and width 400 give 500, and ToQRect gets 500 -
    // 100 = 400 back. QRect::right() would give 499 and shrink the window by one at each run.
    if (!WriteStateFile(DestinationHistory(), ToScreenRect(GetWindowRect(this)), m_rcOutput, error)) {
        TessoraMessageBox(error, MSGBOX_OK, this);
        return false;
    }
    return true;
}

bool CTessoraDlg::IsInSourceList(const QString& path) const
{
    return m_SourceList->HasString(path);
}

void CTessoraDlg::UpdateListExtent()
{
    m_SourceList->SetHorizontalExtent(m_SourceList->MaxItemTextWidth() + 5);
}

void CTessoraDlg::UpdateFileCount()
{
    auto* label = GetDlgItemAs<QLabel>(IDC_FILE_COUNT);
    label->setText(FormatText(m_strCountFormat, {m_SourceList->GetCount()}));
    FitControlToText(label);
}

int CTessoraDlg::FitFileCountLabel()
{
    // The label keeps its width as it follows the right edge: it is made as wide as the
    // widest count at once, and the window is kept wide enough for it to stay clear of
    // the list's label.
    auto* count = GetDlgItemAs<QLabel>(IDC_FILE_COUNT);
    const QString text = count->text();
    count->setText(FormatText(m_strCountFormat, {WIDEST_FILE_COUNT}));
    const int needed = count->sizeHint().width();
    count->setText(text);
    QRect place = count->geometry();
    if (place.width() < needed) {
        place.setLeft(place.right() + 1 - needed);
        count->setGeometry(place);
    }
    const QWidget* listLabel = nullptr;
    for (const QLabel* label : findChildren<QLabel*>()) {
        if (label->buddy() == m_SourceList)
            listLabel = label;
    }
    const int per100 = DialogUnits().ToPixelsX(100);
    if (!listLabel || per100 <= 0)
        return 0;
    const int pixels = listLabel->geometry().right() + 1 + DialogUnits().ToPixelsX(COUNT_LABEL_GAP_UNITS) + place.width()
        + (width() - place.right() - 1);
    return (pixels * 100 + per100 - 1) / per100;
}

void CTessoraDlg::UpdateExecuteButton()
{
    // Execute needs both a destination and at least one source. The default button follows it, so
    // that it is never a disabled Execute.
    const bool present = !m_DestCombo->currentText().isEmpty() && m_SourceList->GetCount() > 0;
    GetDlgItem(IDC_EXECUTE)->setEnabled(present);
    SetDefID(present ? IDC_EXECUTE : IDCANCEL);
}

void CTessoraDlg::UpdateDeleteButton()
{
    const int count = m_SourceList->GetCount();
    // Keeps the rule that a list with entries has a selection, so Delete has something to act on.
    // A caret of -1 means none yet, as after start-up, and becomes the first entry.
    if (count > 0 && !m_SourceList->HasSelection()) {
        int caret = m_SourceList->GetCaretIndex();
        if (caret < 0) {
            caret = 0;
            m_SourceList->SetCaretIndex(0, true);
        }
        m_SourceList->SetSel(caret, true);
    }
    QWidget* deleteButton = GetDlgItem(IDC_DELETE);
    // The focus moves to Add before the button is disabled, as a disabled button cannot keep it.
    if (count == 0 && focusWidget() == deleteButton)
        GotoDlgCtl(GetDlgItem(IDC_ADD));
    deleteButton->setEnabled(count > 0);
}

QString CTessoraDlg::BuildFileFilter(int32_t operation, const QString& label) const
{
    QStringList extensions;
    for (const CLibInfo& info : m_arrLibInfo) {
        // The operation is a bit mask: a library counts if it shares at least one bit with it.
        if (info.m_nOperation & operation)
            SplitExtensionList(info.m_strExt, extensions);
    }
    QString filter;
    if (!extensions.isEmpty()) {
        QStringList patterns;
        for (const QString& extension : extensions)
            patterns.append(QStringLiteral("*.") + extension);
        // The label brings its own closing bar: "X|" with the extensions a and b gives
        // "X|*.a;*.b|". Without extensions the label is dropped too, so no entry with an empty
        // pattern appears.
        filter = label + patterns.join(u';') + u'|';
    }
    return filter + QStringLiteral("全ファイル|*.*||");
}

int CTessoraDlg::AddSources(const QStringList& paths)
{
    QStringList added;
    // The list is filled in one go after the loop, so it cannot show repeats within the same call;
    // this set does. For the new regular files a, b, a the result is 2. The caller refreshes the
    // window.
    QSet<QString> seen;
    for (const QString& path : paths) {
        // Folders are not searched, and a FIFO, device or socket is no file to re-pack.
        if (IsInSourceList(path) || seen.contains(path) || !platform::IsRegularFile(path))
            continue;
        seen.insert(path);
        added.append(path);
    }
    m_SourceList->AddStrings(added);
    return int(added.size());
}

void CTessoraDlg::RefreshSourceList()
{
    UpdateListExtent();
    UpdateFileCount();
    UpdateExecuteButton();
    UpdateDeleteButton();
}

void CTessoraDlg::OnAdd()
{
    const QString filter = BuildFileFilter(LIBOP_EXTRACT, QStringLiteral("展開可能ファイル|"));
    const QStringList files = GetOpenFileNames(this, filter, QString(), OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST);
    if (AddSources(files) > 0)
        RefreshSourceList();
}

void CTessoraDlg::OnDropFiles(const QStringList& paths)
{
    // The list is the job's input while it runs.
    if (IsJobRunning())
        return;
    // An item that is no local file comes as an empty path, which names no file either.
    AddSources(paths);
    RefreshSourceList();
}

void CTessoraDlg::OpenStartFiles(const QStringList& arguments)
{
    QStringList paths;
    for (const QString& argument : arguments) {
        QString path;
        // A name that cannot be made absolute is handed on as it is, for the drop's rules
        // to refuse.
        paths.append(platform::AbsolutePath(argument, path) == 0 ? path : argument);
    }
    // Going through the drop handler applies the same tests as a drop. The names were made
    // absolute first, so the duplicate test compares full paths.
    OnDropFiles(paths);
}

void CTessoraDlg::OnDelete()
{
    // The caret is read before the deletion and then kept within what is left: with 5 entries, the
    // caret at 4 and 2 deleted, count is 3 and the caret becomes 2. An emptied list gives -1, no
    // caret.
    int caret = m_SourceList->GetCaretIndex();
    if (m_SourceList->DeleteSelectedItems() == 0)
        return;
    const int count = m_SourceList->GetCount();
    if (caret >= count)
        caret = count - 1;
    m_SourceList->SetCaretIndex(caret, true);
    m_SourceList->SetSel(caret, true);
    RefreshSourceList();
}

bool CTessoraDlg::eventFilter(QObject* watched, QEvent* event)
{
    // No test for a running job is needed here, unlike for drops: the list is disabled during a
    // job and gets no keys.
    if (watched == m_SourceList && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        OnDelete();
        return true;
    }
    return CDialogBase::eventFilter(watched, event);
}

void CTessoraDlg::OnBrowse()
{
    const QString current = m_DestCombo->currentText();
    const QString filter = BuildFileFilter(LIBOP_ARCHIVE, QStringLiteral("圧縮可能ファイル|"));
    // OFN_FILEMUSTEXIST is left out, unlike in OnAdd, because the destination may be an archive
    // still to be made.
    const QStringList files = GetOpenFileNames(this, filter, current, 0);
    if (files.isEmpty())
        return;
    m_DestCombo->setEditText(files.first());
    UpdateExecuteButton();
}

void CTessoraDlg::OnDestEditUpdate()
{
    UpdateExecuteButton();
}

void CTessoraDlg::OnDestSelEndOk()
{
    const int selected = m_DestCombo->currentIndex();
    if (selected >= 0)
        m_DestCombo->setEditText(m_DestCombo->itemText(selected));
    UpdateExecuteButton();
}

bool CTessoraDlg::IsJobRunning() const
{
    // The job object stays after its run, so its existence alone does not mean that a job is
    // running.
    return m_pJob && m_pJob->IsRunning();
}

void CTessoraDlg::OnExecute()
{
    if (IsJobRunning())
        return;
    if (!m_pJob) {
        m_pJob = std::make_unique<CRepackJobThread>(*this, this);
        m_pJobTimer = new QTimer(this);
        connect(m_pJobTimer, &QTimer::timeout, this, [this] { OnJobTimer(); });
    }
    EnableCommands(false);
    m_Layout.SetBusyCursor(this, true);
    m_bCloseAfterJob = false;
    m_bJobEnding = false;
    m_pJob->Start([this](bool) { OnJobFinished(); });
    m_pJobTimer->start(JOB_TIMER_MS);
}

void CTessoraDlg::OnJobTimer()
{
    // Not while the job asks its question or says its last words.
    if (m_pProgressDlg || m_bJobEnding || !IsJobRunning() || m_pJob->IsWaitingForHost()
        || !m_pJob->Progress().HasStage())
        return;
    m_pProgressDlg = std::make_unique<CProgressDlg>(*m_pJob, this);
    m_pProgressDlg->Create();
    m_pProgressDlg->show();
}

void CTessoraDlg::CloseProgressWindow()
{
    if (m_pProgressDlg) {
        m_pProgressDlg->EndDialog(IDCANCEL);
        m_pProgressDlg.reset();
    }
}

void CTessoraDlg::OnJobFinished()
{
    m_pJobTimer->stop();
    CloseProgressWindow();
    m_Layout.SetBusyCursor(this, false);
    EnableCommands(true);
    if (m_bCloseAfterJob)
        CDialogBase::OnCancel();
}

void CTessoraDlg::EnableCommands(bool enable)
{
    if (enable) {
        for (const QPointer<QWidget>& control : std::as_const(m_disabledControls)) {
            if (control)
                control->setEnabled(true);
        }
        m_disabledControls.clear();
        for (const QPointer<QAction>& action : std::as_const(m_disabledActions)) {
            if (action)
                action->setEnabled(true);
        }
        m_disabledActions.clear();
        UpdateExecuteButton();
        UpdateDeleteButton();
        // Disabling the focused control moved the focus on (to ヘルプ, where Enter would
        // open Help): it goes back, so that Enter runs the job again.
        QWidget* focus = m_pFocusBeforeJob;
        if (!focus || !focus->isEnabled() || !focus->isVisible())
            focus = GetDlgItem(IDC_EXECUTE);
        if (focus && focus->isEnabled())
            focus->setFocus(Qt::OtherFocusReason);
        m_pFocusBeforeJob = nullptr;
        return;
    }
    m_pFocusBeforeJob = focusWidget();
    // Close and Help stay: Close asks whether to stop the job. The About box would load
    // libraries of the registry the job uses.
    for (QAction* action : GetSystemMenu()->actions()) {
        if (action->data().toInt() == IDM_ABOUTBOX && action->isEnabled()) {
            action->setEnabled(false);
            m_disabledActions.append(action);
        }
    }
    for (int id : {IDC_SOURCE_LIST, IDC_ADD, IDC_DELETE, IDC_DEST_COMBO, IDC_BROWSE, IDC_EXECUTE, IDC_RESULT,
                   IDC_SETTINGS}) {
        QWidget* control = GetDlgItem(id);
        if (control && control->isEnabled()) {
            control->setEnabled(false);
            m_disabledControls.append(control);
        }
    }
}

void CTessoraDlg::OnCancel()
{
    if (!IsJobRunning()) {
        CDialogBase::OnCancel();
        return;
    }
    // Asked again after the job was told to stop, or while its stop does not come: the
    // user is not kept waiting for a call that may never return.
    if (m_bCloseAfterJob || (m_pJob->CancelWasRequested() && m_pJob->IsStuck())) {
        AbandonJob();
        return;
    }
    if (m_pJob->CancelWasRequested()) {
        m_bCloseAfterJob = true;
        return;
    }
    if (TessoraMessageBox(LoadResString(IDS_STOP_JOB_QUESTION), MSGBOX_YESNO, this) != IDYES)
        return;
    StopJobAndClose();
}

void CTessoraDlg::StopJobAndClose()
{
    // The job can end while the stop question is open, so this is tested again; no end callback
    // would follow to close the window.
    if (!IsJobRunning()) {
        CDialogBase::OnCancel();
        return;
    }
    // Set before the request, so that OnJobFinished sees it however soon the job ends.
    m_bCloseAfterJob = true;
    m_pJob->RequestCancel();
    if (m_pProgressDlg)
        m_pProgressDlg->Refresh();
}

void CTessoraDlg::AbandonJob()
{
    // What the job would remove goes now, and the program ends without the job (CTessoraApp).
    const QString workFolder = m_pJob->WorkFolder();
    // The folder's path is taken before the job is abandoned. An empty path means there is no work
    // folder and must not reach RemoveFolderTree.
    m_pJob->Abandon();
    if (!workFolder.isEmpty())
        RemoveFolderTree(workFolder);
    // Set before the base call ends the modal run, because InitInstance asks JobAbandoned right
    // after DoModal returns.
    m_bJobAbandoned = true;
    m_pJobTimer->stop();
    if (m_pProgressDlg)
        m_pProgressDlg->hide();
    CDialogBase::OnCancel();
}

void CTessoraDlg::OnTerminationRequest(int count)
{
    if (!isVisible())
        return;
    // Nobody may be there to answer: a question is answered with its Cancel (or No),
    // which also lets a job waiting for the answer go on to its end.
    for (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this && modal != m_pProgressDlg.get();
         modal = QApplication::activeModalWidget()) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog)
            break;
        dialog->reject();
    }
    if (IsJobRunning() && (count > 1 || (m_pJob->CancelWasRequested() && m_pJob->IsStuck())))
        AbandonJob();
    else
        StopJobAndClose();
}

void CTessoraDlg::OnResult()
{
    COutputDialog dialog(m_strJobLog, m_rcOutput, this);
    dialog.DoModal();
    // Kept for the next opening and for SaveState.
    m_rcOutput = dialog.WindowRect();
}

void CTessoraDlg::OnSettings()
{
    CArcLibSetDialog dialog(this);
    if (dialog.DoModal() != IDOK)
        return;
    // The reload unloads every library first; after a failure the registry stays empty.
    LoadRegistryFile(m_arrLibInfo, LibraryHost());
}

void CTessoraDlg::OnSysCommand(int nCommand)
{
    // The low four bits are masked off, as Windows reserves them in system commands: 0x12 still
    // matches an IDM_ABOUTBOX of 0x10.
    if ((nCommand & 0xFFF0) == IDM_ABOUTBOX) {
        if (IsJobRunning())
            return;
        CAboutDlg about(m_arrLibInfo, LibraryHost(), this);
        about.DoModal();
        return;
    }
    CDialogBase::OnSysCommand(nCommand);
}

void CTessoraDlg::OnHelp()
{
    const QString path = GetDocumentFolder() + QStringLiteral("ReadMe.txt");
    // An opener that starts but fails says why, after the message.
    const auto failed = [this, path](int result, const QString& reason) {
        TessoraMessageBox(FormatResString(IDS_SHELL_OPEN_FAILED, {path, result}) + QStringLiteral("\r\n") + reason,
                          MSGBOX_OK, this);
    };
    const int result = ShellOpenDocument(path, this, failed);
    if (result <= 32)
        TessoraMessageBox(FormatResString(IDS_SHELL_OPEN_FAILED, {path, result}), MSGBOX_OK, this);
}

CLibraryHost CTessoraDlg::LibraryHost()
{
    return LibraryHostOf(*this);
}

QStringList CTessoraDlg::SourcePaths() const
{
    return m_SourceList->GetTexts();
}

QString CTessoraDlg::DestinationText() const
{
    return m_DestCombo->currentText();
}

void* CTessoraDlg::OwnerWindow() const
{
    return reinterpret_cast<void*>(winId());
}

void CTessoraDlg::ShowMessage(const QString& text)
{
    // A job's message is its last word: the progress window goes first, for good.
    if (IsJobRunning()) {
        m_bJobEnding = true;
        CloseProgressWindow();
    }
    TessoraMessageBox(text, MSGBOX_OK, this);
}

bool CTessoraDlg::AskYesNo(const QString& text)
{
    return TessoraMessageBox(text, MSGBOX_YESNO, this) == IDYES;
}

bool CTessoraDlg::AskFileNameConflict(const NameTaken& taken, QString& fileName, int& decision)
{
    CNewFileNameDialog dialog(taken, fileName, this);
    if (dialog.DoModal() != IDOK)
        return false;
    decision = dialog.Decision();
    if (decision == CONFLICT_RENAME)
        fileName = dialog.FileName();
    return true;
}

QStringList CTessoraDlg::DestinationHistory() const
{
    QStringList history;
    for (int i = 0; i < m_DestCombo->count(); ++i)
        history.append(m_DestCombo->itemText(i));
    return history;
}

void CTessoraDlg::SetDestinationHistory(const QStringList& history, const QString& destinationText)
{
    m_DestCombo->clear();
    m_DestCombo->addItems(history);
    // The text is set last, because clearing and refilling the box changes the edit field.
    m_DestCombo->setEditText(destinationText);
}
