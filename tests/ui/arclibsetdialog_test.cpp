/*
 * Drives the dialog that edits the library registry, TessoraLib.ini, through its widgets, then
 * compares the list, the fields and the file. The usual path writes a registry, opens the dialog,
 * types, and leaves the shown record by a selection, Add or OK. Leaving checks the fields and
 * stores them in the record; Delete skips that check. Two orders run side by side: the list is
 * sorted by display name while the records keep the file's order, and each item's data holds its
 * record's index. OK writes the records back; cancelling leaves the file alone.
 */
#include "tests/ui/arclibsettest.h"

#include "resources/stringtable.h"

#include <QDir>
#include <QFileDialog>
#include <QMenu>

namespace {

// Three records whose file order differs from their sorted display names.
CLibInfoArray ThreeRecords()
{
    // Sorted, these are Alpha (record 1), beta (record 2) and zeta (record 0), so no list position
    // equals its record index and a mix-up of the two shows. The display name comes from the file
    // name in the path, not from the prefix: "beta", not "Beta". Alpha has a compression template
    // although that operation is off.
    return {
        LibRecord(QStringLiteral("zip"), LIBOP_EXTRACT | LIBOP_ARCHIVE, QStringLiteral("/opt/z/zeta.so"), QStringLiteral("Zeta"),
                  QStringLiteral("x %1 %2"), QStringLiteral("a %1 %2")),
        LibRecord(QStringLiteral("lzh,lha"), LIBOP_EXTRACT, QStringLiteral("/opt/a/Alpha.so"), QStringLiteral("Alpha"),
                  QStringLiteral("e %1"), QStringLiteral("kept")),
        LibRecord(QStringLiteral("7z"), LIBOP_ARCHIVE, QStringLiteral("beta.so"), QStringLiteral("Beta"), QString(),
                  QStringLiteral("c %1")),
    };
}

} // namespace

TEST_F(ArcLibSetDialogTest, WithoutARegistryFileTheListIsEmptyAndAddMakesTheRecordShownAsQuestionMarks)
{
    CMessageLog log;
    Open();
    EXPECT_EQ(List()->GetCount(), 0);
    // The five texts are the path, the extensions, the prefix, the extraction template and the
    // compression template; the indexes given to Fields() in these tests follow that order.
    EXPECT_EQ(Fields(), QStringList(5, QString()));
    EXPECT_FALSE(Check(IDC_USE_EXTRACT)->isChecked());
    EXPECT_FALSE(Check(IDC_USE_ARCHIVE)->isChecked());
    for (int id : {IDC_EXTRACT_CMDLINE_LABEL, IDC_EXTRACT_CMDLINE, IDC_EXTRACT_PLACEHOLDERS, IDC_ARCHIVE_CMDLINE_LABEL,
                   IDC_ARCHIVE_CMDLINE, IDC_ARCHIVE_PLACEHOLDERS})
        EXPECT_FALSE(m_dialog->GetDlgItem(id)->isEnabled()) << id;

    // What is typed while there is no record belongs to none.
    Type(IDC_LIB_EXT, QStringLiteral("lost"));
    Button(IDC_ADD)->click();
    EXPECT_EQ(List()->GetTexts(), QStringList({QStringLiteral("???")}));
    EXPECT_EQ(List()->GetCurSel(), 0);
    EXPECT_EQ(Fields(), QStringList({QStringLiteral("???.DLL"), QString(), QString(), QString(), QString()}));

    // The placeholder path counts as filled: the extensions are the first missing field.
    Button(IDOK)->click();
    EXPECT_EQ(log.texts, QStringList({LoadResString(IDS_ENTER_EXTENSION)}));
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_TRUE(Edit(IDC_LIB_EXT)->hasFocus());
    EXPECT_TRUE(log.owners.value(0) == m_dialog.get());
}

TEST_F(ArcLibSetDialogTest, OkOnAnEmptyListSavesAnEmptyRegistry)
{
    WriteRegistry(ThreeRecords());
    Open();
    // After a deletion a neighbour is selected, so three clicks empty the list without any
    // selecting in between.
    for (int i = 0; i < 3; ++i)
        Button(IDC_DELETE)->click();
    // With no record to store it in, this text is neither checked nor saved.
    Type(IDC_LIB_PATH, QStringLiteral("/typed/into/nothing.so"));
    Button(IDOK)->click();
    EXPECT_EQ(m_dialog->result(), IDOK);
    EXPECT_EQ(ReadFileBytes(RegistryPath()), QByteArray());
}

