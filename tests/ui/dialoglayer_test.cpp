/*
 * Checks the layer that carries Windows-style dialogs over to Qt: units, controls built from a
 * template, list boxes, file filters, message boxes, the file dialog and text limits. The builder
 * tests share the template kSample; each builds it on a fresh widget and picks controls by id with
 * Find() or by their place in the template. Tests that open a modal window register a WhenModal()
 * callback first, which copies what it sees into local variables and ends the window; most checks
 * follow once the blocking call has returned. One message box test uses CMessageLog instead, so
 * that no window opens.
 */
#include "resources/resourceids.h"
#include "tests/support/tempfolder.h"
#include "tests/ui/uitestsupport.h"
#include "ui/common/dialogbase.h"
#include "ui/common/dialogbuilder.h"
#include "ui/common/dialogunits.h"
#include "ui/common/filedialog.h"
#include "ui/common/listbox.h"
#include "ui/common/systemtexts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every kind of control a template can hold, with the styles the builder acts on.
const CDlgItemTemplate kSampleItems[] = {
    {IDC_STATIC, DLGCTL_ICON, 0, u"", 4, 4, 20, 20, IDR_MAINFRAME},
    {IDC_STATIC, DLGCTL_STATIC, 0, u"名前(&N)", 30, 4, 10, 8},
    {101, DLGCTL_EDIT, CTLS_BORDER | CTLS_TABSTOP, u"", 60, 4, 60, 14},
    {102, DLGCTL_STATIC, CTLS_NOPREFIX, u"A & B", 30, 20, 40, 8},
    {103, DLGCTL_STATIC, CTLS_RIGHT, u"右寄せの長いラベル", 120, 20, 20, 8},
    {104, DLGCTL_RADIOBUTTON, CTLS_GROUP | CTLS_TABSTOP, u"一(&1)", 4, 32, 40, 10},
    {105, DLGCTL_RADIOBUTTON, 0, u"二(&2)", 4, 44, 40, 10},
    {106, DLGCTL_RADIOBUTTON, CTLS_GROUP, u"三(&3)", 4, 56, 40, 10},
    {107, DLGCTL_CHECKBOX, CTLS_DISABLED | CTLS_TABSTOP, u"確認(&C)", 60, 32, 60, 10},
    {108, DLGCTL_LISTBOX, CTLS_SORT | CTLS_EXTENDEDSEL | CTLS_VSCROLL | CTLS_BORDER | CTLS_TABSTOP, u"", 4, 70, 80, 40},
    {109, DLGCTL_COMBOBOX, CTLS_VSCROLL | CTLS_TABSTOP, u"", 90, 70, 60, 100},
    {110, DLGCTL_LISTVIEW, CTLS_NOSORTHEADER | CTLS_BORDER | CTLS_TABSTOP, u"", 4, 112, 80, 30},
    {111, DLGCTL_EDIT, CTLS_MULTILINE | CTLS_READONLY | CTLS_VSCROLL | CTLS_HSCROLL | CTLS_BORDER | CTLS_TABSTOP,
     u"", 90, 112, 60, 30},
    {IDOK, DLGCTL_PUSHBUTTON, CTLS_DEFAULT | CTLS_TABSTOP, u"OK", 90, 150, 30, 14},
};
// The size, 160 by 170, is in dialog units. Tests that compare positions or text widths give their
// widget the same font, because the size of a unit follows from the font.
const CDlgTemplate kSample = {900, u"sample", DLGS_SYSMENU, 160, 170, u"MS UI Gothic", 9, kSampleItems};

// Returns the first control with the id, or null. The icon and the name label share IDC_STATIC, so
// tests reach them as controls[0] and controls[1] instead.
QWidget* Find(const QList<QWidget*>& controls, int id)
{
    for (QWidget* control : controls) {
        if (DlgCtrlId(control) == id)
            return control;
    }
    return nullptr;
}

} // namespace

