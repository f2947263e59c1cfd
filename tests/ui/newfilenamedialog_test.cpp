/*
 * Plays a user answering the name conflict dialog and checks what it then reports through
 * result(), Decision() and FileName(). The fixture opens the dialog on a folder that really holds
 * readme.txt, so the check for taken names works against real files. A dialog that has closed is
 * not used again: tests that need several answers call SetUp by hand for a new one. Message boxes
 * are checked through a CMessageLog made before the clicks that raise them.
 */
#include "engine/repackjob.h"
#include "resources/resourceids.h"
#include "tests/support/tempfolder.h"
#include "tests/ui/uitestsupport.h"
#include "engine/workfolder.h"
#include "ui/dialogs/newfilenamedialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class NewFileNameDialogTest : public ::testing::Test
{
protected:
    // Also called from test bodies to start over. The file is written again and the assignment to
    // m_dialog destroys the dialog before it, so pointers to the old dialog's controls must not be
    // kept across a call.
    void SetUp() override
    {
        m_folder.WriteFile(QStringLiteral("readme.txt"), "old");
        m_dialog = std::make_unique<CNewFileNameDialog>(TakenIn(m_folder.Path()), QStringLiteral("readme.txt"), nullptr);
        ASSERT_TRUE(m_dialog->Create());
        m_dialog->show();
        QApplication::setActiveWindow(m_dialog.get());
    }

    QRadioButton* Radio(int id) const { return m_dialog->GetDlgItemAs<QRadioButton>(id); }
    QLineEdit* Edit() const { return m_dialog->GetDlgItemAs<QLineEdit>(IDC_NEW_NAME); }
    QPushButton* Ok() const { return m_dialog->GetDlgItemAs<QPushButton>(IDOK); }
    QPushButton* Cancel() const { return m_dialog->GetDlgItemAs<QPushButton>(IDCANCEL); }

    // Rename has to be chosen first, because the edit is disabled under the other choices. The old
    // text is removed with a key press and the name typed key by key, as a user would do it; an
    // empty name sends no further keys and leaves the edit empty.
    void TypeNewName(const QString& name)
    {
        Radio(IDC_RENAME)->click();
        Edit()->setFocus();
        Edit()->selectAll();
        QTest::keyClick(Edit(), Qt::Key_Delete);
        QTest::keyClicks(Edit(), name);
    }

    // Declared before the dialog and therefore destroyed after it, so the folder the dialog was
    // opened on outlasts it.
    CTestFolder m_folder;
    std::unique_ptr<CNewFileNameDialog> m_dialog;
};

} // namespace

TEST_F(NewFileNameDialogTest, StartsWithOverwriteAndTheNameToRenameFrom)
{
    EXPECT_EQ(m_dialog->GetDlgItemAs<QLabel>(IDC_CONFLICT_MESSAGE)->text(),
              QStringLiteral("readme.txt はすでに存在しています。"));
    EXPECT_TRUE(Radio(IDC_OVERWRITE)->isChecked());
    EXPECT_FALSE(Edit()->isEnabled());
    EXPECT_EQ(Edit()->text(), QStringLiteral("readme.txt"));
    EXPECT_TRUE(Ok()->isEnabled());
    EXPECT_EQ(m_dialog->GetDefID(), IDOK);
    EXPECT_TRUE(Radio(IDC_OVERWRITE)->hasFocus());
}

TEST_F(NewFileNameDialogTest, AnEmptyNewNameDisablesOkAndMakesCancelTheDefault)
{
    TypeNewName(QString());
    EXPECT_TRUE(Edit()->isEnabled());
    EXPECT_FALSE(Ok()->isEnabled());
    EXPECT_EQ(m_dialog->GetDefID(), IDCANCEL);
    EXPECT_TRUE(Cancel()->isDefault());

    // One character is enough to turn OK back on and make it the default, and removing it turns OK
    // off again: the state follows each edit, not just the first.
    QTest::keyClick(Edit(), Qt::Key_A);
    EXPECT_TRUE(Ok()->isEnabled());
    EXPECT_EQ(m_dialog->GetDefID(), IDOK);
    QTest::keyClick(Edit(), Qt::Key_Backspace);
    EXPECT_FALSE(Ok()->isEnabled());

    // Leaving rename enables OK again; the disabled edit keeps its text.
    QTest::keyClicks(Edit(), QStringLiteral("kept"));
    Radio(IDC_SKIP)->click();
    EXPECT_FALSE(Edit()->isEnabled());
    EXPECT_EQ(Edit()->text(), QStringLiteral("kept"));
    // With "kept" in the edit OK was already enabled, so the step above shows only that the text
    // survives. Here the edit is empty and OK disabled, so changing the choice has to bring back
    // both OK and its place as default.
    TypeNewName(QString());
    Radio(IDC_OVERWRITE)->click();
    EXPECT_TRUE(Ok()->isEnabled());
    EXPECT_EQ(m_dialog->GetDefID(), IDOK);
}

