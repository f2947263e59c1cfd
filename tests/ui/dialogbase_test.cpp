/*
 * Drives CDialogBase through two small subclasses and checks that it acts like a Windows dialog:
 * how it ends, how focus and mnemonics work, and when the system menu opens. The first test runs
 * the dialog modally and therefore registers its action with WhenModal() before calling DoModal().
 * The others call Create() and ShowActive() and work on the open dialog, because focus and
 * shortcuts need an active window. CMenuDialog adds an item to the system menu and logs the
 * commands it receives, which lets a test compare their sequence.
 */
#include "resources/resourceids.h"
#include "tests/ui/uitestsupport.h"
#include "ui/common/dialogbase.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The conflict dialog's template serves as a plain dialog with OK, Cancel and mnemonics.
class CPlainDialog : public CDialogBase
{
public:
    CPlainDialog() : CDialogBase(IDD_NEWFILENAME_DIALOG, nullptr) {}
};

// Stands in for a dialog with its own system menu item. The log in commands is never cleared, so a
// test sees the whole sequence since the dialog was made.
class CMenuDialog : public CDialogBase
{
public:
    CMenuDialog() : CDialogBase(IDD_TESSORA_DIALOG, nullptr) {}
    QList<int> commands;

protected:
    bool OnInitDialog() override
    {
        // The order of the two calls is the order in the menu: the system menu test expects the
        // separator last but one and the item last.
        AppendSystemMenuSeparator();
        AppendSystemMenuItem(IDM_ABOUTBOX, QStringLiteral("バージョン情報(&A)..."));
        return true;
    }
    void OnSysCommand(int nCommand) override
    {
        // Logged before the base class acts on it, so that a command which closes the dialog is in
        // the list too.
        commands.append(nCommand);
        CDialogBase::OnSysCommand(nCommand);
    }
};

} // namespace

TEST(DialogBase, EndsWithOkOrCancelAsOnWindows)
{
    struct Case
    {
        const char* name;
        std::function<void(CDialogBase*)> act;
        int result;
    };
    const Case cases[] = {
        {"OK button", [](CDialogBase* d) { d->GetDlgItemAs<QPushButton>(IDOK)->click(); }, IDOK},
        {"Cancel button", [](CDialogBase* d) { d->GetDlgItemAs<QPushButton>(IDCANCEL)->click(); }, IDCANCEL},
        {"Escape key", [](CDialogBase* d) { QTest::keyClick(d, Qt::Key_Escape); }, IDCANCEL},
        {"close box", [](CDialogBase* d) { d->close(); }, IDCANCEL},
        {"Enter presses the default OK", [](CDialogBase* d) { QTest::keyClick(d, Qt::Key_Return); }, IDOK},
        {"Enter presses a focused push button",
         [](CDialogBase* d) {
             // Enter belongs to a focused push button before the default one, so the result is
             // IDCANCEL although OK is still the default.
             d->GetDlgItem(IDCANCEL)->setFocus();
             QTest::keyClick(d->GetDlgItem(IDCANCEL), Qt::Key_Return);
         },
         IDCANCEL},
        {"Enter presses the default set at run time",
         [](CDialogBase* d) {
             // Here the key goes to the dialog and not to a button, so the result depends on the
             // default id alone.
             d->SetDefID(IDCANCEL);
             QTest::keyClick(d, Qt::Key_Return);
         },
         IDCANCEL},
    };
    for (const Case& c : cases) {
        CPlainDialog dialog;
        // The action must be registered first, since DoModal() returns only when the dialog has
        // ended. Returning false passes over a modal widget that is not this dialog.
        WhenModal([&](QWidget* modal) {
            if (modal != &dialog)
                return false;
            c.act(&dialog);
            return true;
        });
        EXPECT_EQ(dialog.DoModal(), c.result) << c.name;
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(DialogBase, FindsControlsByIdAndMovesTheFocusLikeTab)
{
    CPlainDialog dialog;
    ASSERT_TRUE(dialog.Create());
    EXPECT_TRUE(dialog.GetDlgItemAs<QLineEdit>(IDC_NEW_NAME));
    EXPECT_EQ(dialog.GetDlgItem(4711), nullptr);
    EXPECT_EQ(dialog.GetDefID(), IDOK);

    ShowActive(&dialog);
    auto* edit = dialog.GetDlgItemAs<QLineEdit>(IDC_NEW_NAME);
    edit->setText(QStringLiteral("name.txt"));
    // The text is set beforehand so that there is something to select. Tabbing into an edit
    // selects its content, which a plain setFocus() would not do.
    dialog.GotoDlgCtl(edit);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->selectedText(), QStringLiteral("name.txt"));
}

TEST(DialogBase, MnemonicsWorkWithAltAndAloneOnButtons)
{
    CPlainDialog dialog;
    ASSERT_TRUE(dialog.Create());
    ShowActive(&dialog);
    auto* skip = dialog.GetDlgItemAs<QRadioButton>(IDC_SKIP);
    auto* rename = dialog.GetDlgItemAs<QRadioButton>(IDC_RENAME);

    // Qt clicks a button through its shortcut after a short press animation.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return skip->isChecked(); }));
    EXPECT_TRUE(skip->hasFocus());

    // A letter alone, while a button has the focus, acts as its mnemonic too.
    QTest::keyClick(skip, Qt::Key_R);
    // Checked at once, without the wait used above: the lone letter must have taken effect when
    // keyClick() returns.
    EXPECT_TRUE(rename->isChecked());
    EXPECT_TRUE(rename->hasFocus());

    // In an edit the letter is text.
    auto* edit = dialog.GetDlgItemAs<QLineEdit>(IDC_NEW_NAME);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_S);
    // S is the mnemonic of the skip button, so a rename button that is still checked shows that
    // the edit kept the key for itself.
    EXPECT_TRUE(rename->isChecked());
    EXPECT_EQ(edit->text(), QStringLiteral("s"));
    dialog.close();
}