TEST_F(ArcLibSetDialogTest, OpeningListsTheRecordsByDisplayNameAndShowsTheFirstInThatOrder)
{
    WriteRegistry(ThreeRecords());
    Open();
    // The list's order ignores case; each item keeps its record's index.
    EXPECT_EQ(List()->GetTexts(), QStringList({QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("zeta")}));
    // Position 0 shows record 1, position 1 record 2 and position 2 record 0.
    EXPECT_EQ(List()->GetItemData(0), 1);
    EXPECT_EQ(List()->GetItemData(1), 2);
    EXPECT_EQ(List()->GetItemData(2), 0);
    EXPECT_EQ(List()->GetCurSel(), 0);
    EXPECT_EQ(Fields(), QStringList({QStringLiteral("/opt/a/Alpha.so"), QStringLiteral("lzh,lha"), QStringLiteral("Alpha"),
                                     QStringLiteral("e %1"), QStringLiteral("kept")}));
    // A disabled command line keeps its text.
    EXPECT_TRUE(Check(IDC_USE_EXTRACT)->isChecked());
    EXPECT_TRUE(Edit(IDC_EXTRACT_CMDLINE)->isEnabled());
    EXPECT_FALSE(Check(IDC_USE_ARCHIVE)->isChecked());
    EXPECT_FALSE(Edit(IDC_ARCHIVE_CMDLINE)->isEnabled());
    EXPECT_FALSE(Button(IDC_ARCHIVE_PLACEHOLDERS)->isEnabled());

    // The last position is zeta, the first record of the file, which has both operations.
    Select(2);
    EXPECT_EQ(Fields().value(2), QStringLiteral("Zeta"));
    EXPECT_TRUE(Check(IDC_USE_ARCHIVE)->isChecked());
    EXPECT_TRUE(Edit(IDC_ARCHIVE_CMDLINE)->isEnabled());
}

TEST_F(ArcLibSetDialogTest, ARecordWithAMissingFieldCannotBeLeftAndItsFieldGetsTheFocus)
{
    // One way to make the shown record incomplete, with the message that must appear and the field
    // that must get the focus.
    struct Case
    {
        const char* name;
        std::function<void(ArcLibSetDialogTest&)> edit;
        int message;
        int field;
    };
    const Case cases[] = {
        {"empty path", [](ArcLibSetDialogTest& t) { t.Type(IDC_LIB_PATH, QString()); }, IDS_ENTER_LIBRARY_PATH, IDC_LIB_PATH},
        {"empty extensions", [](ArcLibSetDialogTest& t) { t.Type(IDC_LIB_EXT, QString()); }, IDS_ENTER_EXTENSION, IDC_LIB_EXT},
        {"empty prefix", [](ArcLibSetDialogTest& t) { t.Type(IDC_LIB_PREFIX, QString()); }, IDS_ENTER_PREFIX, IDC_LIB_PREFIX},
        {"extraction checked without a template",
         [](ArcLibSetDialogTest& t) { t.Type(IDC_EXTRACT_CMDLINE, QString()); }, IDS_ENTER_EXTRACT_CMDLINE, IDC_EXTRACT_CMDLINE},
        {"compression checked without a template",
         [](ArcLibSetDialogTest& t) {
             // Alpha starts with compression off, and a template counts as missing only while its
             // operation is checked. The box is therefore checked before the template is emptied.
             t.Check(IDC_USE_ARCHIVE)->click();
             t.Type(IDC_ARCHIVE_CMDLINE, QString());
         },
         IDS_ENTER_ARCHIVE_CMDLINE, IDC_ARCHIVE_CMDLINE},
    };
    WriteRegistry(ThreeRecords());
    for (const Case& c : cases) {
        // Opening reads the file again, so an edit made for one case does not reach the next. This
        // holds because the refused OK at the end of a case writes nothing.
        Open();
        c.edit(*this);
        // Taken after the edit: the refused selection must leave the incomplete text on show, not
        // bring back the record's old values.
        const QStringList shown = Fields();
        CMessageLog log;
        Select(1);
        EXPECT_EQ(log.texts, QStringList({LoadResString(c.message)})) << c.name;
        // The click on position 1 is undone, so the list and the fields still speak of the same
        // record.
        EXPECT_EQ(List()->GetCurSel(), 0) << c.name;
        EXPECT_EQ(Fields(), shown) << c.name;
        EXPECT_TRUE(Edit(c.field)->hasFocus()) << c.name;
        // OK stops at the same field.
        Button(IDOK)->click();
        // One message from the refused selection and one from the refused OK.
        EXPECT_EQ(log.texts.size(), 2) << c.name;
        EXPECT_TRUE(m_dialog->isVisible()) << c.name;
    }
    // None of the refused OKs reached the file.
    EXPECT_EQ(ReadRegistry().size(), 3);
}

