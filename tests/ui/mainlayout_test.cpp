/*
 * Drives the two dialogs, CTessoraDlg and COutputDialog, through resizes and mouse drags and
 * compares widget geometry with what the layout rules predict. A test creates the dialog, shows it
 * and waits for exposure before it measures, because sizes and visibility count only once the
 * window is up. ResizeClient is the common step for size changes made in code, while Drag sends
 * raw mouse events so that the dialog's own grip handling does the resizing. The expectations are
 * relative to sizes read from the live dialog, so they do not depend on the font or style in use.
 */
#include "resources/resourceids.h"
#include "tests/support/testprogramfolder.h"
#include "tests/ui/uitestsupport.h"
#include "ui/common/listbox.h"
#include "ui/main/outputdialog.h"
#include "ui/main/tessoradlg.h"

#include <QApplication>
#include <QLabel>
#include <QMap>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MainLayoutTest : public ::testing::Test
{
protected:
    static void Show(QWidget& dialog)
    {
        // The window has to be active and exposed before geometry is read. ASSERT_TRUE returns
        // from the function it stands in without a value, which is why this helper returns void.
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    // GoogleTest builds a new fixture for each test, so this member is in place before a test body
    // creates its first dialog and outlives the dialogs local to that body.
    CTestProgramFolder m_program;
};

// Resizes the client area and waits until the dialog has handled the new size.
void ResizeClient(QWidget& dialog, const QSize& size)
{
    dialog.resize(size);
    // A request below the minimum ends at the minimum, each direction on its own: asking for 1 x 1
    // with a minimum of 300 x 230 waits for 300 x 230. Waiting for the raw request would time out.
    const QSize expected = size.expandedTo(dialog.minimumSize());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.size() == expected; })) << dialog.size();
    QApplication::processEvents();
}

// Finds the label by its caption, so a change to that text or its mnemonic makes this return null.
// Callers check the result before they use it.
QWidget* SourceListLabel(const CDialogBase& dialog)
{
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("圧縮元ファイルの一覧(&L)"))
            return label;
    }
    return nullptr;
}

// Every control of the dialog has a width and a height.
void ExpectNoControlCollapsed(const CDialogBase& dialog)
{
    for (QObject* child : dialog.children()) {
        auto* control = qobject_cast<QWidget*>(child);
        // Children that are windows of their own or are hidden take no part in the layout and are
        // passed over. Only direct children of the dialog are looked at.
        if (control && !control->isWindow() && control->isVisible()) {
            EXPECT_TRUE(control->width() > 0 && control->height() > 0) << control->objectName().toStdString();
        }
    }
}

// Presses the left button at `from` (client coordinates), drags by `by` and releases.
void Drag(QWidget& dialog, const QPoint& from, const QPoint& by)
{
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, from);
    // The target is worked out from the press position, in the coordinates the dialog has before
    // the drag. The release repeats the same point, so the whole move is `by` and nothing is added
    // at the end.
    QTest::mouseMove(&dialog, from + by);
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, from + by);
    QApplication::processEvents();
}

} // namespace

TEST_F(MainLayoutTest, EnlargingTheMainDialogBy50PixelsMovesEachControlByItsAnchors)
{
    struct Move
    {
        int dx, dy, dw, dh;
    };
    // Each entry is the change in x, y, width and height for a growth of exactly 50 pixels both
    // ways. A control tied to the right and bottom edges moves by {50, 50, 0, 0}; the list, tied
    // to all four edges, keeps its corner and grows by {0, 0, 50, 50}, so 100 x 80 becomes 150 x
    // 130.
    const QMap<int, Move> expected = {
        {IDC_SOURCE_LIST, {0, 0, 50, 50}},  {IDC_FILE_COUNT, {50, 0, 0, 0}},   {IDC_ADD, {50, 50, 0, 0}},
        {IDC_DELETE, {50, 50, 0, 0}},       {IDC_DEST_LABEL, {0, 50, 0, 0}},   {IDC_DEST_COMBO, {0, 50, 50, 0}},
        {IDC_BROWSE, {50, 50, 0, 0}},       {IDC_EXECUTE, {50, 0, 0, 0}},      {IDC_RESULT, {50, 0, 0, 0}},
        {IDC_SETTINGS, {50, 50, 0, 0}},     {IDC_HELP_BUTTON, {50, 50, 0, 0}}, {IDCANCEL, {50, 50, 0, 0}},
    };
    CTessoraDlg dialog;
    ASSERT_TRUE(dialog.Create());
    Show(dialog);
    // Taken after Show and before the first resize; these rectangles serve both as the base for
    // the moves and as the target for the way back.
    QMap<int, QRect> before;
    for (auto it = expected.begin(); it != expected.end(); ++it)
        before.insert(it.key(), dialog.GetDlgItem(it.key())->geometry());
    QWidget* label = SourceListLabel(dialog);
    ASSERT_TRUE(label);
    const QRect labelBefore = label->geometry();

    ResizeClient(dialog, dialog.size() + QSize(50, 50));

    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QRect was = before[it.key()];
        const Move m = it.value();
        EXPECT_EQ(dialog.GetDlgItem(it.key())->geometry(),
                  QRect(was.x() + m.dx, was.y() + m.dy, was.width() + m.dw, was.height() + m.dh))
            << "control " << it.key();
    }
    // The label has no entry in the table, since it is looked up by caption; it is expected to
    // stay where it is.
    EXPECT_EQ(label->geometry(), labelBefore);

    // Back to the first size: every control is where it started.
    ResizeClient(dialog, dialog.size() - QSize(50, 50));
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(dialog.GetDlgItem(it.key())->geometry(), it.value()) << "control " << it.key();
    dialog.hide();
}

