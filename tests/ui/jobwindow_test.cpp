/*
 * Drives the main window through archive jobs and checks what a user would see while the job's
 * thread is busy, blocked, cancelled or abandoned. A test writes a registry file, opens the
 * window, presses Execute and then polls with WaitUntil, which keeps the window's events running
 * while the job works. Blocking is controlled by one release file: while it is absent a library or
 * copy stays stuck, and Release creates it. The fixture redirects two process-wide settings, the
 * program folder and TMPDIR, so work folders can be counted in a folder of the test's own. Tests
 * that loop over rows must clear the release file and the destination themselves, because both
 * outlive a row.
 */
#include "platform/files.h"
#include "platform/paths.h"
#include "resources/resourceids.h"
#include "resources/stringtable.h"
#include "tests/support/fiforescue.h"
#include "tests/support/notafile.h"
#include "tests/support/tempfolder.h"
#include "tests/ui/uitestsupport.h"
#include "ui/common/messagebox.h"
#include "ui/dialogs/newfilenamedialog.h"
#include "ui/dialogs/progressdialog.h"
#include "ui/main/tessoradlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Compared as whole strings with the text that the window shows, so a change of wording or
// punctuation in the product has to be repeated here.
const QString kSuccess = QStringLiteral("正常終了しました。");
const QString kWaiting = QStringLiteral(
    "アーカイバライブラリの処理が終わるのを待っています。ウィンドウを閉じると、作業フォルダを削除して Tessora を終了します。");

// Counts the paint events of a widget.
class CPaintCounter : public QObject
{
public:
    // Qt drops an event filter when the filter object is destroyed, so a counter on the stack may
    // go before the widget it watches.
    explicit CPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Counts the event before the widget handles it; returning false passes it on, so the
        // widget still paints as usual.
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// The main window with the scriptable library as its registry: ".out" archives are
// written and ".arc" manifests extracted, with the words given before each verb. The
// job's work folders go to a test folder of their own.
class JobWindowTest : public ::testing::Test
{
protected:
    // The old TMPDIR is read before it is replaced, since TearDown puts it back. The release path
    // is only composed here, not created: its absence is what keeps a "block=" library waiting.
    void SetUp() override
    {
        platform::SetProgramFolderForTesting(m_program.Path());
        m_savedTmpdir = qgetenv("TMPDIR");
        m_strTmp = m_files.MakeFolder(QStringLiteral("tmp"));
        qputenv("TMPDIR", QFile::encodeName(m_strTmp));
        m_strRelease = m_files / QStringLiteral("release");
    }
    void TearDown() override
    {
        // A library still blocked in the test's job returns now, so the window can go. A job
        // left running after a failed check ends first: it needs the window's thread.
        Release();
        // The pointer is null when a test has already reset its window. An abandoned job is not
        // waited for: IsJobRunning can stay true after the window has given it up, and the wait
        // could use its full 10 s.
        if (m_dialog && !m_dialog->JobAbandoned()) {
            // Takes the messages that the job may still show while it ends, after the log of the
            // test itself has gone out of scope.
            CMessageLog log;
            WaitUntil([&] { return !m_dialog->IsJobRunning(); }, 10000);
        }
        // The window goes before TMPDIR and the program folder are put back, so nothing it does
        // while closing falls on the real folders.
        m_dialog.reset();
        qputenv("TMPDIR", m_savedTmpdir);
        platform::SetProgramFolderForTesting(QString());
    }

    // The five values are put in by a single arg() call, which replaces the markers in one pass.
    // That is why the literal "%1" and "%2" survive in the file: with extractWords "ticks=2000
    // tickms=5" the line becomes "ExtractCmdLine=ticks=2000 tickms=5 extract %1 %2". Chained arg()
    // calls would replace those inserted markers again.
    void WriteRegistry(const QString& extractWords, const QString& archiveWords,
                       const QString& library = QStringLiteral(TESSORA_SCRIPTARC))
    {
        m_program.WriteFile(QStringLiteral("TessoraLib.ini"),
                            QStringLiteral("[scriptarc]\r\nExt=out,arc\r\nOperation=EA\r\nPath=%1\r\nPrefix=ScriptArc\r\n"
                                           "ExtractCmdLine=%2 extract %4 %5\r\nArchiveCmdLine=%3 archive %4 %5\r\n")
                                .arg(library, extractWords, archiveWords, QStringLiteral("%1"), QStringLiteral("%2"))
                                .toUtf8());
    }

    // Opens the window with the sources listed and the destination typed, and presses
    // Execute.
    CTessoraDlg& Execute(const QStringList& sources, const QString& destination)
    {
        // Replaces a window from an earlier call, but only after the new one is constructed; the
        // tests with rows reset m_dialog at the end of a row so that two windows never overlap.
        m_dialog = std::make_unique<CTessoraDlg>();
        EXPECT_TRUE(m_dialog->Create());
        m_dialog->show();
        DropFiles(m_dialog.get(), sources);
        m_dialog->GetDlgItemAs<QComboBox>(IDC_DEST_COMBO)->setEditText(destination);
        // click() does nothing on a disabled button, so the button's state is brought up to date
        // with the typed destination first.
        m_dialog->UpdateExecuteButton();
        m_dialog->GetDlgItemAs<QPushButton>(IDC_EXECUTE)->click();
        // The job may still be running at this point. The reference is valid until m_dialog is
        // reset or replaced.
        return *m_dialog;
    }

