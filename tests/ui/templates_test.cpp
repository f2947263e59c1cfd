/*
 * Builds dialogs from their resource ids and checks that they come out at the template's size,
 * under the expected title, and with controls that neither overlap nor cut off their text. The
 * tests create a dialog without showing it, turn the template's measures into pixels with the
 * dialog's own units, and pass it to ExpectCleanLayout. That helper walks the direct child
 * controls and measures push buttons through PushButtonTextWidth and the rest through
 * TextWidthNeeded. Create has to succeed first, hence the ASSERT before the units and the size are
 * read.
 */
#include "resources/resourceids.h"
#include "ui/common/dialogbase.h"
#include "ui/common/dialogbuilder.h"
#include "engine/workfolder.h"
#include "ui/dialogs/newfilenamedialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The width a push button needs for its text inside its frame and margins.
int PushButtonTextWidth(const QPushButton* button)
{
    // The style gets the button's own state and font along with the question, as its metrics may
    // depend on them.
    QStyleOptionButton option;
    option.initFrom(button);
    // The ampersand marks the access key and takes no room on screen: "E&xit" is measured as
    // "Exit".
    const QString shown = QString(button->text()).remove(u'&');
    return button->fontMetrics().horizontalAdvance(shown) + button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button)
        + 2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
}

// Every control lies inside the client area, overlaps no other control and shows its
// whole text in the dialog font.
void ExpectCleanLayout(const CDialogBase& dialog)
{
    const QRect client = dialog.rect();
    QList<QWidget*> controls;
    for (QObject* child : dialog.children()) {
        auto* control = qobject_cast<QWidget*>(child);
        // A child that is a window of its own has its geometry in screen coordinates, which cannot
        // be compared with the client area.
        if (control && !control->isWindow())
            controls.append(control);
    }
    // With no controls the loops below would check nothing and the layout would pass unseen.
    ASSERT_FALSE(controls.isEmpty());
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QWidget* c = controls[i];
        const QString name = c->objectName().isEmpty() ? c->property("text").toString() : c->objectName();
        EXPECT_TRUE(client.contains(c->geometry())) << name.toStdString();
        // Starting behind i compares a pair once and no control with itself. Rectangles that
        // merely touch pass: one covering columns 0 to 9 does not intersect one that begins at 10.
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(c->geometry().intersects(controls[j]->geometry()))
                << name.toStdString() << " / " << controls[j]->objectName().toStdString();
        if (auto* button = qobject_cast<const QPushButton*>(c)) {
            EXPECT_LE(PushButtonTextWidth(button), c->width()) << name.toStdString();
        } else if (TextWidthNeeded(c) > 0) {
            // Controls with no text width to ask for are checked for their place alone; the others
            // need room for one line in both directions.
            EXPECT_LE(TextWidthNeeded(c), c->width()) << name.toStdString();
            EXPECT_LE(c->fontMetrics().height(), c->height()) << name.toStdString();
        }
    }
}

} // namespace

TEST(Templates, MainDialogHasItsTemplateSizeAndACleanLayout)
{
    CDialogBase dialog(IDD_TESSORA_DIALOG, nullptr);
    ASSERT_TRUE(dialog.Create());
    const CDialogUnits& units = dialog.DialogUnits();
    // 228 by 162 are dialog units, which follow the dialog font, so no pixel size is written down
    // here.
    EXPECT_EQ(dialog.size(), QSize(units.ToPixelsX(228), units.ToPixelsY(162)));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tessora"));
    EXPECT_TRUE(dialog.acceptDrops());
    // A caption with a close box, its own taskbar entry, no minimise or maximise box.
    const Qt::WindowFlags flags = dialog.windowFlags();
    // The type is compared as a whole under its mask, because Qt::Dialog contains the Qt::Window
    // bit and would pass a plain bit test.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    for (int id : {IDC_SOURCE_LIST, IDC_FILE_COUNT, IDC_ADD, IDC_DELETE, IDC_DEST_LABEL, IDC_DEST_COMBO, IDC_BROWSE,
                   IDC_EXECUTE, IDC_RESULT, IDC_SETTINGS, IDC_HELP_BUTTON, IDCANCEL})
        EXPECT_TRUE(dialog.GetDlgItem(id)) << id;
    // No button starts as the default or disabled.
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault());
        EXPECT_TRUE(button->isEnabled());
    }
    ExpectCleanLayout(dialog);
}

TEST(Templates, ConflictDialogHasItsTemplateSizeAndACleanLayout)
{
    CNewFileNameDialog dialog(TakenIn(QStringLiteral("/tmp/work/")), QStringLiteral("readme.txt"), nullptr);
    ASSERT_TRUE(dialog.Create());
    const CDialogUnits& units = dialog.DialogUnits();
    EXPECT_EQ(dialog.size(), QSize(units.ToPixelsX(210), units.ToPixelsY(108)));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ファイルの一致"));
    ExpectCleanLayout(dialog);
}

TEST(Templates, ResultWindowHasItsTemplateSizeAndACleanLayout)
{
    CDialogBase dialog(IDD_OUTPUT_DIALOG, nullptr);
    ASSERT_TRUE(dialog.Create());
    const CDialogUnits& units = dialog.DialogUnits();
    EXPECT_EQ(dialog.size(), QSize(units.ToPixelsX(216), units.ToPixelsY(210)));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("処理結果の表示"));
    EXPECT_EQ(dialog.GetDefID(), IDOK);
    ExpectCleanLayout(dialog);
}

TEST(Templates, LibrarySettingsDialogAndAboutBoxHaveTheirTemplateSizesAndCleanLayouts)
{
    const struct
    {
        int id;
        const char16_t* title;
        int cx, cy;
    } dialogs[] = {{IDD_ARCLIBSET_DIALOG, u"アーカイバライブラリの設定", 300, 198}, {IDD_ABOUTBOX, u"バージョン情報", 222, 168}};
    for (const auto& d : dialogs) {
        // Made anew in each pass, so the first dialog is gone before the second is created.
        CDialogBase dialog(d.id, nullptr);
        ASSERT_TRUE(dialog.Create()) << d.id;
        const CDialogUnits& units = dialog.DialogUnits();
        EXPECT_EQ(dialog.size(), QSize(units.ToPixelsX(d.cx), units.ToPixelsY(d.cy))) << d.id;
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf16(d.title));
        EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint) << d.id;
        ExpectCleanLayout(dialog);
    }
}

TEST(Templates, ProgressWindowHasItsTemplateSizeAndACleanLayout)
{
    CDialogBase dialog(IDD_PROGRESS_DIALOG, nullptr);
    ASSERT_TRUE(dialog.Create());
    const CDialogUnits& units = dialog.DialogUnits();
    EXPECT_EQ(dialog.size(), QSize(units.ToPixelsX(260), units.ToPixelsY(72)));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("実行中 - Tessora"));
    EXPECT_EQ(dialog.GetDlgItemAs<QPushButton>(IDCANCEL)->text(), QStringLiteral("中止"));
    ExpectCleanLayout(dialog);
}