TEST_F(NewFileNameDialogTest, EnterWithAnEmptyNewNameCancels)
{
    TypeNewName(QString());
    // Return goes to the default button, which is Cancel while the new name is empty.
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->result(), IDCANCEL);
}

TEST_F(NewFileNameDialogTest, OkReturnsTheChosenDecision)
{
    struct Case
    {
        int radio;
        int decision;
    };
    // Each round needs its own dialog, since OK closes it. The first SetUp replaces the untouched
    // one the fixture made.
    for (const Case& c : {Case{IDC_OVERWRITE, CONFLICT_OVERWRITE}, Case{IDC_SKIP, CONFLICT_SKIP}}) {
        SetUp();
        Radio(c.radio)->click();
        Ok()->click();
        EXPECT_EQ(m_dialog->result(), IDOK);
        EXPECT_EQ(m_dialog->Decision(), c.decision);
    }

    SetUp();
    // Spaces at both ends and mixed case would show up any trimming or case folding of the name.
    TypeNewName(QStringLiteral(" New Name.TXT "));
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_EQ(m_dialog->result(), IDOK);
    EXPECT_EQ(m_dialog->Decision(), CONFLICT_RENAME);
    EXPECT_EQ(m_dialog->FileName(), QStringLiteral(" New Name.TXT ")) << "the name is taken as typed";
}

TEST_F(NewFileNameDialogTest, ATakenNewNameIsRefusedAndTheDialogStaysOpen)
{
    // A folder takes a name just as a file does, so both kinds are tried.
    m_folder.MakeFolder(QStringLiteral("taken"));
    CMessageLog log;
    for (const QString& name : {QStringLiteral("readme.txt"), QStringLiteral("taken")}) {
        TypeNewName(name);
        Ok()->click();
        EXPECT_TRUE(m_dialog->isVisible()) << name.toStdString();
    }
    // Comparing whole lists also fixes the number and order of the messages: one for each refused
    // name, and none for the typing in between.
    EXPECT_EQ(log.texts, QStringList({QStringLiteral("readme.txt はすでに存在しています。"),
                                      QStringLiteral("taken はすでに存在しています。")}));
    EXPECT_EQ(log.kinds, QList<MessageBoxKind>({MSGBOX_OK, MSGBOX_OK}));
    EXPECT_EQ(log.owners, QList<QWidget*>(2, m_dialog.get()));

    // Overwrite after a refused rename: the caller overwrites its own target.
    Radio(IDC_OVERWRITE)->click();
    Ok()->click();
    EXPECT_EQ(m_dialog->result(), IDOK);
    EXPECT_EQ(m_dialog->Decision(), CONFLICT_OVERWRITE);
}

TEST_F(NewFileNameDialogTest, ANewNameThatIsNoFileNameIsRefusedAndTheDialogStaysOpen)
{
    // Joined to the work folder, each of these would name a place elsewhere or the folder
    // itself; "sub/x" would lead into a folder an archive left there.
    m_folder.MakeFolder(QStringLiteral("sub"));
    CMessageLog log;
    // Covers the folder itself, its parent, a step upwards, a step into an existing subfolder, an
    // absolute path and a trailing slash.
    const QStringList names = {QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../escape.txt"),
                               QStringLiteral("sub/x.txt"), QStringLiteral("/tmp/x.txt"), QStringLiteral("x/")};
    for (const QString& name : names) {
        TypeNewName(name);
        Ok()->click();
        EXPECT_TRUE(m_dialog->isVisible()) << name.toStdString();
    }
    // Has to hold before the loop, which reads log.texts by the index of the name and would run
    // past the end if a message were absent.
    ASSERT_EQ(log.texts.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_TRUE(log.texts[i].startsWith(names[i] + QStringLiteral(" はファイル名として使用できません。")))
            << log.texts[i].toStdString();
    EXPECT_EQ(log.owners, QList<QWidget*>(names.size(), m_dialog.get()));

    // A dot inside a name is no path step.
    TypeNewName(QStringLiteral("..hidden.txt"));
    Ok()->click();
    EXPECT_EQ(m_dialog->result(), IDOK);
    EXPECT_EQ(m_dialog->FileName(), QStringLiteral("..hidden.txt"));
}

TEST_F(NewFileNameDialogTest, TheNewNameTakesAtMost256Characters)
{
    // Of 300 typed characters 256 remain. They are all the same letter, so this checks the length
    // and not which ones were dropped.
    TypeNewName(QString(300, u'n'));
    EXPECT_EQ(Edit()->text().size(), 256);
}

TEST_F(NewFileNameDialogTest, EscapeCloseBoxAndCancelAllCancel)
{
    // Sent to the dialog and not to the edit. Each of the three ways closes the dialog, hence a
    // new one before the next.
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(m_dialog->result(), IDCANCEL);
    SetUp();
    m_dialog->close();
    EXPECT_EQ(m_dialog->result(), IDCANCEL);
    SetUp();
    Cancel()->click();
    EXPECT_EQ(m_dialog->result(), IDCANCEL);
}