TEST(DialogFont, MsUiGothicIsDrawnWithIpaPGothicAndHasJapaneseGlyphs)
{
    const QFont font = DialogFont(QStringLiteral("MS UI Gothic"), 9);
    // QFontInfo tells which font is really used, while QFont::family() would only repeat the
    // request. The test therefore needs the IPA font installed.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IPAPGothic"));
    const QFontMetrics metrics(font);
    for (const char16_t c : std::u16string_view(u"圧縮元ファイルの一覧（）？"))
        EXPECT_TRUE(metrics.inFont(QChar(c))) << int(c);
}

TEST(DialogUnits, ConvertWithRoundingFromTheFontsBaseUnits)
{
    const CDialogUnits units(DialogFont(QStringLiteral("MS UI Gothic"), 9));
    ASSERT_GT(units.BaseX(), 0);
    ASSERT_GT(units.BaseY(), 0);
    // One unit is a quarter of base X and an eighth of base Y, rounded half up.
    EXPECT_EQ(units.ToPixelsX(4), units.BaseX());
    EXPECT_EQ(units.ToPixelsY(8), units.BaseY());
    // Two units are half of base X, rounded up when it is odd: 7 gives 3.5 and so 4, which is (7 +
    // 1) / 2.
    EXPECT_EQ(units.ToPixelsX(2), (units.BaseX() + 1) / 2);
    // Adding 4 before dividing by 8 rounds half up. With a base Y of 13, 228 units are 2964 / 8 =
    // 370.5, and (2964 + 4) / 8 gives 371.
    EXPECT_EQ(units.ToPixelsY(228), (228 * units.BaseY() + 4) / 8);
    // Width and height are converted on their own, not as the difference of two converted edges,
    // which could be a pixel off.
    EXPECT_EQ(units.ToPixels(6, 18, 156, 90),
              QRect(units.ToPixelsX(6), units.ToPixelsY(18), units.ToPixelsX(156), units.ToPixelsY(90)));
}