TEST_F(ArcLibSetDialogTest, FieldsAreStoredAsTypedAndBlanksCountAsFilled)
{
    WriteRegistry(ThreeRecords());
    Open();
    Type(IDC_LIB_EXT, QStringLiteral(" "));
    Type(IDC_LIB_PREFIX, QStringLiteral(" Alpha "));
    CMessageLog log;
    // Leaving the record runs the check; a single blank passes, as only an empty field counts as
    // missing.
    Select(1);
    EXPECT_TRUE(log.texts.isEmpty());
    Button(IDOK)->click();
    EXPECT_EQ(m_dialog->result(), IDOK);
    const CLibInfoArray saved = ReadRegistry();
    ASSERT_EQ(saved.size(), 3);
    // Alpha is record 1 in the file, though it is first in the list. The blanks must survive both
    // the writing and the reading.
    EXPECT_EQ(saved[1].m_strExt, QStringLiteral(" "));
    EXPECT_EQ(saved[1].m_strPrefix, QStringLiteral(" Alpha "));
}

TEST_F(ArcLibSetDialogTest, AnUncheckedOperationKeepsItsTemplateInTheRecordAndTheFile)
{
    WriteRegistry(ThreeRecords());
    Open();
    // Extraction is Alpha's only operation, so its record ends with operation 0.
    Check(IDC_USE_EXTRACT)->click();
    EXPECT_FALSE(Edit(IDC_EXTRACT_CMDLINE)->isEnabled());
    EXPECT_FALSE(m_dialog->GetDlgItem(IDC_EXTRACT_CMDLINE_LABEL)->isEnabled());
    EXPECT_EQ(Edit(IDC_EXTRACT_CMDLINE)->text(), QStringLiteral("e %1"));

    // Going away and back makes the dialog store the record and fill the fields from it again.
    // Without that, the checks below would see only what the widgets still held.
    Select(1);
    Select(0);
    EXPECT_FALSE(Check(IDC_USE_EXTRACT)->isChecked());
    EXPECT_EQ(Edit(IDC_EXTRACT_CMDLINE)->text(), QStringLiteral("e %1"));
    Button(IDOK)->click();
    const CLibInfoArray saved = ReadRegistry();
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[1].m_nOperation, 0);
    // The file keeps the template even though no operation uses it.
    EXPECT_EQ(saved[1].m_strExtractCmdLine, QStringLiteral("e %1"));

    // Checking it again later brings the old template back.
    Open();
    Check(IDC_USE_EXTRACT)->click();
    EXPECT_TRUE(Edit(IDC_EXTRACT_CMDLINE)->isEnabled());
    EXPECT_EQ(Edit(IDC_EXTRACT_CMDLINE)->text(), QStringLiteral("e %1"));
}

TEST_F(ArcLibSetDialogTest, ANewPathMovesTheItemToItsSortedPlaceAndTheNewSelectionStays)
{
    WriteRegistry(ThreeRecords());
    Open();
    Type(IDC_LIB_PATH, QStringLiteral("/opt/y/Yankee.so"));
    // The item follows only when its record is left.
    EXPECT_EQ(List()->GetText(0), QStringLiteral("Alpha"));
    // The click means beta, at position 1 of Alpha, beta, zeta. Leaving the first record renames
    // it to Yankee, which sorts between beta and zeta, so beta slides up to position 0. The
    // selection has to follow beta; staying at 1 would select Yankee, the record just left.
    Select(1);
    EXPECT_EQ(List()->GetTexts(), QStringList({QStringLiteral("beta"), QStringLiteral("Yankee"), QStringLiteral("zeta")}));
    EXPECT_EQ(List()->GetCurSel(), 0);
    EXPECT_EQ(Fields().value(0), QStringLiteral("beta.so"));

    Select(1);
    EXPECT_EQ(Fields().value(0), QStringLiteral("/opt/y/Yankee.so"));
    Button(IDOK)->click();
    // The file keeps the record order.
    const CLibInfoArray saved = ReadRegistry();
    ASSERT_EQ(saved.size(), 3);
    // Only the list was sorted anew: the renamed record is still record 1, and its other fields
    // are untouched.
    EXPECT_EQ(saved[1].m_strPath, QStringLiteral("/opt/y/Yankee.so"));
    EXPECT_EQ(saved[1].m_strPrefix, QStringLiteral("Alpha"));
}

