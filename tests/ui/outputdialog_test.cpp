/*
 * Checks how the result window turns a raw job log into lines, what it lets the user copy, and how
 * it finds its place on screen again after a restart. The plain tests build a COutputDialog
 * directly from a log string. The fixture goes the whole way instead: it opens the main dialog,
 * clicks Result, acts on the modal window and closes it, then closes the main dialog, which writes
 * the state file that the next main dialog starts from.
 */
#include "resources/resourceids.h"
#include "settings/statefile.h"
#include "tests/support/testprogramfolder.h"
#include "tests/ui/uitestsupport.h"
#include "ui/common/windowrect.h"
#include "ui/main/outputdialog.h"
#include "ui/main/tessoradlg.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

QPlainTextEdit* EditOf(const CDialogBase& dialog)
{
    return dialog.GetDlgItemAs<QPlainTextEdit>(IDC_OUTPUT_EDIT);
}

// The right and bottom of a CScreenRect lie just outside the area, so the plain difference is the
// size: left 40 and right 460 give a width of 420. QRect::right() would be 459 for the same
// rectangle.
QRect ToQRect(const CScreenRect& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

class OutputDialogTest : public ::testing::Test
{
protected:
    // Assigning the new dialog destroys the one before, so a reference from an earlier call ends
    // here. EXPECT is used because ASSERT cannot return from a function with a result.
    CTessoraDlg& OpenMain()
    {
        m_main = std::make_unique<CTessoraDlg>();
        EXPECT_TRUE(m_main->Create());
        ShowActive(m_main.get());
        return *m_main;
    }

    // Clicks Result and runs `action` on the result window once it is shown.
    void RunResult(const std::function<void(COutputDialog&)>& action)
    {
        bool ran = false;
        // Set up before the click, as the click is what opens the window. The action has to close
        // that window itself; nothing after it does.
        WhenModal([&](QWidget* modal) {
            auto* output = dynamic_cast<COutputDialog*>(modal);
            // Another modal window is turned down with false and `ran` stays unset, so the check
            // at the end fails if the result window never came.
            if (!output)
                return false;
            ran = true;
            action(*output);
            return true;
        });
        m_main->GetDlgItemAs<QPushButton>(IDC_RESULT)->click();
        EXPECT_TRUE(ran);
    }

    CTestProgramFolder m_program;
    std::unique_ptr<CTessoraDlg> m_main;
};

} // namespace

TEST(OutputDialog, ShowsOneLinePerLineWhateverTheLineEnds)
{
    struct Case
    {
        const char* name;
        QString log;
        QString shown; // lines joined by LF
    };
    // Only a line feed ends a line, and carriage returns vanish from the shown text.
    // "50%\r100%\r\nok\r" loses three of them and keeps its one line feed, which leaves "50%100%"
    // and "ok".
    const Case cases[] = {
        {"empty", QString(), QString()},
        {"bare line feeds", QStringLiteral("a\nb\n"), QStringLiteral("a\nb\n")},
        {"carriage return and line feed", QStringLiteral("a\r\nb\r\n"), QStringLiteral("a\nb\n")},
        {"a line feed first", QStringLiteral("\nx"), QStringLiteral("\nx")},
        {"both kinds and an empty line", QStringLiteral("a\r\n\nb\n\r\nc"), QStringLiteral("a\n\nb\n\nc")},
        {"a lone carriage return breaks nothing", QStringLiteral("50%\r100%\r\nok\r"), QStringLiteral("50%100%\nok")},
        {"carriage returns before a line feed", QStringLiteral("a\r\r\nb"), QStringLiteral("a\nb")},
    };
    for (const Case& c : cases) {
        COutputDialog dialog(c.log, CScreenRect{}, nullptr);
        ASSERT_TRUE(dialog.Create());
        EXPECT_EQ(EditOf(dialog)->toPlainText(), c.shown) << c.name;
    }
}

TEST(OutputDialog, OpensAtTheStartOfALongLogWhoseTextCanBeCopiedButNotChanged)
{
    QString log;
    // Enough lines to overflow the window, without which the scroll position checks below would
    // hold for any starting point.
    for (int i = 1; i <= 400; ++i)
        log += QStringLiteral("[extract output] line %1\n").arg(i);
    COutputDialog dialog(log, CScreenRect{}, nullptr);
    ASSERT_TRUE(dialog.Create());
    ShowActive(&dialog);
    QPlainTextEdit* edit = EditOf(dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("処理結果の表示"));
    EXPECT_FALSE(dialog.windowIcon().isNull());
    // An empty CScreenRect asks for no stored place, so the window takes its template size of 216
    // by 210 dialog units.
    EXPECT_EQ(dialog.size(), QSize(dialog.DialogUnits().ToPixelsX(216), dialog.DialogUnits().ToPixelsY(210)));

    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->textCursor().position(), 0);
    EXPECT_FALSE(edit->textCursor().hasSelection());
    EXPECT_EQ(edit->verticalScrollBar()->value(), 0);
    EXPECT_GT(edit->verticalScrollBar()->maximum(), 0) << "the log is longer than the window";
    // The point is in viewport coordinates, a little inside the top left corner, so it falls on
    // the topmost line in view.
    EXPECT_EQ(edit->cursorForPosition(QPoint(4, 4)).blockNumber(), 0) << "the first line is visible";

    QTest::keyClicks(edit, QStringLiteral("xyz"));
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->document()->toPlainText(), QString(log).replace(u'\r', QString()));

    // Emptied first, so text left from before cannot pass for the copied line.
    QApplication::clipboard()->clear();
    QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("[extract output] line 1"));
    dialog.hide();
}