    // False means the time ran out. The job puts its questions to the window's thread, which is
    // also the thread of the test, so a wait that did not process events would deadlock with a job
    // that asks something.
    bool WaitForJobEnd(int timeoutMs = 10000)
    {
        return WaitUntil([&] { return !m_dialog->IsJobRunning(); }, timeoutMs);
    }

    // The visible progress window; null when none is shown.
    static CProgressDlg* ProgressWindow()
    {
        // A dialog with a parent is still a top-level widget, so the search finds it here. Hidden
        // progress windows are passed over, which lets null stand for "closed" in the checks after
        // a job.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* progress = dynamic_cast<CProgressDlg*>(widget); progress && progress->isVisible())
                return progress;
        }
        return nullptr;
    }
    // This and ProgressBar use the window without a null check, so call them only after a wait has
    // seen one, while the job still holds it open.
    static QString ProgressText(int id) { return ProgressWindow()->GetDlgItemAs<QLabel>(id)->text(); }
    static QProgressBar* ProgressBar() { return ProgressWindow()->GetDlgItemAs<QProgressBar>(IDC_PROGRESS_BAR); }

    bool CommandEnabled(int id) const { return m_dialog->GetDlgItem(id)->isEnabled(); }
    // Lists files as well as folders, so an empty list means that the job left neither behind.
    QStringList WorkFolders() const { return QDir(m_strTmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
    // The file's existence is the signal; its content is empty. Calling this twice is harmless,
    // and TearDown relies on that because many tests have released already.
    void Release() const { m_files.WriteFile(QStringLiteral("release"), ""); }

    CTestFolder m_program;
    CTestFolder m_files;
    QString m_strTmp;
    QString m_strRelease;
    QByteArray m_savedTmpdir;
    // Declared after the folders, so it is destroyed before them even where TearDown has not reset
    // it.
    std::unique_ptr<CTessoraDlg> m_dialog;
};

} // namespace

// Ticks and paints can only advance if the window's event loop is free, which proves that the
// blocked library call is on another thread.
TEST_F(JobWindowTest, TheWindowRepaintsAndTimersRunWhileALibraryBlocks)
{
    struct Row
    {
        const char* name;
        QString library;
    };
    const Row rows[] = {
        {"a library with the progress entry point", QStringLiteral(TESSORA_SCRIPTARC)},
        {"a library without it", QStringLiteral(TESSORA_SCRIPTARC_NOPROGRESS)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The release file of the previous row would let this row's library return at once, and
        // there would be no blocked job to observe.
        QFile::remove(m_strRelease);
        WriteRegistry(QString(), QStringLiteral("block=") + m_strRelease, row.library);
        const QString source = m_files.WriteFile(QStringLiteral("a.txt"), "A");
        const QString destination = m_files / QStringLiteral("out.out");
        // An archive left by the previous row would bring up the overwrite question and add a
        // second text to the log.
        QFile::remove(destination);
        CMessageLog log;
        Execute({source}, destination);

        ASSERT_TRUE(WaitUntil([] { return ProgressWindow() != nullptr; }, 5000));
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            // update() only requests a paint, and Qt merges requests that are still pending. This
            // is why fewer paints than ticks are demanded below.
            m_dialog->update();
        });
        timer.start(10);
        CPaintCounter paints(m_dialog.get());
        // 20 ticks at 10 ms need at least about 200 ms, so the window has to stay responsive for a
        // while and not just for one event. The 5 s limit leaves room for a slow machine.
        EXPECT_TRUE(WaitUntil([&] { return ticks >= 20 && paints.count >= 5; }, 5000))
            << ticks << " ticks, " << paints.count << " paints";
        EXPECT_TRUE(m_dialog->IsJobRunning());

        // The commands wait; Close and Help do not. The progress window belongs to the main
        // window and says what is done; the library tells no figures: the bar is busy.
        for (int id : {IDC_EXECUTE, IDC_ADD, IDC_DELETE, IDC_SOURCE_LIST, IDC_DEST_COMBO, IDC_BROWSE, IDC_SETTINGS, IDC_RESULT})
            EXPECT_FALSE(CommandEnabled(id)) << id;
        EXPECT_TRUE(CommandEnabled(IDCANCEL));
        EXPECT_TRUE(CommandEnabled(IDC_HELP_BUTTON));
        EXPECT_EQ(m_dialog->cursor().shape(), Qt::BusyCursor);
        EXPECT_EQ(ProgressWindow()->parentWidget(), m_dialog.get());
        EXPECT_EQ(ProgressText(IDC_PROGRESS_STEP), QStringLiteral("out.out に圧縮しています"));
        // With minimum and maximum both 0, QProgressBar shows its busy indicator; a library that
        // reports figures gives a maximum of 100 instead, as the cancel test checks.
        EXPECT_EQ(ProgressBar()->maximum(), 0);
        // Only the first digit of the seconds is fixed, so "0:00" to "0:09" pass and the check
        // does not depend on the speed of the machine.
        EXPECT_TRUE(ProgressText(IDC_PROGRESS_TIME).startsWith(QStringLiteral("経過時間 0:0")));

        Release();
        ASSERT_TRUE(WaitForJobEnd());
        EXPECT_EQ(log.texts, QStringList{kSuccess});
        EXPECT_EQ(ProgressWindow(), nullptr);
        EXPECT_TRUE(CommandEnabled(IDC_EXECUTE));
        EXPECT_TRUE(CommandEnabled(IDC_ADD));
        EXPECT_NE(m_dialog->cursor().shape(), Qt::BusyCursor);
        // The scriptable library writes one line for an entry: name, tab, content. The file a.txt
        // holding "A" therefore gives "a.txt", a tab and "A".
        EXPECT_EQ(ReadFileBytes(destination), QByteArray("a.txt\tA\n"));
        EXPECT_TRUE(m_dialog->JobLog().contains(QStringLiteral("[archive output]\r\nok")));
        m_dialog.reset();
    }
}