TEST_F(ArcLibSetDialogTest, AddCommitsTheShownRecordAndAppendsTheNewOneToTheFile)
{
    WriteRegistry(ThreeRecords());
    Open();
    Select(2);
    Type(IDC_LIB_PATH, QStringLiteral("/opt/z/Aardvark.so"));
    // Add leaves zeta first, which stores the new path and renames its item, and only then makes
    // the new record.
    Button(IDC_ADD)->click();
    // The left record moved to the top; the new one sorts between.
    EXPECT_EQ(List()->GetTexts(), QStringList({QStringLiteral("???"), QStringLiteral("Aardvark"), QStringLiteral("Alpha"),
                                               QStringLiteral("beta")}));
    // The new record is selected at once, so the typing below goes into it.
    EXPECT_EQ(List()->GetCurSel(), 0);
    Type(IDC_LIB_PATH, QStringLiteral("/opt/n/new.so"));
    Type(IDC_LIB_EXT, QStringLiteral("new"));
    Type(IDC_LIB_PREFIX, QStringLiteral("New"));
    Button(IDOK)->click();
    EXPECT_EQ(m_dialog->result(), IDOK);
    const CLibInfoArray saved = ReadRegistry();
    ASSERT_EQ(saved.size(), 4);
    EXPECT_EQ(saved[0].m_strPath, QStringLiteral("/opt/z/Aardvark.so"));
    // The new record comes last in the file although its item stood first in the list. With
    // neither operation checked, OK asks for no template.
    ExpectSameRecord(saved[3], LibRecord(QStringLiteral("new"), 0, QStringLiteral("/opt/n/new.so"), QStringLiteral("New")));

    // A record that cannot be left stops Add.
    Open();
    Type(IDC_LIB_PREFIX, QString());
    CMessageLog log;
    Button(IDC_ADD)->click();
    EXPECT_EQ(log.texts, QStringList({LoadResString(IDS_ENTER_PREFIX)}));
    // The check comes before the new record is made, so the refused Add leaves the four records as
    // they were.
    EXPECT_EQ(List()->GetCount(), 4);
}

TEST_F(ArcLibSetDialogTest, DeleteSelectsTheNextItemOrTheOneAboveAndNeverAsks)
{
    WriteRegistry(ThreeRecords());
    Open();
    CMessageLog log;
    // The top item, with a field that would fail: it goes without a word, and the next
    // item takes its place.
    Type(IDC_LIB_PATH, QString());
    // Leaving this record by a selection, Add or OK would be refused because of the empty path.
    // Delete does not check what it is about to throw away.
    Button(IDC_DELETE)->click();
    EXPECT_EQ(List()->GetTexts(), QStringList({QStringLiteral("beta"), QStringLiteral("zeta")}));
    EXPECT_EQ(List()->GetCurSel(), 0);
    EXPECT_EQ(Fields().value(0), QStringLiteral("beta.so"));
    // The records behind were renumbered: editing and saving reach the right ones.
    Type(IDC_LIB_EXT, QStringLiteral("7z,tar"));
    // This selection also stores the extensions typed above in beta's record, whose index went
    // down from 2 to 1 when Alpha was deleted.
    Select(1);
    EXPECT_EQ(Fields().value(0), QStringLiteral("/opt/z/zeta.so"));

    // The bottom item: the one above takes its place.
    Button(IDC_DELETE)->click();
    EXPECT_EQ(List()->GetTexts(), QStringList({QStringLiteral("beta")}));
    EXPECT_EQ(List()->GetCurSel(), 0);
    // The extensions typed before the second deletion were stored in beta's record, not in a
    // neighbour's.
    EXPECT_EQ(Fields().value(1), QStringLiteral("7z,tar"));

    // The only item: nothing is left to show.
    Button(IDC_DELETE)->click();
    EXPECT_EQ(List()->GetCount(), 0);
    EXPECT_EQ(Fields(), QStringList(5, QString()));
    EXPECT_FALSE(Check(IDC_USE_ARCHIVE)->isChecked());
    // Delete on an empty list does nothing and shows no message.
    Button(IDC_DELETE)->click();
    EXPECT_EQ(List()->GetCount(), 0);
    EXPECT_TRUE(log.texts.isEmpty());
}