TEST(OutputDialog, CopyingGivesBackTheLogsOwnText)
{
    // Mixes all three cases: CR LF, a bare line feed and lone carriage returns. The edit does not
    // show the carriage returns, so an exact match means the copy comes from the log's own text
    // and not from what is displayed.
    const QString log = QStringLiteral("[extract output]\r\n10%\r50%\r100%\r\nbare line\nend");
    COutputDialog dialog(log, CScreenRect{}, nullptr);
    ASSERT_TRUE(dialog.Create());
    ShowActive(&dialog);
    QPlainTextEdit* edit = EditOf(dialog);
    const auto copied = [&] {
        QApplication::clipboard()->clear();
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->text();
    };
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(copied(), log);
    // The second line alone, from its start to its end.
    QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
    // Down from the very start lands at column 0 of the second line, and Shift+End selects up to
    // its end. The copy keeps the two inner carriage returns but not the one that belongs to the
    // line ending.
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(copied(), QStringLiteral("10%\r50%\r100%"));
    dialog.hide();
}

TEST_F(OutputDialogTest, OpensCentredOverTheMainDialogAndReopensWhereItWasLeftAfterARestart)
{
    struct Case
    {
        const char* name;
        QRect moveTo;
        std::function<void(COutputDialog&)> close;
    };
    // The rectangles all differ, so a place left over from one case cannot satisfy the next.
    const Case cases[] = {
        {"Close button", QRect(40, 30, 420, 380),
         [](COutputDialog& d) { d.GetDlgItemAs<QPushButton>(IDOK)->click(); }},
        {"Enter", QRect(60, 50, 500, 300), [](COutputDialog& d) { QTest::keyClick(EditOf(d), Qt::Key_Return); }},
        {"Escape", QRect(20, 10, 380, 420), [](COutputDialog& d) { QTest::keyClick(EditOf(d), Qt::Key_Escape); }},
        {"close box", QRect(100, 120, 640, 480), [](COutputDialog& d) { d.close(); }},
    };

    // Before any job, with nothing stored: an empty text box at the template size,
    // centred over the main dialog.
    CTessoraDlg& main = OpenMain();
    RunResult([&](COutputDialog& output) {
        EXPECT_TRUE(EditOf(output)->toPlainText().isEmpty());
        EXPECT_EQ(output.size(),
                  QSize(output.DialogUnits().ToPixelsX(216), output.DialogUnits().ToPixelsY(210)));
        const QPoint offset = output.geometry().center() - main.geometry().center();
        // Allows for rounding and window frames: the two distances are added, so an offset of (3,
        // -4) counts 7 and passes, while (5, 4) counts 9 and fails.
        EXPECT_LE(offset.manhattanLength(), 8) << offset;
        output.GetDlgItemAs<QPushButton>(IDOK)->click();
    });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRect left;
        RunResult([&](COutputDialog& output) {
            SetWindowRect(&output, c.moveTo);
            // A window system may apply a move later than the call, so the place is polled before
            // the window is closed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return GetWindowRect(&output) == c.moveTo; }))
                << GetWindowRect(&output);
            // Reads the place the window really has; the checks on the state file and on the next
            // run compare with this and not with the request.
            left = GetWindowRect(&output);
            c.close(output);
        });
        EXPECT_FALSE(m_main->isHidden()) << "closing the result window leaves the main dialog open";

        // The main dialog's shutdown stores it; the next run opens the window there.
        m_main->close();
        CAppState state;
        QString error;
        ASSERT_TRUE(ReadStateFile(state, error));
        // rcOutput can be empty, so this has to stop the test before the value is dereferenced
        // below.
        ASSERT_TRUE(state.rcOutput);
        EXPECT_EQ(ToQRect(*state.rcOutput), left);

        // Stands for the next program run, and stays open so that the following case can use it as
        // its starting dialog.
        OpenMain();
        RunResult([&](COutputDialog& output) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return GetWindowRect(&output) == left; })) << GetWindowRect(&output);
            output.close();
        });
    }
}