// Installs its own message box hook because it needs the calling thread and the owner of each
// message as well as the text.
TEST_F(JobWindowTest, TheJobsQuestionsAreAskedAndAnsweredOnTheWindowsThread)
{
    WriteRegistry(QString(), QString());
    const QString first = m_files.WriteFile(QStringLiteral("1/same.txt"), "one");
    const QString second = m_files.WriteFile(QStringLiteral("2/same.txt"), "two");
    // The existing file provokes the overwrite question, and the two sources named same.txt
    // provoke the name conflict, so one job asks both.
    const QString destination = m_files.WriteFile(QStringLiteral("out.out"), "old");

    QStringList texts;
    QList<bool> onWindowThread;
    QList<QWidget*> owners;
    // The hook captures locals by reference, so it must not stay installed after this test
    // returns.
    const MessageBoxHook previous = SetMessageBoxHook([&](const QString& text, MessageBoxKind kind, QWidget* owner) {
        texts.append(text);
        onWindowThread.append(QThread::currentThread() == qApp->thread());
        owners.append(owner);
        return kind == MSGBOX_YESNO ? IDYES : IDOK;
    });
    bool conflictOnWindowThread = false;
    WhenModal([&](QWidget* modal) {
        auto* conflict = dynamic_cast<CNewFileNameDialog*>(modal);
        // False declines a modal window that is not the conflict dialog; true reports that the
        // dialog was found and answered.
        if (!conflict)
            return false;
        conflictOnWindowThread = QThread::currentThread() == qApp->thread() && conflict->parentWidget() == m_dialog.get();
        conflict->GetDlgItemAs<QRadioButton>(IDC_RENAME)->click();
        conflict->GetDlgItemAs<QLineEdit>(IDC_NEW_NAME)->setText(QStringLiteral("other.txt"));
        conflict->GetDlgItemAs<QPushButton>(IDOK)->click();
        return true;
    });
    Execute({first, second}, destination);
    const bool ended = WaitForJobEnd();
    // Put back before the assertion, since a failing ASSERT leaves the function at once and the
    // hook would then refer to dead locals.
    SetMessageBoxHook(previous);
    ASSERT_TRUE(ended);

    EXPECT_EQ(texts, (QStringList{destination + QStringLiteral(" はすでに存在しています。\n上書きまたは追加（圧縮オプションによる）しますか？"),
                                  kSuccess}));
    // Two entries for two messages, the overwrite question and the final success; the conflict
    // dialog is not a message box and has its own flag.
    EXPECT_EQ(onWindowThread, (QList<bool>{true, true}));
    EXPECT_EQ(owners, (QList<QWidget*>{m_dialog.get(), m_dialog.get()}));
    EXPECT_TRUE(conflictOnWindowThread);
    // The first same.txt keeps its name and the second goes in as other.txt. The content "old" is
    // gone, so answering yes replaced the archive here.
    EXPECT_EQ(ReadFileBytes(destination), QByteArray("other.txt\ttwo\nsame.txt\tone\n"));
    EXPECT_EQ(m_dialog->DestinationHistory(), QStringList{destination});
}