TEST(DialogBuilder, MakesEveryKindOfControlWithItsIdPlaceAndStyle)
{
    QWidget dialog;
    // Set before the units are made, since they are measured from the widget's font.
    dialog.setFont(DialogFont(QStringLiteral("MS UI Gothic"), 9));
    const CDialogUnits units(dialog.font());
    const QList<QWidget*> controls = BuildDialogControls(&dialog, kSample, units);
    // One widget for each template item, in the same order. Access by index below relies on it.
    ASSERT_EQ(controls.size(), qsizetype(std::size(kSampleItems)));

    auto* icon = qobject_cast<QLabel*>(controls[0]);
    ASSERT_TRUE(icon);
    // A label without a picture would still pass the cast; the pixmap shows that the icon resource
    // was found.
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(DlgCtrlId(icon), IDC_STATIC);

    EXPECT_EQ(Find(controls, 101)->geometry(), units.ToPixels(60, 4, 60, 14));
    EXPECT_TRUE(qobject_cast<QLineEdit*>(Find(controls, 101)));
    EXPECT_TRUE(dynamic_cast<CListBox*>(Find(controls, 108)));
    EXPECT_EQ(dynamic_cast<CListBox*>(Find(controls, 108))->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(qobject_cast<QTreeWidget*>(Find(controls, 110)));
    auto* log = qobject_cast<QPlainTextEdit*>(Find(controls, 111));
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_FALSE(Find(controls, 107)->isEnabled());
    EXPECT_TRUE(qobject_cast<QPushButton*>(Find(controls, IDOK))->isDefault());

    // A combo box is as tall as its closed field; the template height holds its list.
    auto* combo = qobject_cast<QComboBox*>(Find(controls, 109));
    ASSERT_TRUE(combo);
    // 100 units is the height in the template with the list dropped down, so the closed field must
    // come out lower.
    EXPECT_LT(combo->height(), units.ToPixelsY(100));
    EXPECT_GT(combo->maxVisibleItems(), 1);
    EXPECT_EQ(combo->insertPolicy(), QComboBox::NoInsert);

    // Controls are made in tab order: the focus chain follows the template.
    QWidget* next = Find(controls, 101)->nextInFocusChain();
    // The focus chain also holds widgets that cannot take the focus. Labels 102 and 103 stand
    // between the edit and the first radio button and are skipped here.
    while (next->focusPolicy() == Qt::NoFocus)
        next = next->nextInFocusChain();
    EXPECT_EQ(next, Find(controls, 104));
}

TEST(DialogBuilder, MnemonicLabelsLeadToTheNextControlAndNoPrefixLabelsShowTheAmpersand)
{
    QWidget dialog;
    const QList<QWidget*> controls = BuildDialogControls(&dialog, kSample, CDialogUnits(dialog.font()));
    // The "&N" in the label's text makes the next control in the template, edit 101, its buddy.
    EXPECT_EQ(qobject_cast<QLabel*>(controls[1])->buddy(), Find(controls, 101));
    auto* noPrefix = qobject_cast<QLabel*>(Find(controls, 102));
    // With CTLS_NOPREFIX the ampersand is plain text, so there is no mnemonic and no control to
    // lead to.
    EXPECT_EQ(noPrefix->buddy(), nullptr);
    EXPECT_EQ(noPrefix->text(), QStringLiteral("A & B"));
}

TEST(DialogBuilder, RadioButtonsFormAGroupUpToTheNextGroupStyle)
{
    QWidget dialog;
    const QList<QWidget*> controls = BuildDialogControls(&dialog, kSample, CDialogUnits(dialog.font()));
    auto* one = qobject_cast<QRadioButton*>(Find(controls, 104));
    auto* two = qobject_cast<QRadioButton*>(Find(controls, 105));
    auto* three = qobject_cast<QRadioButton*>(Find(controls, 106));
    one->setChecked(true);
    // 104 starts a group, 105 joins it and 106 starts another. Qt by itself treats radio buttons
    // with the same parent as one exclusive group, so checking 106 would clear 104 if the builder
    // did not separate them.
    three->setChecked(true);
    EXPECT_TRUE(one->isChecked()) << "a new group must not uncheck the first";
    two->setChecked(true);
    EXPECT_FALSE(one->isChecked());
    EXPECT_TRUE(three->isChecked());
}

TEST(DialogBuilder, NarrowLabelsGrowIntoFreeRoomButNotOverNeighbours)
{
    QWidget dialog;
    dialog.setFont(DialogFont(QStringLiteral("MS UI Gothic"), 9));
    const CDialogUnits units(dialog.font());
    // This test is about the room around the labels, so the dialog gets its template size before
    // the controls are built.
    dialog.resize(units.ToPixelsX(kSample.cx), units.ToPixelsY(kSample.cy));
    const QList<QWidget*> controls = BuildDialogControls(&dialog, kSample, units);

    // "名前(&N)" in 10 units is too narrow; it may grow up to the edit beside it.
    QWidget* label = controls[1];
    // The label starts at unit 30 and the edit at 60, so it can grow from 10 units to about 30
    // before it meets the edit.
    EXPECT_EQ(label->width(), TextWidthNeeded(label));
    EXPECT_LE(label->geometry().right(), Find(controls, 101)->geometry().left());

    // Right-aligned text grows to the left and keeps its right edge.
    QWidget* right = Find(controls, 103);
    // The place from the template, 120 to 140 units across. The right edge must stay there while
    // the left one moves.
    const QRect place = units.ToPixels(120, 20, 20, 8);
    EXPECT_EQ(right->geometry().right(), place.right());
    EXPECT_EQ(right->width(), TextWidthNeeded(right));

    // With no room left, the label stops at its neighbour.
    qobject_cast<QLabel*>(label)->setText(QStringLiteral("とても長いラベルのテキストです"));
    // Changing the text does not fit the label again by itself, so the fitting is called once more
    // with a text too long for the gap.
    FitControlToText(label);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: the label touches the
    // edit without covering it.
    EXPECT_EQ(label->geometry().right() + 1, Find(controls, 101)->geometry().left());
}

TEST(ListBox, KeepsItemsSortedWithoutRegardToCase)
{
    CListBox list(true, true);
    for (const char* name : {"b.zip", "C.zip", "a.zip", "B.lzh", "_x"})
        list.AddString(QString::fromLatin1(name));
    // The underscore sorts before the letters because case is folded to lower case; it lies
    // between "Z" and "a" in the character table and would come last if folded to upper case.
    // "B.lzh" precedes "b.zip" because l comes before z.
    EXPECT_EQ(list.GetTexts(), QStringList({"_x", "a.zip", "B.lzh", "b.zip", "C.zip"}));
}

TEST(ListBox, AddingManyAtOnceEqualsAddingOneByOneAndKeepsTheSelection)
{
    CListBox one(true, true);
    CListBox many(true, true);
    // The fixed seed gives the same names in each run, so a failure can be repeated.
    QRandomGenerator random(7);
    // Three characters from an alphabet of seven, with both cases of a, b and c, make names that
    // differ only in case likely, the hard part of keeping an order. The generator is captured by
    // reference, so each call continues the sequence.
    auto name = [&random] {
        QString text;
        for (int i = 0; i < 3; ++i)
            text += QChar(u"aAbBcC_"[random.bounded(7)]);
        return text;
    };
    QStringList first;
    for (int i = 0; i < 20; ++i)
        first.append(name());
    for (const QString& text : first)
        one.AddString(text);
    many.AddStrings(first);
    many.SetSel(3, true);
    const QString selected = many.GetText(3);

    QStringList second;
    for (int i = 0; i < 50; ++i)
        second.append(name());
    for (const QString& text : second)
        one.AddString(text);
    // The second batch is merged into a list that already has items and a selection, unlike the
    // first, which went into an empty one.
    many.AddStrings(second);

    EXPECT_EQ(many.GetTexts(), one.GetTexts());
    const QList<int> sel = many.GetSelItems();
    ASSERT_EQ(sel.size(), 1);
    // Compared by text and not by index, since the fifty new items can move the selected one to
    // another row.
    EXPECT_EQ(many.GetText(sel[0]), selected);
}

TEST(ListBox, DeletesSelectedItemsAndKeepsItsIndexCurrent)
{
    CListBox list(true, true);
    list.AddStrings({"a", "b", "c", "d", "e", "f"});
    for (int index : {0, 2, 3, 5})
        list.SetSel(index, true);
    // Rows 0, 2, 3 and 5 are a, c, d and f. The result is the number deleted, and b and e remain.
    EXPECT_EQ(list.DeleteSelectedItems(), 4);
    EXPECT_EQ(list.GetTexts(), QStringList({"b", "e"}));
    EXPECT_FALSE(list.HasSelection());
    EXPECT_FALSE(list.HasString(QStringLiteral("a")));
    EXPECT_TRUE(list.HasString(QStringLiteral("b")));
    // DeleteString() returns how many items are left: 1 after "e" is gone. Index 1 is then out of
    // range, so the same call gives -1.
    EXPECT_EQ(list.DeleteString(1), 1);
    EXPECT_EQ(list.DeleteString(1), -1);
    EXPECT_FALSE(list.HasString(QStringLiteral("e")));
}

TEST(ListBox, DuplicateTestComparesExactlyAndItemsEqualButForCaseKeepAFixedOrder)
{
    CListBox list(true, true);
    list.AddStrings({QStringLiteral("/d/casetest.txt"), QStringLiteral("/d/b.txt")});
    list.AddString(QStringLiteral("/d/CaseTest.txt"));
    EXPECT_TRUE(list.HasString(QStringLiteral("/d/CaseTest.txt")));
    EXPECT_TRUE(list.HasString(QStringLiteral("/d/casetest.txt")));
    EXPECT_FALSE(list.HasString(QStringLiteral("/D/casetest.txt")));
    // The two names that are equal but for case stand in character order, capitals first, although
    // the lower-case one was added earlier.
    EXPECT_EQ(list.GetTexts(), QStringList({"/d/b.txt", "/d/CaseTest.txt", "/d/casetest.txt"}));
}

TEST(ListBox, CaretItemHeightAndExtent)
{
    CListBox list(true, true);
    // Made narrow so that the long second item does not fit and the horizontal scroll bar has a
    // range to test.
    list.resize(100, 100);
    EXPECT_EQ(list.GetCaretIndex(), -1);
    list.AddStrings({"a", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "c"});
    list.SetCaretIndex(2, true);
    EXPECT_EQ(list.GetCaretIndex(), 2);
    EXPECT_FALSE(list.HasSelection()) << "moving the caret selects nothing";
    // -1 removes the caret again; it is also what an empty list reports.
    list.SetCaretIndex(-1, false);
    EXPECT_EQ(list.GetCaretIndex(), -1);

    const int height = list.GetItemHeight();
    list.SetItemHeight(height + 2);
    EXPECT_EQ(list.sizeHintForRow(0), height + 2);

    EXPECT_EQ(list.MaxItemTextWidth(), list.fontMetrics().horizontalAdvance(list.GetText(1)));
    list.SetHorizontalExtent(list.MaxItemTextWidth() + 5);
    // The scroll bar's range is worked out during layout, so the list must be shown and its events
    // handled before the check.
    list.show();
    QApplication::processEvents();
    // The bar covers what does not fit: an extent of 400 in a viewport of 96 pixels, for example,
    // gives a maximum of 304.
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), list.MaxItemTextWidth() + 5 - list.viewport()->width());
}