TEST_F(ArcLibSetDialogTest, DeletingRenumbersTheRecordsBehindTheDeletedOne)
{
    WriteRegistry(ThreeRecords());
    Open();
    // Alpha is record 1 of 0..2: zeta keeps 0, beta becomes 1.
    Button(IDC_DELETE)->click();
    // Beta's item held 2 before. Left unchanged, that index would point behind the two records
    // that remain, and the edit below would miss its record.
    EXPECT_EQ(List()->GetItemData(0), 1);
    EXPECT_EQ(List()->GetItemData(1), 0);
    Type(IDC_LIB_EXT, QStringLiteral("7z,tar"));
    Button(IDOK)->click();
    const CLibInfoArray saved = ReadRegistry();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].m_strPath, QStringLiteral("/opt/z/zeta.so"));
    EXPECT_EQ(saved[1].m_strPath, QStringLiteral("beta.so"));
    EXPECT_EQ(saved[1].m_strExt, QStringLiteral("7z,tar"));
}

TEST_F(ArcLibSetDialogTest, RecordsWhoseNamesDifferOnlyInCaseStayInTheListButShareASection)
{
    WriteRegistry({LibRecord(QStringLiteral("zip"), 0, QStringLiteral("/a/Sample.so"), QStringLiteral("First")),
                   LibRecord(QStringLiteral("7z"), 0, QStringLiteral("/b/Other.so"), QStringLiteral("Other"))});
    Open();
    // Other sorts before Sample, so the second record is the one shown and renamed.
    EXPECT_EQ(List()->GetText(0), QStringLiteral("Other"));
    Type(IDC_LIB_PATH, QStringLiteral("/b/SAMPLE.so"));
    Select(1);
    // The names are equal when case is ignored, so the test asks only that both are present and
    // not which comes first.
    EXPECT_EQ(List()->GetCount(), 2);
    EXPECT_TRUE(List()->GetTexts().contains(QStringLiteral("SAMPLE")));
    EXPECT_TRUE(List()->GetTexts().contains(QStringLiteral("Sample")));
    Button(IDOK)->click();
    // One section, at the first record's place, with the second record's values.
    const CLibInfoArray saved = ReadRegistry();
    // A record's section is named after its display name, and section names ignore case. The
    // second record thus writes its values over the first one's.
    ASSERT_EQ(saved.size(), 1);
    ExpectSameRecord(saved[0], LibRecord(QStringLiteral("7z"), 0, QStringLiteral("/b/SAMPLE.so"), QStringLiteral("Other")));
}

TEST_F(ArcLibSetDialogTest, CancelEscapeAndTheCloseBoxWriteNothing)
{
    WriteRegistry(ThreeRecords());
    // Compared byte by byte, so that even a rewrite with the same records in another form would be
    // noticed.
    const QByteArray before = ReadFileBytes(RegistryPath());
    const std::function<void(CArcLibSetDialog&)> ways[] = {
        [this](CArcLibSetDialog&) { Button(IDCANCEL)->click(); },
        [this](CArcLibSetDialog&) { QTest::keyClick(List(), Qt::Key_Escape); },
        [](CArcLibSetDialog& dialog) { dialog.close(); },
    };
    CMessageLog log;
    for (const auto& cancel : ways) {
        CArcLibSetDialog& dialog = Open();
        Type(IDC_LIB_EXT, QStringLiteral("changed"));
        // Add first stores "changed" in Alpha's record, then puts the new record at the top and
        // selects it.
        Button(IDC_ADD)->click();
        // Takes the new record away again. It has no extensions yet, so the selection that follows
        // would be refused while it was shown.
        Button(IDC_DELETE)->click();
        Select(1);
        // Beta goes as well: by now the dialog's records differ from the file in a changed field
        // and a missing record, which a save by mistake would reveal.
        Button(IDC_DELETE)->click();
        cancel(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), IDCANCEL);
        EXPECT_EQ(ReadFileBytes(RegistryPath()), before);
    }
    EXPECT_TRUE(log.texts.isEmpty());
}