TEST(DialogBase, LabelMnemonicsMoveTheFocusToTheirControl)
{
    CMenuDialog dialog;
    ASSERT_TRUE(dialog.Create());
    ShowActive(&dialog);
    // A label cannot take the focus itself; its mnemonic hands it to the control the label belongs
    // to, here the combo box and then the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(dialog.GetDlgItemAs<QComboBox>(IDC_DEST_COMBO)->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
    EXPECT_TRUE(dialog.GetDlgItem(IDC_SOURCE_LIST)->hasFocus());
    dialog.close();
}

TEST(DialogBase, OwnSystemMenuOpensOnFreeAreaAndAltSpaceAndSendsItsCommand)
{
    CMenuDialog dialog;
    ASSERT_TRUE(dialog.Create());
    ShowActive(&dialog);
    QMenu* menu = dialog.GetSystemMenu();
    const QList<QAction*> actions = menu->actions();
    // At least one entry must come before the added separator and item. This also keeps the index
    // size() - 2 valid.
    ASSERT_GE(actions.size(), 3);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.last()->text(), QStringLiteral("バージョン情報(&A)..."));

    // A right click on a button is the button's; on free area it opens the menu.
    QWidget* button = dialog.GetDlgItem(IDC_EXECUTE);
    // The event is sent to the dialog with a position inside the button, so the dialog has to find
    // out what lies at that point.
    QContextMenuEvent onButton(QContextMenuEvent::Mouse, button->geometry().center(),
                               dialog.mapToGlobal(button->geometry().center()));
    QApplication::sendEvent(&dialog, &onButton);
    EXPECT_FALSE(menu->isVisible());
    const QPoint free(dialog.width() - 2, dialog.height() - 2);
    QContextMenuEvent onFree(QContextMenuEvent::Mouse, free, dialog.mapToGlobal(free));
    QApplication::sendEvent(&dialog, &onFree);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::AltModifier);
    EXPECT_TRUE(menu->isVisible());
    actions.last()->trigger();
    EXPECT_EQ(dialog.commands, QList<int>({IDM_ABOUTBOX}));
    // trigger() runs an action without closing the popup, so the menu is hidden by hand.
    menu->hide();

    // The first entry closes the dialog. It passes through OnSysCommand() like the added item, so
    // SC_CLOSE follows IDM_ABOUTBOX in the log, and the result is that of Cancel.
    actions.first()->trigger();
    EXPECT_EQ(dialog.commands, QList<int>({IDM_ABOUTBOX, SC_CLOSE}));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), IDCANCEL);
}

TEST(DialogBase, MenuKeyAndShiftF10OpenTheSystemMenuWhereTheFocusedControlHasNoMenu)
{
    // The platform turns the Menu key into a context menu request to the control with
    // the focus; Shift+F10 reaches the dialog as a key.
    const std::function<void(QWidget*)> menuKey = [](QWidget* focus) {
        const QPoint pos = focus->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, pos, focus->mapToGlobal(pos));
        // Qt passes a context menu request that a widget ignores on to its parent, which is how
        // one sent to a list or a button reaches the dialog.
        QApplication::sendEvent(focus, &request);
    };
    const std::function<void(QWidget*)> shiftF10 = [](QWidget* focus) {
        QTest::keyClick(focus, Qt::Key_F10, Qt::ShiftModifier);
    };
    struct Case
    {
        const char* name;
        int control;
        // A reference to one of the two functions above, which must outlive the table.
        const std::function<void(QWidget*)>& press;
        bool systemMenu; // else the control's own menu
    };
    const Case cases[] = {
        {"Menu key in the list", IDC_SOURCE_LIST, menuKey, true},
        {"Menu key on a button", IDC_EXECUTE, menuKey, true},
        {"Menu key in an edit field", IDC_DEST_COMBO, menuKey, false},
        {"Shift+F10 in the list", IDC_SOURCE_LIST, shiftF10, true},
        {"Shift+F10 on a button", IDC_EXECUTE, shiftF10, true},
        {"Shift+F10 in an edit field", IDC_DEST_COMBO, shiftF10, false},
    };
    CMenuDialog dialog;
    ASSERT_TRUE(dialog.Create());
    ShowActive(&dialog);
    QMenu* menu = dialog.GetSystemMenu();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.GetDlgItem(c.control)->setFocus();
        // The key goes to the widget that really holds the focus, which need not be the control
        // looked up by its id.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        c.press(focus);
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_TRUE(qobject_cast<QMenu*>(popup));
        // An edit field opens a menu of its own, a different QMenu object, so comparing pointers
        // tells the two apart.
        EXPECT_EQ(popup == menu, c.systemMenu);
        // The cases share one dialog and one system menu; a popup left open would be found again
        // in the next round.
        popup->close();
    }
    dialog.close();
}
