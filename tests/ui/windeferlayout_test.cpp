/*
 * Checks how CWinDeferLayout registers controls, arranges them and derives a minimum size, and
 * that SetWindowRect and GetWindowRect agree on a window's outer rectangle. The tests work on a
 * real dialog, whose controls can be looked up only after Create has succeeded. Layout
 * expectations are computed from the dialog's own geometry and units, because its font decides the
 * pixel sizes.
 */
#include "resources/resourceids.h"
#include "tests/ui/uitestsupport.h"
#include "ui/common/dialogbase.h"
#include "ui/common/windeferlayout.h"
#include "ui/common/windowrect.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The result window's template: a text box and a button on a plain dialog.
class CPlainDialog : public CDialogBase
{
public:
    CPlainDialog() : CDialogBase(IDD_OUTPUT_DIALOG, nullptr) {}
};

// A gap of -1 stands for an edge the control does not follow.
void ExpectEntry(const CWinDeferInfo& item, const QWidget* control, int rightGap, int bottomGap, bool keepWidth,
                 bool keepHeight)
{
    EXPECT_EQ(item.hWnd.data(), control);
    EXPECT_EQ(item.nRightGap, rightGap);
    EXPECT_EQ(item.nBottomGap, bottomGap);
    EXPECT_EQ(item.bKeepWidth, keepWidth);
    EXPECT_EQ(item.bKeepHeight, keepHeight);
}

} // namespace

TEST(WinDeferLayout, RegisteringAgainReplacesTheEntryAndNoFollowFlagRegistersNothing)
{
    CPlainDialog dialog;
    ASSERT_TRUE(dialog.Create());
    QWidget* edit = dialog.GetDlgItem(IDC_OUTPUT_EDIT);
    QWidget* button = dialog.GetDlgItem(IDOK);
    // x plus width is used because QRect::right() is one less. In a dialog 300 wide, a control at
    // 10 that is 280 wide has a gap of 10.
    const int editRightGap = dialog.width() - (edit->x() + edit->width());
    const int buttonBottomGap = dialog.height() - (button->y() + button->height());
    ASSERT_GT(editRightGap, 0);

    CWinDeferLayout layout;
    layout.AddControl(&dialog, edit, false, false, false, false);
    EXPECT_TRUE(layout.Items().isEmpty());

    layout.AddControl(&dialog, edit, true, true, false, false);
    layout.AddControl(&dialog, button, true, true, true, true);
    // The edit's second registration has to keep its place at index 0 and reset the bottom gap to
    // -1, while the button's call without a follow flag must leave its earlier entry untouched.
    layout.AddControl(&dialog, edit, true, false, true, false);
    layout.AddControl(&dialog, button, false, false, false, false);
    ASSERT_EQ(layout.Items().size(), 2);
    ExpectEntry(layout.Items()[0], edit, editRightGap, -1, true, false);
    ExpectEntry(layout.Items()[1], button, dialog.width() - (button->x() + button->width()), buttonBottomGap, true,
                true);
}

TEST(WinDeferLayout, ArrangeMovesNothingWhenARegisteredControlIsGone)
{
    CPlainDialog dialog;
    ASSERT_TRUE(dialog.Create());
    QWidget* edit = dialog.GetDlgItem(IDC_OUTPUT_EDIT);
    auto* extra = new QWidget(&dialog);
    extra->setGeometry(10, 10, 20, 20);

    CWinDeferLayout layout;
    // The edit is registered ahead of the control that goes away, so an Arrange that moved
    // controls while still checking the list would be caught.
    layout.AddControl(&dialog, edit, true, true, false, false);
    layout.AddControl(&dialog, extra, true, false, true, true);
    const QRect before = edit->geometry();
    // The dialog grows so that Arrange would have a reason to change the edit; otherwise equal
    // geometry would prove nothing.
    dialog.resize(dialog.width() + 40, dialog.height() + 20);
    delete extra;
    EXPECT_FALSE(layout.Arrange(&dialog));
    EXPECT_EQ(edit->geometry(), before);
}

TEST(WinDeferLayout, MinimumClientSizeComesFromDialogUnitsAndANegativeArgumentKeepsIt)
{
    CPlainDialog dialog;
    ASSERT_TRUE(dialog.Create());
    const int per100X = dialog.DialogUnits().ToPixelsX(100);
    const int per100Y = dialog.DialogUnits().ToPixelsY(100);

    CWinDeferLayout layout;
    EXPECT_EQ(layout.MinTrackWidth(), 100);
    EXPECT_EQ(layout.MinTrackHeight(), 100);
    layout.SetMinClientSize(dialog, 60, -1);
    // The integer division rounds down: if 100 units were 175 pixels, 60 units would give 10500 /
    // 100 = 105.
    EXPECT_EQ(layout.MinTrackWidth(), 60 * per100X / 100);
    EXPECT_EQ(layout.MinTrackHeight(), 100);
    // The width set by the first call has to survive this one, so the two directions are
    // independent.
    layout.SetMinClientSize(dialog, -1, 75);
    EXPECT_EQ(layout.MinTrackWidth(), 60 * per100X / 100);
    EXPECT_EQ(layout.MinTrackHeight(), 75 * per100Y / 100);
    EXPECT_EQ(dialog.minimumSize(), QSize(60 * per100X / 100, 75 * per100Y / 100));
}

TEST(WindowRect, ARectangleSetBeforeTheWindowIsShownIsItsOuterRectangleOnceShown)
{
    CPlainDialog dialog;
    ASSERT_TRUE(dialog.Create());
    const QRect wanted(120, 90, 500, 380);
    SetWindowRect(&dialog, wanted);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Polled, because the platform may report the frame or apply the position only after the
    // window is exposed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return GetWindowRect(&dialog) == wanted; })) << GetWindowRect(&dialog);

    // Shown, with whatever frame the platform gives it: read back, set again, no creep.
    const QRect read = GetWindowRect(&dialog);
    // If the frame were counted on one side only, a title bar of 30 pixels would shift or grow the
    // window by 30 on each pass.
    SetWindowRect(&dialog, read);
    // A late move or resize has to arrive before the comparison, or it would go unnoticed.
    HandlePendingEvents();
    EXPECT_EQ(GetWindowRect(&dialog), read);
    dialog.hide();
}