TEST_F(ArcLibSetDialogTest, AFailedSaveShowsItsErrorAndThenMessage3015AndStillEndsWithOk)
{
    // The dialog opens before the folder is made, so the failure comes from saving and not from
    // loading.
    Open();
    // A folder where the file should go cannot be written over, not even by root.
    QDir().mkdir(RegistryPath());
    CMessageLog log;
    // The list is empty, so no field check stands between OK and the save.
    Button(IDOK)->click();
    ASSERT_EQ(log.texts.size(), 2);
    // The first message names the file that could not be written; the general one follows it.
    EXPECT_TRUE(log.texts[0].contains(QStringLiteral("TessoraLib.ini"))) << log.texts[0];
    EXPECT_EQ(log.texts[1], LoadResString(IDS_SETTING_SAVE_FAILED));
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->result(), IDOK);
}

TEST_F(ArcLibSetDialogTest, AnUnreadableRegistryClosesTheDialogAtOnceAsCancelled)
{
    // The first section is well formed and the last line lacks its closing bracket. One bad line
    // makes the whole file count as unreadable, so the dialog does not open with just the good
    // record.
    const QByteArray broken = "[Sample]\r\nExt=zip\r\n[broken\r\n";
    m_program.WriteFile(QStringLiteral("TessoraLib.ini"), broken);
    CMessageLog log;
    CArcLibSetDialog dialog(nullptr);
    // No button is pressed here: DoModal has to come back by itself, after one message.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(log.texts.size(), 1);
    EXPECT_TRUE(log.texts[0].contains(QStringLiteral("TessoraLib.ini"))) << log.texts[0];
    // The refused file stays as it is, so its owner can still repair it.
    EXPECT_EQ(ReadFileBytes(RegistryPath()), broken);
}

TEST_F(ArcLibSetDialogTest, ALibraryPathWithJapaneseCharactersIsSavedAndReadBack)
{
    // The characters stand in the folders and in the file name, so both the saved path and the
    // display name taken from it are put to the test.
    const QString path = QStringLiteral("/home/利用者/アーカイバ/書庫ライブラリ.so");
    CMessageLog log;
    Open();
    Button(IDC_ADD)->click();
    Type(IDC_LIB_PATH, path);
    Type(IDC_LIB_EXT, QStringLiteral("zip"));
    Type(IDC_LIB_PREFIX, QStringLiteral("Arc"));
    Button(IDOK)->click();
    EXPECT_TRUE(log.texts.isEmpty()) << log.texts.join(u'\n').toStdString();

    // A second opening reads the file, so these texts have made the full trip through it.
    Open();
    EXPECT_EQ(List()->GetTexts(), QStringList({QStringLiteral("書庫ライブラリ")}));
    EXPECT_EQ(Fields().value(0), path);
}

TEST_F(ArcLibSetDialogTest, BrowseOffersSharedLibrariesAndPutsTheChosenPathIntoThePathField)
{
    WriteRegistry(ThreeRecords());
    CTestFolder files;
    // The content is no library: browsing takes over a path and does not load the file.
    const QString library = files.WriteFile(QStringLiteral("libchosen.so"), "not loaded here");
    Open();
    // This file does not exist. Only its folder matters, as the place where the file dialog is to
    // start.
    Type(IDC_LIB_PATH, files / QStringLiteral("libstart.so"));
    QStringList filters;
    QString suffix;
    QString directory;
    // Set up before the click, because the click does not return until the file dialog has ended.
    // What the dialog offers is copied out, since it can no longer be asked afterwards.
    WhenModal([&](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        if (!fileDialog)
            return false;
        filters = fileDialog->nameFilters();
        suffix = fileDialog->defaultSuffix();
        // absolutePath has no slash at its end, while the folder's Path() has one.
        directory = fileDialog->directory().absolutePath() + u'/';
        EXPECT_EQ(fileDialog->fileMode(), QFileDialog::ExistingFile);
        // Typed without its extension: the default one is added.
        fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("libchosen"));
        // accept is protected in QFileDialog but public in QDialog. The call through the base
        // class still reaches the file dialog's own version, as the method is virtual.
        static_cast<QDialog*>(fileDialog)->accept();
        return true;
    });
    Button(IDC_BROWSE_LIBRARY)->click();
    EXPECT_EQ(filters, QStringList({QStringLiteral("DLLファイル (*.so)"), QStringLiteral("全ファイル (*)")}));
    EXPECT_EQ(suffix, QStringLiteral("so"));
    EXPECT_EQ(directory, files.Path());
    EXPECT_EQ(Edit(IDC_LIB_PATH)->text(), library);
    // The item takes its new name when the record is left, just as after typing a path.
    Select(1);
    EXPECT_TRUE(List()->GetTexts().contains(QStringLiteral("libchosen")));
}