TEST(FileFilter, WindowsFiltersBecomeQtNameFilters)
{
    // A Windows filter alternates names and patterns between bars and ends with two. Semicolons
    // become spaces, and "*.*" becomes "*", because on Windows it also matches names without a
    // dot.
    EXPECT_EQ(ToNameFilters(QStringLiteral("展開可能ファイル|*.lzh;*.zip|全ファイル|*.*||")),
              QStringList({QStringLiteral("展開可能ファイル (*.lzh *.zip)"), QStringLiteral("全ファイル (*)")}));
    EXPECT_EQ(ToNameFilters(QStringLiteral("全ファイル|*.*||")), QStringList({QStringLiteral("全ファイル (*)")}));
}

TEST(MessageBox, ShowsCaptionIconAndButtonsOwnedByTheActiveWindow)
{
    struct Case
    {
        MessageBoxKind kind;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton press;
        int answer;
    };
    const Case cases[] = {
        {MSGBOX_OK, QMessageBox::Warning, QMessageBox::Ok, IDOK},
        {MSGBOX_YESNO, QMessageBox::Question, QMessageBox::Yes, IDYES},
        {MSGBOX_YESNO, QMessageBox::Question, QMessageBox::No, IDNO},
    };
    QDialog owner;
    owner.show();
    for (const Case& c : cases) {
        // The call below passes no owner, so the box has to take the active window. This is set
        // anew in each round, as the previous box had taken the activation.
        QApplication::setActiveWindow(&owner);
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* parent = nullptr;
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            // Everything is read before the click, which ends the box.
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            parent = box->parentWidget();
            box->button(c.press)->click();
            return true;
        });
        EXPECT_EQ(TessoraMessageBox(QStringLiteral("一行目\r\n二行目"), c.kind), c.answer);
        EXPECT_EQ(caption, QStringLiteral("Tessora"));
        // The CR LF of the Windows text arrives in the box as a single line feed.
        EXPECT_EQ(text, QStringLiteral("一行目\n二行目"));
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(parent, &owner);
    }
}