TEST_F(JobWindowTest, CancelEndsTheJobAsTheConflictDialogsCancelDoes)
{
    struct Row
    {
        const char* name;
        QString extractWords;
        QString archiveWords;
        bool existingDestination;
    };
    // 2000 ticks at 5 ms come to about 10 s, twice the 5 s allowed for the job to end after
    // Cancel. A job that ignored the button would run out of time instead of passing by finishing
    // normally.
    const Row rows[] = {
        {"during extraction", QStringLiteral("ticks=2000 tickms=5"), QString(), false},
        {"during compression, over an existing destination", QString(), QStringLiteral("ticks=2000 tickms=5"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteRegistry(row.extractWords, row.archiveWords);
        const QString arc = m_files.WriteFile(QStringLiteral("a.arc"), "in.txt\tI\n");
        const QString destination = m_files / QStringLiteral("out.out");
        QFile::remove(destination);
        // The second row needs a destination with known content, to show that a cancelled
        // compression does not touch it.
        if (row.existingDestination)
            m_files.WriteFile(QStringLiteral("out.out"), "old");
        CMessageLog log;
        Execute({arc}, destination);

        // The library's figures reach the window: a bar with a value, and the entry.
        ASSERT_TRUE(WaitUntil([] { return ProgressWindow() && ProgressBar()->maximum() == 100; }, 5000));
        // An entry name shows that the library call is really under way, so Cancel interrupts work
        // in progress and not the preparation before it.
        EXPECT_TRUE(WaitUntil([] { return ProgressText(IDC_PROGRESS_ENTRY).startsWith(QStringLiteral("tick-")); }, 5000));
        ProgressWindow()->GetDlgItemAs<QPushButton>(IDCANCEL)->click();
        ASSERT_TRUE(WaitForJobEnd(5000));

        // No failure and no success message (beyond the overwrite question), the
        // destination as it was, no work folder, and the history as after a stopped job.
        EXPECT_EQ(log.texts.size(), row.existingDestination ? 1 : 0) << log.texts.join(u'|');
        if (row.existingDestination)
            EXPECT_EQ(ReadFileBytes(destination), QByteArray("old"));
        else
            EXPECT_FALSE(platform::PathExists(destination));
        EXPECT_EQ(WorkFolders(), QStringList());
        // The destination is remembered although nothing was written to it.
        EXPECT_EQ(m_dialog->DestinationHistory(), QStringList{destination});
        EXPECT_TRUE(m_dialog->JobLog().contains(QStringLiteral("cancelled"))) << m_dialog->JobLog();
        EXPECT_EQ(ProgressWindow(), nullptr);
        EXPECT_TRUE(CommandEnabled(IDC_EXECUTE));
        m_dialog.reset();
    }
}

// Without the progress entry point the library cannot be interrupted in the middle of a call, so
// the job can only act on the request once the call comes back.
TEST_F(JobWindowTest, ALibraryWithoutProgressIsStoppedWhenItsCallReturns)
{
    WriteRegistry(QStringLiteral("block=") + m_strRelease, QString(), QStringLiteral(TESSORA_SCRIPTARC_NOPROGRESS));
    const QString arc = m_files.WriteFile(QStringLiteral("a.arc"), "in.txt\tI\n");
    // The second source makes the step read 1/2, and the job is stopped before its turn comes.
    const QString txt = m_files.WriteFile(QStringLiteral("b.txt"), "B");
    const QString destination = m_files / QStringLiteral("out.out");
    CMessageLog log;
    Execute({arc, txt}, destination);
    ASSERT_TRUE(WaitUntil([] { return ProgressWindow() != nullptr; }, 5000));
    EXPECT_EQ(ProgressText(IDC_PROGRESS_STEP), QStringLiteral("a.arc を展開しています（1/2）"));
    EXPECT_EQ(ProgressBar()->maximum(), 0);

    // Escape has to act like the Cancel button. The two checks that follow do not wait, so the
    // window must change its text and disable the button while it handles the key.
    QTest::keyClick(ProgressWindow(), Qt::Key_Escape);
    EXPECT_EQ(ProgressText(IDC_PROGRESS_STEP), QStringLiteral("中止しています..."));
    EXPECT_FALSE(ProgressWindow()->GetDlgItem(IDCANCEL)->isEnabled());
    // The call goes on: the window says that it waits for the library.
    EXPECT_TRUE(WaitUntil([] { return ProgressText(IDC_PROGRESS_ENTRY) == kWaiting; }, 5000));
    EXPECT_TRUE(m_dialog->IsJobRunning());

    Release();
    ASSERT_TRUE(WaitForJobEnd());
    EXPECT_EQ(log.texts, QStringList());
    EXPECT_FALSE(platform::PathExists(destination));
    // With the extraction released and the stop request pending, the job ends before the
    // compression stage, so no archive command line is logged.
    EXPECT_FALSE(m_dialog->JobLog().contains(QStringLiteral("[archive command line]")));
    EXPECT_EQ(WorkFolders(), QStringList());
}

TEST_F(JobWindowTest, ClosingTheWindowDuringAJobAsksToStopItAndNeverTrapsTheUser)
{
    struct Row
    {
        const char* name;
        QString archiveWords;
        bool abandoned;
    };
    // The first library can be stopped between ticks, so one close is enough. The second stays
    // inside its call until the release file exists, so only a second close can get rid of the
    // window.
    const Row rows[] = {
        {"a library that stops on request: the window closes when the job has cleaned up",
         QStringLiteral("ticks=2000 tickms=5"), false},
        {"a library call that never returns: closing again ends at once, the work folder removed",
         QStringLiteral("block=") + m_strRelease, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(m_strRelease);
        WriteRegistry(QString(), row.archiveWords);
        const QString source = m_files.WriteFile(QStringLiteral("a.txt"), "A");
        const QString destination = m_files / QStringLiteral("out.out");
        CMessageLog log;
        Execute({source}, destination);
        ASSERT_TRUE(WaitUntil([] { return ProgressWindow() != nullptr; }, 5000));
        // One work folder must exist now; otherwise the check for an empty list after closing
        // would prove nothing.
        ASSERT_EQ(WorkFolders().size(), 1);

        m_dialog->close();
        EXPECT_EQ(log.texts, QStringList{QStringLiteral("実行中の処理を中止しますか？")});
        EXPECT_EQ(log.kinds.value(0), MSGBOX_YESNO);
        if (!row.abandoned) {
            // The window hides only after the job has ended, so the job is already reported as not
            // running on the next line, with no further wait.
            ASSERT_TRUE(WaitUntil([&] { return !m_dialog->isVisible(); }, 5000));
            EXPECT_FALSE(m_dialog->IsJobRunning());
        } else {
            EXPECT_TRUE(m_dialog->isVisible());
            // The waiting text shows that the stop request was taken and the library has still not
            // returned; only then is the window closed again.
            ASSERT_TRUE(WaitUntil([] { return ProgressWindow() && ProgressText(IDC_PROGRESS_ENTRY) == kWaiting; }, 5000));
            m_dialog->close();
            EXPECT_FALSE(m_dialog->isVisible());
            // The window is gone but the thread is still inside the library call, because the
            // release file has not been written yet.
            EXPECT_TRUE(m_dialog->IsJobRunning());
        }
        EXPECT_EQ(m_dialog->JobAbandoned(), row.abandoned);
        // The second close did not ask again: the log still holds the one question from the first.
        EXPECT_EQ(log.texts.size(), 1);
        EXPECT_EQ(WorkFolders(), QStringList());
        EXPECT_FALSE(platform::PathExists(destination));
        // The thread of an abandoned job leaves the window alone when its call returns.
        Release();
        m_dialog.reset();
        EXPECT_EQ(log.texts.size(), 1);
    }
}

// Logout or kill: the program's termination request reaches the window, where nobody may
// be there to answer a question.
TEST_F(JobWindowTest, ATerminationRequestEndsTheJobAndClosesTheWindowWithoutAsking)
{
    struct Row
    {
        const char* name;
        QString extractWords;
        QString archiveWords;
        bool conflict;   // the request comes while the name conflict question is open
        int requests;    // how many requests come while the job runs
        bool abandoned;
    };
    // The requests column picks the way out: one request asks the job to stop, and a second one,
    // sent while the library is still stuck, closes the window and abandons the job.
    const Row rows[] = {
        {"a library that stops on request", QString(), QStringLiteral("ticks=2000 tickms=5"), false, 1, false},
        {"an open question is cancelled and the job stops", QString(), QString(), true, 1, false},
        {"a second request while the library call does not return", QString(),
         QStringLiteral("block=") + m_strRelease, false, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(m_strRelease);
        WriteRegistry(row.extractWords, row.archiveWords);
        const QString first = m_files.WriteFile(QStringLiteral("one/same.txt"), "one");
        const QString second = m_files.WriteFile(QStringLiteral("two/same.txt"), "two");
        const QString destination = m_files / QStringLiteral("out.out");
        CMessageLog log;
        bool conflictRejected = false;
        if (row.conflict) {
            WhenModal([&](QWidget* modal) {
                auto* conflict = dynamic_cast<CNewFileNameDialog*>(modal);
                if (!conflict)
                    return false;
                // Sent from inside the open question, so the dialog must be closed during this
                // call: the next line already expects it hidden with the result IDCANCEL.
                m_dialog->OnTerminationRequest(1);
                conflictRejected = !conflict->isVisible() && conflict->result() == IDCANCEL;
                return true;
            });
            Execute({first, second}, destination);
        } else {
            Execute({first}, destination);
            ASSERT_TRUE(WaitUntil([] { return ProgressWindow() != nullptr; }, 5000));
            // The requests are numbered from 1 and follow each other with no events processed by
            // the test in between.
            for (int i = 1; i <= row.requests; ++i)
                m_dialog->OnTerminationRequest(i);
        }

        ASSERT_TRUE(WaitUntil([&] { return !m_dialog->isVisible(); }, 5000));
        EXPECT_EQ(conflictRejected, row.conflict);
        EXPECT_EQ(m_dialog->JobAbandoned(), row.abandoned);
        // Only the abandoned job may still be running once the window has closed; in the other
        // rows the window waits for the job's end.
        EXPECT_EQ(m_dialog->IsJobRunning(), row.abandoned);
        EXPECT_EQ(log.texts, QStringList()); // neither the stop question nor a failure
        EXPECT_EQ(WorkFolders(), QStringList());
        EXPECT_FALSE(platform::PathExists(destination));
        // Lets the blocked thread of the last row return, and comes after the checks so that they
        // see the job while it is stuck. The file it leaves is removed at the start of the next
        // row.
        Release();
        m_dialog.reset();
    }
}

TEST_F(JobWindowTest, ATerminationRequestWithoutAJobCancelsTheOpenDialogAndClosesTheWindow)
{
    WriteRegistry(QString(), QString());
    m_dialog = std::make_unique<CTessoraDlg>();
    ASSERT_TRUE(m_dialog->Create());
    m_dialog->show();
    bool settingsRejected = false;
    // Must be set up before the click below, because the click does not return until the settings
    // dialog has closed.
    WhenModal([&](QWidget* modal) {
        // The main window itself is not the dialog to cancel, so it is declined.
        if (modal == m_dialog.get())
            return false;
        m_dialog->OnTerminationRequest(1);
        settingsRejected = !modal->isVisible();
        return true;
    });
    m_dialog->GetDlgItemAs<QPushButton>(IDC_SETTINGS)->click();
    EXPECT_TRUE(settingsRejected);
    EXPECT_FALSE(m_dialog->isVisible());
}

TEST_F(JobWindowTest, ALibraryPathThatNamesNoRegularFileEndsTheJobWithItsReason)
{
    for (const CNotAFile& row : NotAFileCases(m_files)) {
        SCOPED_TRACE(row.name);
        WriteRegistry(QString(), QString(), row.path);
        // Needed for the FIFO row only. Opening a FIFO for reading blocks until a writer appears,
        // so the rescue has to be in place before Execute; otherwise a job that opened the path
        // could hang the test.
        std::optional<CFifoRescue> rescue;
        if (row.fifo)
            rescue.emplace(row.path);
        const QString source = m_files.WriteFile(QStringLiteral("a.txt"), "A");
        CMessageLog log;
        Execute({source}, m_files / QStringLiteral("out.out"));
        ASSERT_TRUE(WaitForJobEnd());
        // The message is the path, the fixed text and then the reason of the row, so each kind of
        // wrong path must be told apart and not reported as a general load failure.
        EXPECT_EQ(log.texts, QStringList{row.path + QStringLiteral(" をロードできませんでした。\r\n") + row.reason});
        if (rescue) {
            EXPECT_FALSE(rescue->Rescued()) << "the job waited on the FIFO";
        }
        EXPECT_EQ(WorkFolders(), QStringList());
        m_dialog.reset();
    }
}

// A library whose initialisation never returns: the job is stuck before its first stage
// of work, while it binds the library.
TEST_F(JobWindowTest, AJobStuckWhileALibraryLoadsShowsItsProgressAndASecondCloseEndsIt)
{
    // Kept so that the variable can be put back at the end; the environment is shared by the tests
    // of this process.
    const QByteArray savedRelease = qgetenv("TESSORA_TEST_INIT_RELEASE");
    qputenv("TESSORA_TEST_INIT_RELEASE", QFile::encodeName(m_strRelease));
    // WriteRegistry covers a single library, so the file is composed here: one library extracts
    // .blk and blocks while it loads, the other writes .out. A .blk source with an .out
    // destination therefore needs both.
    m_program.WriteFile(QStringLiteral("TessoraLib.ini"),
                        QStringLiteral("[blockinit]\r\nExt=blk\r\nOperation=E\r\nPath=%1\r\nPrefix=BlockInit\r\n"
                                       "ExtractCmdLine=x %3 %4\r\nArchiveCmdLine=a %3 %4\r\n"
                                       "[scriptarc]\r\nExt=out\r\nOperation=A\r\nPath=%2\r\nPrefix=ScriptArc\r\n"
                                       "ExtractCmdLine=extract %3 %4\r\nArchiveCmdLine=archive %3 %4\r\n")
                            .arg(QStringLiteral(TESSORA_BLOCKINIT), QStringLiteral(TESSORA_SCRIPTARC), QStringLiteral("%1"),
                                 QStringLiteral("%2"))
                            .toUtf8());
    const QString source = m_files.WriteFile(QStringLiteral("a.blk"), "archive");
    const QString destination = m_files / QStringLiteral("out.out");
    CMessageLog log;
    Execute({source}, destination);

    ASSERT_TRUE(WaitUntil([] { return ProgressWindow() != nullptr; }, 5000));
    // The step names the library's file and not the source, since the job has not reached the
    // source yet.
    EXPECT_EQ(ProgressText(IDC_PROGRESS_STEP), QFileInfo(QStringLiteral(TESSORA_BLOCKINIT)).fileName()
                                                   + QStringLiteral(" を読み込んでいます"));
    // Libraries are bound before anything is extracted: no work folder yet.
    ASSERT_EQ(WorkFolders().size(), 0);

    // The first close asks and asks the job to stop, which cannot stop a library that does
    // not return; the second ends at once.
    m_dialog->close();
    EXPECT_EQ(log.texts, QStringList{QStringLiteral("実行中の処理を中止しますか？")});
    EXPECT_TRUE(m_dialog->isVisible());
    m_dialog->close();
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_TRUE(m_dialog->JobAbandoned());
    EXPECT_EQ(WorkFolders(), QStringList());
    EXPECT_FALSE(platform::PathExists(destination));

    // Released before the window is destroyed, so the thread stuck in the library's initialisation
    // can come to its end; the log must not grow from it.
    Release();
    m_dialog.reset();
    EXPECT_EQ(log.texts.size(), 1);
    qputenv("TESSORA_TEST_INIT_RELEASE", savedRelease);
}

// A plain source whose copy never returns, as from a network file system that stopped
// answering: this program holds such copies until the release file exists
// (tests/testlibs/blockcopy.c, linked ahead of the C library).
TEST_F(JobWindowTest, AJobStuckWhileASourceIsCopiedShowsItsProgressAndASecondCloseEndsIt)
{
    WriteRegistry(QString(), QString());
    const QString source = m_files.WriteFile(QStringLiteral("a.txt"), "A");
    const QString destination = m_files / QStringLiteral("out.out");
    // Names the one source whose copy is held. Both variables have to be set before Execute, which
    // starts the job that copies.
    qputenv("TESSORA_TEST_COPY_BLOCK", QFile::encodeName(source));
    qputenv("TESSORA_TEST_COPY_RELEASE", QFile::encodeName(m_strRelease));
    CMessageLog log;
    Execute({source}, destination);

    ASSERT_TRUE(WaitUntil([] { return ProgressWindow() != nullptr; }, 5000));
    EXPECT_EQ(ProgressText(IDC_PROGRESS_STEP), QStringLiteral("a.txt をコピーしています（1/1）"));
    // Unlike the job stuck while loading, this one already has its work folder, so the second
    // close has something to remove.
    ASSERT_EQ(WorkFolders().size(), 1);

    m_dialog->close();
    EXPECT_EQ(log.texts, QStringList{QStringLiteral("実行中の処理を中止しますか？")});
    EXPECT_TRUE(m_dialog->isVisible());
    // The text is the one for a copy, read from the string table, and it confirms that the stop
    // request is pending before the window is closed again.
    EXPECT_TRUE(WaitUntil([] { return ProgressText(IDC_PROGRESS_ENTRY) == LoadResString(IDS_PROGRESS_WAITING_COPY); }, 5000))
        << ProgressText(IDC_PROGRESS_ENTRY);
    m_dialog->close();
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_TRUE(m_dialog->JobAbandoned());
    EXPECT_EQ(WorkFolders(), QStringList());
    EXPECT_FALSE(platform::PathExists(destination));

    Release();
    m_dialog.reset();
    EXPECT_EQ(log.texts.size(), 1);
    // Left set, the variables would reach the jobs of later tests in the same process.
    qunsetenv("TESSORA_TEST_COPY_BLOCK");
    qunsetenv("TESSORA_TEST_COPY_RELEASE");
}

TEST_F(JobWindowTest, AfterAJobTheFocusIsBackAndEnterRunsItAgain)
{
    WriteRegistry(QString(), QString());
    const QString source = m_files.WriteFile(QStringLiteral("a.txt"), "A");
    const QString destination = m_files / QStringLiteral("out.out");
    CMessageLog log;
    m_dialog = std::make_unique<CTessoraDlg>();
    ASSERT_TRUE(m_dialog->Create());
    // Opened by hand instead of through Execute, because the keyboard focus needs an active window
    // and the job must be started with a key.
    ShowActive(m_dialog.get());
    DropFiles(m_dialog.get(), {source});
    m_dialog->GetDlgItemAs<QComboBox>(IDC_DEST_COMBO)->setEditText(destination);
    m_dialog->UpdateExecuteButton();
    QWidget* execute = m_dialog->GetDlgItem(IDC_EXECUTE);
    execute->setFocus();
    QTest::keyClick(execute, Qt::Key_Return);
    ASSERT_TRUE(WaitForJobEnd());
    EXPECT_EQ(log.texts, QStringList{kSuccess});
    // Execute is disabled during a job and Qt takes the focus away from a disabled widget, so the
    // window has to give it back itself.
    EXPECT_EQ(m_dialog->focusWidget(), execute);

    // Enter again runs the job again (the destination now exists: the question comes first).
    QTest::keyClick(m_dialog->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(WaitForJobEnd());
    // Three texts in total: the success of the first run, then the overwrite question and the
    // success of the second.
    EXPECT_EQ(log.texts.size(), 3) << log.texts.join(u'|');
    EXPECT_EQ(log.texts.value(2), kSuccess);
    EXPECT_EQ(m_dialog->focusWidget(), execute);

    // A control that had the focus gets it back.
    QWidget* list = m_dialog->GetDlgItem(IDC_SOURCE_LIST);
    list->setFocus();
    // click() presses the button without moving the focus, so the list still has it when the job
    // starts and disables it.
    m_dialog->GetDlgItemAs<QPushButton>(IDC_EXECUTE)->click();
    ASSERT_TRUE(WaitForJobEnd());
    EXPECT_EQ(m_dialog->focusWidget(), list);
}

TEST_F(JobWindowTest, TheBusyCursorStaysOverTheWholeWindowUntilTheJobEndsAndTheGripKeepsItsOwn)
{
    WriteRegistry(QString(), QStringLiteral("block=") + m_strRelease);
    const QString source = m_files.WriteFile(QStringLiteral("a.txt"), "A");
    CMessageLog log;
    Execute({source}, m_files / QStringLiteral("out.out"));
    ASSERT_TRUE(WaitUntil([] { return ProgressWindow() != nullptr; }, 5000));

    CTessoraDlg& dialog = *m_dialog;
    // Both points lie 3 pixels above the lower edge: this one at half the width, clear of the
    // grip, the other 3 pixels from the right edge, on it.
    const QPoint freeArea(dialog.width() / 2, dialog.height() - 3);
    const QPoint grip(dialog.width() - 3, dialog.height() - 3);
    // childAt() returns null where no child lies, and then the window's own cursor counts. A child
    // without a cursor of its own reports the one it inherits from its parent.
    const auto cursorAt = [&](const QPoint& point) {
        QWidget* under = dialog.childAt(point);
        return (under ? under : &dialog)->cursor().shape();
    };
    QTest::mouseMove(&dialog, freeArea);
    EXPECT_EQ(cursorAt(freeArea), Qt::BusyCursor);
    for (int id : {IDC_SOURCE_LIST, IDC_EXECUTE, IDC_HELP_BUTTON, IDC_DEST_COMBO, IDCANCEL}) {
        QWidget* control = dialog.GetDlgItem(id);
        EXPECT_EQ(cursorAt(control->geometry().center()), Qt::BusyCursor) << id;
    }
    // The field inside the combo box has a text cursor of its own and would not inherit the busy
    // one, so it is checked apart from the combo box. After the job it must be the text cursor
    // again.
    EXPECT_EQ(dialog.GetDlgItemAs<QComboBox>(IDC_DEST_COMBO)->lineEdit()->cursor().shape(), Qt::BusyCursor);
    QTest::mouseMove(&dialog, grip);
    EXPECT_EQ(cursorAt(grip), Qt::SizeFDiagCursor);
    QTest::mouseMove(&dialog, freeArea);
    EXPECT_EQ(cursorAt(freeArea), Qt::BusyCursor);

    Release();
    ASSERT_TRUE(WaitForJobEnd());
    EXPECT_NE(cursorAt(freeArea), Qt::BusyCursor);
    EXPECT_EQ(dialog.GetDlgItemAs<QComboBox>(IDC_DEST_COMBO)->lineEdit()->cursor().shape(), Qt::IBeamCursor);
    EXPECT_NE(cursorAt(dialog.GetDlgItem(IDC_EXECUTE)->geometry().center()), Qt::BusyCursor);
}

// What the window shows is not always the cursor of the control under the pointer: the
// window system shows the window's one cursor, which Qt clears over a disabled control and
// sets to the nearest enabled parent's only when the pointer enters the control.
TEST_F(JobWindowTest, TheWindowShowsTheBusyCursorOverDisabledControlsWhereverThePointerCameFrom)
{
    WriteRegistry(QString(), QStringLiteral("block=") + m_strRelease);
    const QString source = m_files.WriteFile(QStringLiteral("a.txt"), "A");
    CMessageLog log;
    m_dialog = std::make_unique<CTessoraDlg>();
    ASSERT_TRUE(m_dialog->Create());
    ShowActive(m_dialog.get());
    DropFiles(m_dialog.get(), {source});
    m_dialog->GetDlgItemAs<QComboBox>(IDC_DEST_COMBO)->setEditText(m_files / QStringLiteral("out.out"));
    m_dialog->UpdateExecuteButton();
    CTessoraDlg& dialog = *m_dialog;
    // The native window exists only once the dialog has been shown, so the handle is fetched after
    // ShowActive.
    QWindow* window = dialog.windowHandle();
    ASSERT_NE(window, nullptr);
    QWidget* execute = dialog.GetDlgItem(IDC_EXECUTE);
    const QPoint onExecute = execute->geometry().center();
    const QPoint grip(dialog.width() - 3, dialog.height() - 3);
    const QPoint freeArea(dialog.width() / 2, dialog.height() - 3);

    // Pressed where the pointer stays: the button goes disabled under it.
    QTest::mouseMove(&dialog, onExecute);
    // A real mouse click, not click(), so that Qt handles the button being disabled under the
    // pointer as it would for a user.
    QTest::mouseClick(execute, Qt::LeftButton);
    ASSERT_TRUE(m_dialog->IsJobRunning());
    EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor) << "on the button just pressed";
    // From the grip straight onto a disabled control, and onto the destination's field.
    QTest::mouseMove(&dialog, grip);
    EXPECT_EQ(window->cursor().shape(), Qt::SizeFDiagCursor);
    QTest::mouseMove(&dialog, onExecute);
    EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor) << "from the grip";
    // Back to the grip first, so that the move onto the destination starts from the resize cursor
    // and not from a busy one that was already there.
    QTest::mouseMove(&dialog, grip);
    QTest::mouseMove(&dialog, dialog.GetDlgItem(IDC_DEST_COMBO)->geometry().center());
    EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor) << "from the grip onto the destination";
    QTest::mouseMove(&dialog, freeArea);
    EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);

    Release();
    ASSERT_TRUE(WaitForJobEnd());
    // The pointer is moved once more so that Qt works out the window's cursor anew after the job.
    QTest::mouseMove(&dialog, freeArea);
    EXPECT_NE(window->cursor().shape(), Qt::BusyCursor);
    // Without a job, a disabled control shows no grip cursor either.
    dialog.GetDlgItemAs<QComboBox>(IDC_DEST_COMBO)->setEditText(QString());
    // With an empty destination the Execute button is disabled without any job, which is the state
    // the last check needs.
    dialog.UpdateExecuteButton();
    ASSERT_FALSE(execute->isEnabled());
    QTest::mouseMove(&dialog, grip);
    QTest::mouseMove(&dialog, onExecute);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor) << "from the grip onto a disabled button";
}