TEST_F(ArcLibSetDialogTest, APlaceholderReplacesTheSelectionAsAnUndoableChange)
{
    WriteRegistry(ThreeRecords());
    Open();
    Select(2); // zeta: both operations, "x %1 %2" and "a %1 %2"
    QLineEdit* extract = Edit(IDC_EXTRACT_CMDLINE);
    extract->setFocus();
    // Two characters from index 2 of "x %1 %2" are the "%1".
    extract->setSelection(2, 2);

    QStringList texts;
    QPoint menuAt;
    // Has to be in place before the click, which returns only when the menu is closed.
    WhenPopup(m_dialog.get(), [&](QMenu* menu) {
        texts = MenuTexts(menu);
        menuAt = menu->pos();
        EXPECT_EQ(MenuCommands(menu), QList<int>({ID_EXTRACT_ARCHIVE_PATH, ID_EXTRACT_FOLDER, ID_EXTRACT_FILES}));
        ChooseMenuCommand(menu, ID_EXTRACT_FILES);
        return true;
    });
    // The click takes the focus from the edit, which still replaces what was selected.
    QPushButton* button = Button(IDC_EXTRACT_PLACEHOLDERS);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(texts, QStringList({QStringLiteral("展開される書庫ファイルのパス [%1]"), QStringLiteral("展開先のディレクトリ(末尾は/) [%2]"),
                                  QStringLiteral("展開されるファイル(*.*) [%3]")}));
    // The menu opens at the button's upper right corner.
    EXPECT_EQ(menuAt, button->mapToGlobal(QPoint(button->width(), 0)));
    EXPECT_EQ(extract->text(), QStringLiteral("x %3 %2"));
    // One undo brings the old text back whole. Setting the text anew would have cleared the edit's
    // undo history.
    extract->undo();
    EXPECT_EQ(extract->text(), QStringLiteral("x %1 %2"));

    // Without a selection it goes in at the caret; the right button chooses too.
    QLineEdit* archive = Edit(IDC_ARCHIVE_CMDLINE);
    archive->setFocus();
    // The caret stands right behind the "a", so "a %1 %2" becomes "a%2 %1 %2" with no blank added.
    archive->setCursorPosition(1);
    WhenPopup(m_dialog.get(), [&](QMenu* menu) {
        texts = MenuTexts(menu);
        ChooseMenuCommand(menu, ID_ARCHIVE_FOLDER, Qt::RightButton);
        return true;
    });
    QTest::mouseClick(Button(IDC_ARCHIVE_PLACEHOLDERS), Qt::LeftButton);
    EXPECT_EQ(texts, QStringList({QStringLiteral("圧縮先の書庫ファイルのパス [%1]"), QStringLiteral("圧縮元のディレクトリ(末尾は/) [%2]"),
                                  QStringLiteral("圧縮されるファイル(*.*) [%3]")}));
    EXPECT_EQ(archive->text(), QStringLiteral("a%2 %1 %2"));

    // A dismissed menu changes nothing.
    WhenPopup(m_dialog.get(), [](QMenu* menu) {
        QTest::keyClick(menu, Qt::Key_Escape);
        return true;
    });
    QTest::mouseClick(Button(IDC_ARCHIVE_PLACEHOLDERS), Qt::LeftButton);
    EXPECT_EQ(archive->text(), QStringLiteral("a%2 %1 %2"));
    Button(IDOK)->click();
    // Zeta is the last item in the list but record 0 in the file.
    EXPECT_EQ(ReadRegistry().value(0).m_strArchiveCmdLine, QStringLiteral("a%2 %1 %2"));
}