TEST(MessageBox, QtsOwnTextsAreJapaneseWhateverTheLocale)
{
    ASSERT_TRUE(InstallSystemTexts()) << "Qt's Japanese translation (qt6-translations-l10n) is missing";
    QString yes, no;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        // The captions are compared by their beginning further down, which leaves room for a
        // mnemonic after the word.
        yes = box->button(QMessageBox::Yes)->text();
        no = box->button(QMessageBox::No)->text();
        box->button(QMessageBox::No)->click();
        return true;
    });
    EXPECT_EQ(TessoraMessageBox(QStringLiteral("q"), MSGBOX_YESNO), IDNO);
    EXPECT_TRUE(yes.startsWith(QStringLiteral("はい"))) << yes.toStdString();
    EXPECT_TRUE(no.startsWith(QStringLiteral("いいえ"))) << no.toStdString();

    QLineEdit edit;
    // The caller owns this menu. It is declared after the edit and so destroyed before it.
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    EXPECT_TRUE(menu->actions().first()->text().startsWith(QStringLiteral("元に戻す")))
        << menu->actions().first()->text().toStdString();
}

TEST(FileDialog, TypesSizesAndDatesAreJapaneseWhateverTheLocale)
{
    ASSERT_TRUE(InstallSystemTexts()) << "Qt's Japanese translation (qt6-translations-l10n) is missing";
    CTestFolder folder;
    folder.MakeFolder(QStringLiteral("sub"));
    // 4 + 473 = 477 bytes, the size the dialog must show.
    folder.WriteFile(QStringLiteral("a.zip"), QByteArray("PK\x05\x06", 4) + QByteArray(473, '\0'));
    QMap<QString, QStringList> rows; // name: size, type, date
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        // If the view is not found, the model stays null and no rows are copied; the size check
        // after the dialog then fails instead of a null pointer being used.
        const QAbstractItemModel* model = view ? view->model() : nullptr;
        // The list fills in the background.
        WaitUntil([&] { return model && model->rowCount(view->rootIndex()) == 2 && !model->index(0, 2, view->rootIndex()).data().toString().isEmpty(); }, 10000);
        for (int row = 0; model && row < model->rowCount(view->rootIndex()); ++row) {
            const auto cell = [&](int column) { return model->index(row, column, view->rootIndex()).data().toString(); };
            // The name is the key, so the values start one column later: value(0) is the size,
            // value(1) the type and value(2) the date.
            rows.insert(cell(0), {cell(1), cell(2), cell(3)});
        }
        // Ends the dialog, without which GetOpenFileNames() would not return.
        dialog->reject();
        return true;
    });
    GetOpenFileNames(nullptr, QStringLiteral("全ファイル|*.*||"), folder / QStringLiteral("a.zip"), OFN_FILEMUSTEXIST);
    ASSERT_EQ(rows.size(), 2) << rows.keys().join(u',');
    EXPECT_EQ(rows.value(QStringLiteral("sub")).value(1), QStringLiteral("フォルダー"));
    EXPECT_EQ(rows.value(QStringLiteral("a.zip")).value(0), QStringLiteral("477 バイト"));
    EXPECT_EQ(rows.value(QStringLiteral("a.zip")).value(1), QStringLiteral("Zip アーカイブ"));
    // Dates are written the Japanese way: no English words (AM, PM, month names).
    for (const QStringList& row : std::as_const(rows)) {
        // An empty date would pass the check for Latin letters, so it is ruled out first.
        EXPECT_FALSE(row.value(2).isEmpty());
        EXPECT_FALSE(row.value(2).contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << row.value(2);
    }
}