TEST_F(JobWindowTest, TheProgressWindowClosesBeforeTheJobsLastMessage)
{
    struct Row
    {
        const char* name;
        QString archiveWords;
        QString message;
    };
    // 25 ticks at 20 ms keep the library busy for about half a second, long enough for the
    // progress window to be seen. In the failure row the result given to the library comes back in
    // the message, 0x8020 in both places.
    const Row rows[] = {
        {"success", QStringLiteral("ticks=25 tickms=20"), kSuccess},
        {"failure", QStringLiteral("ticks=25 tickms=20 result=0x8020"), QStringLiteral("圧縮に失敗しました。（0x8020）")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteRegistry(QString(), row.archiveWords);
        const QString source = m_files.WriteFile(QStringLiteral("a.txt"), "A");
        const QString destination = m_files / QStringLiteral("out.out");
        QFile::remove(destination);
        QStringList texts;
        bool progressShown = false;
        bool progressGone = false;
        // The order can only be seen from inside the hook: at the moment of the message it looks
        // whether a progress window is still visible. After the job has ended the window is closed
        // in either order.
        const MessageBoxHook previous = SetMessageBoxHook([&](const QString& text, MessageBoxKind, QWidget*) {
            texts.append(text);
            progressGone = ProgressWindow() == nullptr;
            return IDOK;
        });
        Execute({source}, destination);
        // Also ends when the job is over, so a job that never showed a progress window fails at
        // once on progressShown instead of using up the 5 s.
        const bool shown = WaitUntil([&] { return ProgressWindow() != nullptr || !m_dialog->IsJobRunning(); }, 5000);
        progressShown = ProgressWindow() != nullptr;
        const bool ended = WaitForJobEnd();
        // The hook refers to locals of this row, so it is taken out before the first check that
        // can leave the function.
        SetMessageBoxHook(previous);
        ASSERT_TRUE(shown && ended);
        EXPECT_TRUE(progressShown);
        EXPECT_EQ(texts, QStringList{row.message});
        EXPECT_TRUE(progressGone);
        m_dialog.reset();
    }
}