TEST_F(MainLayoutTest, BothDialogsStopAtTheirMinimumWithEveryControlStillShown)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<CDialogBase> dialog;
        QSize minUnits;
    };
    // The unique_ptr makes Case movable but not copyable, so the cases sit in an array walked by
    // reference; a braced list in the loop would have to copy them.
    Case cases[] = {
        {"main dialog", std::make_unique<CTessoraDlg>(), QSize(174, 126)},
        {"result window", std::make_unique<COutputDialog>(QString(), CScreenRect{}, nullptr), QSize(60, 60)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDialogBase& dialog = *c.dialog;
        ASSERT_TRUE(dialog.Create());
        Show(dialog);
        const QSize minimum = dialog.minimumSize();
        // The main dialog may need more width for its file count (see below).
        EXPECT_GE(minimum.width(), c.minUnits.width() * dialog.DialogUnits().ToPixelsX(100) / 100);
        // Multiplying before dividing keeps the fraction until the end: if 100 units were 188
        // pixels, 126 units would give 23688 / 100 = 236.
        EXPECT_EQ(minimum.height(), c.minUnits.height() * dialog.DialogUnits().ToPixelsY(100) / 100);

        // ResizeClient already waits for the minimum here; the check after it states the result
        // against the value read before the resize.
        ResizeClient(dialog, QSize(1, 1));
        EXPECT_EQ(dialog.size(), minimum);
        ExpectNoControlCollapsed(dialog);

        // Larger sizes have no limit.
        ResizeClient(dialog, QSize(1600, 1200));
        EXPECT_EQ(dialog.size(), QSize(1600, 1200));
        dialog.hide();
    }
}

TEST_F(MainLayoutTest, TheFileCountNeverCoversTheListsLabelDownToTheMinimumWidth)
{
    // Numbers are padded to five digits, from /files/00000.txt to /files/99998.txt, so the paths
    // are distinct and equally long. The list is built once and each round takes its first `files`
    // entries.
    QStringList paths;
    for (int i = 0; i < 99999; ++i)
        paths.append(QStringLiteral("/files/%1.txt").arg(i, 5, 10, QChar(u'0')));
    // Counts of one, three and five digits give the count label three different widths to fit
    // beside the list's label.
    for (const int files : {7, 999, 99999}) {
        SCOPED_TRACE(files);
        CTessoraDlg dialog;
        ASSERT_TRUE(dialog.Create());
        Show(dialog);
        auto* count = dialog.GetDlgItemAs<QLabel>(IDC_FILE_COUNT);
        QWidget* listLabel = SourceListLabel(dialog);
        ASSERT_TRUE(listLabel);
        auto* list = dialog.GetDlgItemAs<CListBox>(IDC_SOURCE_LIST);
        // The strings go straight into the list box, so the test calls UpdateFileCount itself once
        // the window is wide.
        list->AddStrings(paths.mid(0, files));
        const QSize templateSize = dialog.size();
        // Counted at a large size, then the window shrinks: the label moves along.
        ResizeClient(dialog, QSize(1600, templateSize.height()));
        dialog.UpdateFileCount();
        EXPECT_EQ(count->text(), QStringLiteral("%1 ファイル").arg(files));
        // The last size is cut to the dialog's minimum by ResizeClient, which makes it the
        // narrowest width the label has to fit.
        for (const QSize size : {QSize(1600, templateSize.height()), templateSize, QSize(1, 1)}) {
            ResizeClient(dialog, size);
            SCOPED_TRACE(dialog.width());
            EXPECT_FALSE(count->geometry().intersects(listLabel->geometry()))
                << count->geometry() << " over " << listLabel->geometry();
            EXPECT_GE(count->width(), count->sizeHint().width()) << "the whole count is shown";
            EXPECT_GE(listLabel->width(), listLabel->sizeHint().width()) << "the whole label is shown";
            EXPECT_LE(count->geometry().right(), list->geometry().right());
        }
        dialog.hide();
    }
}

TEST_F(MainLayoutTest, DraggingTheGripResizesLikeTheFrameCornerDownToTheMinimum)
{
    COutputDialog dialog(QStringLiteral("log"), CScreenRect{}, nullptr);
    ASSERT_TRUE(dialog.Create());
    Show(dialog);
    const QSize start = dialog.size();
    const QPoint corner(start.width() - 1, start.height() - 1);
    QWidget* button = dialog.GetDlgItem(IDOK);
    // QRect::bottomRight is the last pixel inside the button, so this is one more than the free
    // space each way. The later check uses the same formula, and the extra pixel cancels out.
    const QPoint buttonGap = QPoint(start.width(), start.height()) - button->geometry().bottomRight();

    // Just outside the grip square nothing happens; inside it the window follows.
    const int grip = dialog.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &dialog);
    // With a grip of 16 the square covers the last 16 columns and rows. This press lands 16 left
    // of the corner pixel, one column outside; the next, 15 left and 15 up, hits the square's
    // first pixel.
    Drag(dialog, corner - QPoint(grip, 0), QPoint(40, 30));
    EXPECT_EQ(dialog.size(), start);
    Drag(dialog, corner - QPoint(grip - 1, grip - 1), QPoint(40, 30));
    EXPECT_EQ(dialog.size(), start + QSize(40, 30));
    EXPECT_EQ(QPoint(dialog.width(), dialog.height()) - button->geometry().bottomRight(), buttonGap)
        << "the Close button keeps its place at the corner";

    // The press is taken from the current size, since the window has grown by 40 x 30. The pull
    // goes far past zero, so only the minimum can stop it.
    Drag(dialog, QPoint(dialog.width() - 2, dialog.height() - 2), QPoint(-5000, -5000));
    EXPECT_EQ(dialog.size(), dialog.minimumSize());
    dialog.hide();
}