TEST(MessageBox, TheHookReadsAndAnswersInsteadOfAWindow)
{
    CMessageLog log;
    // The queued answer serves the first box. The second finds the queue empty and still gets
    // IDOK.
    log.QueueAnswer(IDNO);
    QWidget owner;
    EXPECT_EQ(TessoraMessageBox(QStringLiteral("q"), MSGBOX_YESNO, &owner), IDNO);
    EXPECT_EQ(TessoraMessageBox(QStringLiteral("w"), MSGBOX_OK), IDOK);
    EXPECT_EQ(log.texts, QStringList({"q", "w"}));
    EXPECT_EQ(log.kinds, QList<MessageBoxKind>({MSGBOX_YESNO, MSGBOX_OK}));
    // Must hold before first() is called, which is not allowed on an empty list.
    ASSERT_EQ(log.owners.size(), 2);
    EXPECT_EQ(log.owners.first(), &owner);
}

TEST(LimitText, StopsTypingAtTheLimitButKeepsLongerTextThatWasSet)
{
    QLineEdit edit;
    LimitText(&edit, 3);
    QTest::keyClicks(&edit, QStringLiteral("abcd"));
    EXPECT_EQ(edit.text(), QStringLiteral("abc"));

    // Text set by the program may exceed the limit of 3. QLineEdit's own setMaxLength() would cut
    // it to "123".
    edit.setText(QStringLiteral("123456"));
    EXPECT_EQ(edit.text(), QStringLiteral("123456"));
    QTest::keyClick(&edit, Qt::Key_End);
    QTest::keyClick(&edit, Qt::Key_X);
    EXPECT_EQ(edit.text(), QStringLiteral("123456"));
    // Deleting still works above the limit and takes one character, leaving five; the text is not
    // cut down to three.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("12345"));
}
