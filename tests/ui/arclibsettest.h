#pragma once

#include "resources/resourceids.h"
#include "tests/support/librecords.h"
#include "tests/support/testprogramfolder.h"
#include "tests/ui/uitestsupport.h"
#include "ui/common/listbox.h"
#include "ui/libsettings/arclibsetdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The library settings dialog on a program folder of its own, shown but not run modally.
class ArcLibSetDialogTest : public ::testing::Test
{
public:
    QString RegistryPath() const { return m_program / QStringLiteral("TessoraLib.ini"); }

    CArcLibSetDialog& Open()
    {
        m_dialog = std::make_unique<CArcLibSetDialog>(nullptr);
        EXPECT_TRUE(m_dialog->Create());
        // Room on the screen for a menu beside any button, so that it opens where asked.
        m_dialog->move(0, 0);
        ShowActive(m_dialog.get());
        return *m_dialog;
    }

    CListBox* List() const { return m_dialog->GetDlgItemAs<CListBox>(IDC_LIBRARY_LIST); }
    QLineEdit* Edit(int id) const { return m_dialog->GetDlgItemAs<QLineEdit>(id); }
    QCheckBox* Check(int id) const { return m_dialog->GetDlgItemAs<QCheckBox>(id); }
    QPushButton* Button(int id) const { return m_dialog->GetDlgItemAs<QPushButton>(id); }

    // Selects a list item with a click, as the user does.
    void Select(int row)
    {
        const QRect item = List()->visualRect(List()->model()->index(row, 0));
        ASSERT_TRUE(item.isValid()) << row;
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    }

    // Replaces a field's text as the user does: focus, select all, delete, and type, the
    // way an input method hands over what was typed (Japanese included).
    void Type(int id, const QString& text)
    {
        QLineEdit* edit = Edit(id);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QApplication::sendEvent(edit, &typed);
    }

    // The record in the fields: path, extensions, prefix, extract template, archive template.
    QStringList Fields() const
    {
        return {Edit(IDC_LIB_PATH)->text(), Edit(IDC_LIB_EXT)->text(), Edit(IDC_LIB_PREFIX)->text(),
                Edit(IDC_EXTRACT_CMDLINE)->text(), Edit(IDC_ARCHIVE_CMDLINE)->text()};
    }

    CTestProgramFolder m_program;
    std::unique_ptr<CArcLibSetDialog> m_dialog;
};
