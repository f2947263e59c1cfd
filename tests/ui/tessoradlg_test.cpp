/*
 * Drives the main window as a user would, with clicks, keys, drops and the modal dialogs it opens,
 * and checks the source list, the destination field, the jobs and the two settings files. The
 * fixture supplies a program folder and a files folder; settings written before Open are what the
 * window starts from. A dialog that blocks its caller is answered by a WhenModal handler, which
 * has to be installed before the click that opens it, and a CMessageLog has to exist before the
 * message it is to record. The TessoraProgram tests start the built program as a process instead.
 */
#include "archivers/arclib.h"
#include "archivers/registryfile.h"
#include "engine/curdirguard.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "resources/resourceids.h"
#include "resources/stringtable.h"
#include "settings/statefile.h"
#include "tests/support/libraryfiles.h"
#include "tests/support/librecords.h"
#include "tests/support/terminationsignals.h"
#include "tests/support/testprogramfolder.h"
#include "tests/ui/uitestsupport.h"
#include "ui/common/listbox.h"
#include "ui/common/windowrect.h"
#include "ui/dialogs/aboutdlg.h"
#include "ui/dialogs/newfilenamedialog.h"
#include "ui/libsettings/arclibsetdialog.h"
#include "ui/main/tessoradlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>

namespace {

const QString kLibrary = QStringLiteral(TSARC_LIBRARY);

// The record serves both directions, extracting and archiving. Tests that need one direction,
// another library or another prefix overwrite those fields afterwards.
CLibInfo TsArcRecord(const QString& extensions)
{
    return LibRecord(extensions, LIBOP_EXTRACT | LIBOP_ARCHIVE, kLibrary, QStringLiteral("TsArc"),
                     QStringLiteral("x %1 %2 %3"), QStringLiteral("a %1 %2 %3"));
}

// Runs one command of the real archiver library; true on success.
bool RunTsArc(const QString& commandLine)
{
    // The registry is local, so the library bound here has nothing to do with the records a dialog
    // holds. ClearLibraries releases it before the array goes out of scope.
    CLibInfoArray registry{TsArcRecord(QStringLiteral("zip"))};
    CLibInfo* info = BindLibrary(registry, 0, FailingHost());
    char output[ARCHIVER_OUTPUT_SIZE] = {};
    // The result is worked out before ClearLibraries, since it needs the bound library. A library
    // that did not bind counts as a failure without a call, and so does a result of 0x8000 or
    // more: 0 passes, 0x8000 does not.
    const bool ok = info->m_pArcLib && info->m_pArcLib->Command(commandLine, output) < 0x8000;
    ClearLibraries(registry);
    return ok;
}

// Types into the file dialog's name field, as a user choosing files would, and confirms.
void TypeAndAccept(QFileDialog* fileDialog, const QString& names)
{
    // The object name belongs to the name field inside Qt's own file dialog. A native dialog of
    // the platform would have no such child.
    auto* nameEdit = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(nameEdit);
    nameEdit->setText(names);
    // QFileDialog declares accept as protected, while it is public in QDialog. The call is
    // virtual, so it still runs QFileDialog's version, which resolves and checks the typed names.
    static_cast<QDialog*>(fileDialog)->accept();
}

// The quotes keep a path with blanks together as one argument of a command line. Nothing is
// escaped, so the path must not contain a quote itself.
QString Quoted(const QString& path)
{
    return u'"' + path + u'"';
}

// Holds one main window at a time. The control helpers look a control up again at each call, so
// they stay right after Open has made another window. They need a dialog in m_dialog, which is
// null until a test calls Open or fills it.
class TessoraDlgTest : public ::testing::Test
{
protected:
    CTessoraDlg& Open()
    {
        // A second Open plays a restart: the assignment destroys the previous window, and Create
        // runs on the new one after that.
        m_dialog = std::make_unique<CTessoraDlg>();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this method
        // returns a reference.
        EXPECT_TRUE(m_dialog->Create());
        ShowActive(m_dialog.get());
        return *m_dialog;
    }

    CListBox* List() const { return m_dialog->GetDlgItemAs<CListBox>(IDC_SOURCE_LIST); }
    QComboBox* Combo() const { return m_dialog->GetDlgItemAs<QComboBox>(IDC_DEST_COMBO); }
    QPushButton* Button(int id) const { return m_dialog->GetDlgItemAs<QPushButton>(id); }
    QString CountText() const { return m_dialog->GetDlgItemAs<QLabel>(IDC_FILE_COUNT)->text(); }

    // Files named by `names`, made in the files folder; returns their full paths.
    QStringList MakeFiles(const QStringList& names)
    {
        // The files hold their own name as content. The paths come back in the order of the names
        // given, which tests use to drop files unsorted.
        QStringList paths;
        for (const QString& name : names)
            paths.append(m_files.WriteFile(name, name.toUtf8()));
        return paths;
    }

    // Declared before m_dialog, so both folders are made earlier and destroyed later than the
    // window; it never outlives the files it works with.
    CTestProgramFolder m_program;
    CTestFolder m_files;
    std::unique_ptr<CTessoraDlg> m_dialog;
};

} // namespace

TEST_F(TessoraDlgTest, FirstStartWithoutSettingsFilesHasNothingToExecuteAndEnterCloses)
{
    // Made before Open, so that a message raised during start-up would be recorded too.
    CMessageLog log;
    CTessoraDlg& dialog = Open();
    EXPECT_TRUE(dialog.LibraryRegistry().isEmpty());
    EXPECT_TRUE(dialog.DestinationHistory().isEmpty());
    EXPECT_EQ(CountText(), QStringLiteral("0 ファイル"));
    EXPECT_FALSE(Button(IDC_EXECUTE)->isEnabled());
    EXPECT_FALSE(Button(IDC_DELETE)->isEnabled());
    EXPECT_EQ(dialog.GetDefID(), IDCANCEL);
    EXPECT_TRUE(List()->hasFocus());
    EXPECT_EQ(dialog.size(), QSize(dialog.DialogUnits().ToPixelsX(228), dialog.DialogUnits().ToPixelsY(162)));
    EXPECT_TRUE(log.texts.isEmpty());
    // Return in the list presses the default button. With nothing to execute that is Cancel, as
    // GetDefID showed above, so the window closes.
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), IDCANCEL);

    // The state file is made at shutdown: no history, the result window never opened.
    const QByteArray state = ReadFileBytes(m_program / "Tessora.ini");
    // An empty history leaves no [ToPathHistory] section behind: the file goes straight to
    // [Window] after its leading blank line.
    EXPECT_TRUE(state.startsWith("\r\n[Window]\r\nRect=")) << state.toStdString();
    EXPECT_TRUE(state.endsWith("\r\n[Output]\r\nRect=0,0,0,0\r\n")) << state.toStdString();
    EXPECT_TRUE(log.texts.isEmpty());
}

TEST_F(TessoraDlgTest, SystemMenuEndsWithTheAboutItem)
{
    QMenu* menu = Open().GetSystemMenu();
    const QList<QAction*> actions = menu->actions();
    // Fatal, because with fewer than two actions the index size() - 2 below would be negative.
    ASSERT_GE(actions.size(), 2);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.last()->text(), QStringLiteral("バージョン情報(&A)..."));
    EXPECT_EQ(actions.last()->data().toInt(), IDM_ABOUTBOX);
}

TEST_F(TessoraDlgTest, AnUnreadableRegistryClosesTheWindowAtOnceAndKeepsTheStateFile)
{
    m_program.WriteFile(QStringLiteral("TessoraLib.ini"), "[broken\r\n");
    // The text lacks the blank line that a saved file starts with, so even a rewrite with the same
    // values would fail the byte comparison at the end.
    const QByteArray state = "[ToPathHistory]\r\n0=/keep/me.zip\r\n[Window]\r\nRect=10,20,500,400\r\n";
    const QString statePath = m_program.WriteFile(QStringLiteral("Tessora.ini"), state);
    CMessageLog log;
    {
        CTessoraDlg dialog;
        // Nothing here presses a button, so the test gets past this line only because the window
        // ends itself.
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_TRUE(dialog.LibraryRegistry().isEmpty());
    }
    // Checked after the block, when the window has been destroyed, so that a message or a write
    // from its destruction would count as well.
    ASSERT_EQ(log.texts.size(), 1);
    EXPECT_TRUE(log.texts[0].contains(QStringLiteral("TessoraLib.ini"))) << log.texts[0];
    EXPECT_EQ(ReadFileBytes(statePath), state);
}

TEST_F(TessoraDlgTest, HistoryAndBothRectanglesSurviveARestart)
{
    // 25 entries, one of them a Japanese path: all of them load, in stored order.
    QStringList history = {QStringLiteral("/home/user/ダウンロード/まとめ.7z")};
    QByteArray content = "[ToPathHistory]\r\n0=/home/user/\xE3\x83\x80\xE3\x82\xA6\xE3\x83\xB3\xE3\x83\xAD"
                         "\xE3\x83\xBC\xE3\x83\x89/\xE3\x81\xBE\xE3\x81\xA8\xE3\x82\x81.7z\r\n";
    // Starts at 1 because entry 0 is the Japanese path, and ends at 24, which makes 25 entries.
    // The keys with two digits matter: sorted as text, 10 would come before 2 and the order would
    // differ from history.
    for (int i = 1; i < 25; ++i) {
        history.append(QStringLiteral("/out/%1.zip").arg(i));
        content += QByteArray::number(i) + "=/out/" + QByteArray::number(i) + ".zip\r\n";
    }
    // There is no [Window] section, so the first start has no stored place. The rectangle for the
    // result window has a negative coordinate, which has to survive as well.
    m_program.WriteFile(QStringLiteral("Tessora.ini"), content + "[Output]\r\nRect=-30,40,570,500\r\n");
    CMessageLog log;
    Open();
    EXPECT_EQ(m_dialog->DestinationHistory(), history);
    EXPECT_TRUE(Combo()->currentText().isEmpty()) << "the edit field stays empty";

    // The user moves and resizes the window, then closes the program.
    const QRect placed(130, 70, 520, 400);
    SetWindowRect(m_dialog.get(), placed);
    // A window manager may apply a move or a new size some time after the request, so the test
    // waits for the rectangle. Closing earlier could save the old one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return GetWindowRect(m_dialog.get()) == placed; }))
        << GetWindowRect(m_dialog.get());
    Button(IDCANCEL)->click();
    EXPECT_TRUE(log.texts.isEmpty()) << log.texts.join(u'\n');

    // The window starts from the file that the Cancel click above made the first one save.
    Open();
    EXPECT_EQ(m_dialog->DestinationHistory(), history);
    EXPECT_TRUE(QTest::qWaitFor([&] { return GetWindowRect(m_dialog.get()) == placed; }))
        << GetWindowRect(m_dialog.get());
    EXPECT_TRUE(log.texts.isEmpty()) << log.texts.join(u'\n');
    // The result window's rectangle went through both runs untouched.
    Button(IDCANCEL)->click();
    // The main window does not show the result window's rectangle, so the file is read back
    // directly once the second window has closed and saved.
    CAppState state;
    QString error;
    ASSERT_TRUE(ReadStateFile(state, error)) << error;
    // Fatal, because the next line dereferences rcOutput.
    ASSERT_TRUE(state.rcOutput);
    EXPECT_EQ(*state.rcOutput, (CScreenRect{-30, 40, 570, 500}));
}

TEST_F(TessoraDlgTest, AStoredRectangleLargerThanTheDesktopIsKeptToItsSize)
{
    // The numbers lie at the ends of the 32-bit range, where plain int arithmetic on a position or
    // a size can overflow.
    m_program.WriteFile(QStringLiteral("Tessora.ini"), "[Window]\r\nRect=-2147483648,-5,2147483647,2147483647\r\n");
    Open();
    // The virtual size spans all screens of the desktop together, so a window that reaches over
    // two monitors is still within the limit.
    const QSize desktop = m_dialog->screen()->virtualSize();
    EXPECT_LE(GetWindowRect(m_dialog.get()).width(), desktop.width());
    EXPECT_LE(GetWindowRect(m_dialog.get()).height(), desktop.height());
}

TEST_F(TessoraDlgTest, AMalformedStateFileIsReportedOnceAndReplacedAtShutdown)
{
    // Everything before the last line is well formed. The history entry and the rectangle would
    // show up in the window if the entries ahead of the bad line were applied.
    const QString statePath = m_program.WriteFile(QStringLiteral("Tessora.ini"),
                                                  "[ToPathHistory]\r\n0=/x/a.zip\r\n[Window]\r\nRect=1,2,300,200\r\n"
                                                  "not an entry\r\n");
    CMessageLog log;
    CTessoraDlg& dialog = Open();
    ASSERT_EQ(log.texts.size(), 1);
    EXPECT_TRUE(log.texts[0].contains(statePath)) << log.texts[0];
    EXPECT_TRUE(log.texts[0].contains(QStringLiteral("not an entry"))) << log.texts[0];
    EXPECT_EQ(log.kinds[0], MSGBOX_OK);
    EXPECT_TRUE(dialog.DestinationHistory().isEmpty()) << "nothing of a broken file is applied";
    // The template's size, not one from the stored rectangle 1,2,300,200.
    EXPECT_EQ(dialog.size(), QSize(dialog.DialogUnits().ToPixelsX(228), dialog.DialogUnits().ToPixelsY(162)));

    // Closing saves the state in place of the broken file without a second message, so the count
    // stays at 1.
    dialog.close();
    EXPECT_EQ(log.texts.size(), 1);
    // The broken file began with [ToPathHistory]. The new one begins with [Window], as the history
    // was empty at shutdown.
    EXPECT_TRUE(ReadFileBytes(statePath).startsWith("\r\n[Window]\r\n"));
    Open();
    EXPECT_EQ(log.texts.size(), 1) << "the next start reads the new file";
}

TEST_F(TessoraDlgTest, AMessageAtStartUpOpensInTheMiddleOfTheScreen)
{
    const struct
    {
        const char* name;
        const char* file;
    } cases[] = {
        {"a malformed state file", "Tessora.ini"},
        {"a malformed registry file", "TessoraLib.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_program.WriteFile(QString::fromLatin1(c.file), "not an entry\r\n");
        // Stays null if no message box turns up, which the assertion after Create detects. There
        // is no CMessageLog in this test, because it needs the real box on the screen to measure
        // it.
        QRect place;
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            // Read before the click, while the box is still open. The frame geometry includes the
            // title bar, so the middle is that of the whole box.
            place = box->frameGeometry();
            box->button(QMessageBox::Ok)->click();
            return true;
        });
        // Both files are read while the window is made, before it is shown.
        m_dialog = std::make_unique<CTessoraDlg>();
        // The box is modal, so Create comes back only after the handler has pressed OK, and place
        // is filled by then.
        m_dialog->Create();
        ASSERT_FALSE(place.isNull());
        const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
        // The Manhattan length adds the distances along both axes: 3 across and 1 down makes 4 and
        // passes, 3 and 2 does not. The margin leaves room for rounding.
        EXPECT_LE((place.center() - middle).manhattanLength(), 4) << place.center() << " on a screen whose middle is " << middle;
        m_dialog.reset();
        // Without this the broken state file of the first row would raise its own message in the
        // second row as well.
        QFile::remove(path);
    }
}

TEST_F(TessoraDlgTest, AHistoryEntryTheStateFileCannotHoldShowsTheSaveErrorAndTheProgramStillEnds)
{
    const QByteArray old = "\r\n[Window]\r\nRect=1,2,300,200\r\n";
    const QString statePath = m_program.WriteFile(QStringLiteral("Tessora.ini"), old);
    Open();
    // The control character goes in through the dialog and not through the file, so that start-up
    // succeeds and the failure falls on the save at shutdown.
    m_dialog->SetDestinationHistory({QStringLiteral("/x/a\x1A.zip")}, QString());
    CMessageLog log;
    Button(IDCANCEL)->click();
    ASSERT_EQ(log.texts.size(), 1);
    EXPECT_TRUE(log.texts[0].contains(statePath)) << log.texts[0];
    EXPECT_TRUE(log.texts[0].endsWith(QStringLiteral("(13)"))) << log.texts[0];
    // The message belongs to the main window, which therefore still exists at that moment; it
    // closes in spite of the error.
    EXPECT_EQ(log.owners[0], m_dialog.get());
    EXPECT_FALSE(m_dialog->isVisible());
    // A save that fails must leave the previous file as it was, byte for byte, and not emptied or
    // half written.
    EXPECT_EQ(ReadFileBytes(statePath), old);
}

TEST_F(TessoraDlgTest, AddOffersTheExtractFilterAndListsChosenFilesSortedWithoutDuplicates)
{
    WriteRegistry({TsArcRecord(QStringLiteral("zip,lzh"))});
    // The names b.zip and B.zip need a file system that tells case apart; otherwise the second
    // would overwrite the first.
    const QStringList files = MakeFiles({"b.zip", "a.zip", "B.zip"});
    // A FIFO: no file to re-pack, and reading one without a writer waits for ever.
    m_files.MakeFifo(QStringLiteral("pipe.zip"));
    Open();
    // Puts b.zip into the list beforehand, so that the choice in the file dialog meets a
    // duplicate.
    DropFiles(m_dialog.get(), {files[0]});

    QStringList filters;
    WhenModal([&](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        if (!fileDialog)
            return false;
        filters = fileDialog->nameFilters();
        EXPECT_EQ(fileDialog->selectedNameFilter(), filters.value(0));
        EXPECT_EQ(fileDialog->fileMode(), QFileDialog::ExistingFiles);
        fileDialog->setDirectory(m_files.Path());
        // Several files are typed as quoted names with blanks between them, the form in which Qt's
        // name field takes a multiple choice.
        TypeAndAccept(fileDialog, QStringLiteral("\"b.zip\" \"a.zip\" \"pipe.zip\" \"B.zip\""));
        return true;
    });
    Button(IDC_ADD)->click();

    // The record's "zip,lzh" arrives in Qt's form, with the patterns parted by blanks.
    // BuildFileFilter itself gives semicolons and bars, as a later test shows.
    EXPECT_EQ(filters, QStringList({QStringLiteral("展開可能ファイル (*.zip *.lzh)"), QStringLiteral("全ファイル (*)")}));
    // b.zip was listed already; B.zip is another file; a FIFO is no file to re-pack.
    EXPECT_EQ(List()->GetTexts(), QStringList({m_files / "a.zip", m_files / "B.zip", m_files / "b.zip"}));
    EXPECT_EQ(CountText(), QStringLiteral("3 ファイル"));
}

TEST_F(TessoraDlgTest, CancelledAddChangesNothing)
{
    Open();
    WhenModal([](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        if (fileDialog)
            fileDialog->reject();
        // True tells that the file dialog was met and rejected; another modal window gives false
        // and is left alone.
        return fileDialog != nullptr;
    });
    Button(IDC_ADD)->click();
    EXPECT_EQ(List()->GetCount(), 0);
}

TEST_F(TessoraDlgTest, DroppedFilesAreListedSortedAndWhatIsNoRegularFileIsSkipped)
{
    const QStringList files = MakeFiles({"b.zip", "a.zip"});
    const QString folder = m_files.MakeFolder(QStringLiteral("folder"));
    const QString fifo = m_files.MakeFifo(QStringLiteral("pipe.zip"));
    // A link is judged by its target but listed under its own path: link.zip points to a file and
    // stays, link-to-pipe.zip points to a FIFO and is skipped.
    const QString linkToFile = m_files / "link.zip";
    const QString linkToFifo = m_files / "link-to-pipe.zip";
    ASSERT_TRUE(QFile::link(files[1], linkToFile));
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    // Longer than the 259 characters a Windows drop could deliver.
    const QString longPath = m_files.WriteFile(QString(120, u'd') + u'/' + QString(120, u'e') + QStringLiteral("/long.zip"), "x");
    // The names make 120 + 1 + 120 + 9 = 250 characters, and the test folder's path has to supply
    // the rest, so the total is checked. Two folders of 120 characters stay within the usual limit
    // of 255 bytes for one name.
    ASSERT_GT(longPath.size(), 259);
    Open();

    DropFiles(m_dialog.get(), {files[0], folder, fifo, files[1], m_files / "missing.zip", linkToFifo, linkToFile, longPath});
    // The order goes by the whole path. All entries share the test folder, so the long one, which
    // continues with "d", falls between b.zip and link.zip.
    EXPECT_EQ(List()->GetTexts(), QStringList({m_files / "a.zip", m_files / "b.zip", longPath, linkToFile}));
    EXPECT_EQ(CountText(), QStringLiteral("4 ファイル"));
    EXPECT_TRUE(Button(IDC_DELETE)->isEnabled());
    // The horizontal extent is the widest item's text plus five pixels, so the long path can be
    // scrolled into view.
    EXPECT_EQ(List()->GetHorizontalExtent(), List()->MaxItemTextWidth() + 5);

    // Dropping only listed files adds nothing but still refreshes: the selection that
    // was taken away comes back on the caret item.
    List()->clearSelection();
    // Moves the caret to b.zip without selecting it, so the selection found after the drop can
    // only come from the refresh.
    List()->SetCaretIndex(1, false);
    DropFiles(m_dialog.get(), {files[0], files[1]});
    EXPECT_EQ(List()->GetCount(), 4);
    EXPECT_EQ(List()->GetSelItems(), QList<int>({1}));
}

TEST_F(TessoraDlgTest, PathsThatDifferOnlyInCaseAreDifferentSources)
{
    // One folder holds both files, so both are sources; the same path twice is one.
    const QStringList files = MakeFiles({"CaseTest.txt", "casetest.txt", "Ａ.zip", "ａ.zip"});
    Open();
    DropFiles(m_dialog.get(), {files[1], files[0], files[1]});
    // files[0] is listed already and is dropped again along with the new pair. The full-width
    // letters show that case is kept apart beyond ASCII too.
    DropFiles(m_dialog.get(), {files[0], files[2], files[3]});
    EXPECT_EQ(List()->GetTexts(), QStringList({files[0], files[1], files[2], files[3]}));
    EXPECT_TRUE(m_dialog->IsInSourceList(files[0]));
    // The lookup compares the exact spelling, so a third way of writing the name matches neither
    // entry.
    EXPECT_FALSE(m_dialog->IsInSourceList(m_files / "CASETEST.TXT"));
}

TEST_F(TessoraDlgTest, FilesDroppedOnAnyControlGoToTheSourceList)
{
    const QStringList files = MakeFiles({"a.txt", "b.txt", "c.txt"});
    Open();
    QLineEdit* edit = Combo()->lineEdit();
    // Set before the drops, so that a path taken as text by the edit field would change it and
    // show up at the end.
    edit->setText(QStringLiteral("/out/typed.zip"));

    // Each control passes the drop on to the dialog; none takes the path as text.
    DropFiles(edit, {files[0]});
    DropFiles(List(), {files[1]});
    DropFiles(Button(IDC_EXECUTE), {files[2]});
    EXPECT_EQ(List()->GetTexts(), files);
    EXPECT_EQ(edit->text(), QStringLiteral("/out/typed.zip"));
}

TEST_F(TessoraDlgTest, FilesNamedAtStartAreListedByTheDropsRules)
{
    // "tessora a.zip b.7z" from the files' folder, with names a drop would refuse too.
    const QStringList files = MakeFiles({"b.7z", "a.zip"});
    m_files.MakeFolder(QStringLiteral("folder"));
    Open();
    {
        // The bare names are relative to the current folder, so the files folder is made current
        // for the call, and the guard's scope ends right after it.
        CCurrentDirectoryGuard inFiles(m_files.Path());
        // "a.zip" and "./a.zip" name the same file and end up as one entry under its full path.
        // The folder, the missing file and the empty name are dropped without a message.
        m_dialog->OpenStartFiles({QStringLiteral("a.zip"), files[0], QStringLiteral("folder"),
                                  QStringLiteral("missing.zip"), QStringLiteral("./a.zip"), QString()});
    }
    EXPECT_EQ(List()->GetTexts(), QStringList({m_files / "a.zip", m_files / "b.7z"}));
    EXPECT_EQ(CountText(), QStringLiteral("2 ファイル"));
    EXPECT_TRUE(Button(IDC_DELETE)->isEnabled());
}

TEST_F(TessoraDlgTest, DeleteFollowsTheCaretRules)
{
    const QStringList files = MakeFiles({"1", "2", "3", "4", "5"});
    Open();
    DropFiles(m_dialog.get(), files);
    ASSERT_EQ(List()->GetCount(), 5);

    // Deleting the last item selects the new last one.
    List()->clearSelection();
    List()->SetCaretIndex(4, false);
    List()->SetSel(4, true);
    Button(IDC_DELETE)->click();
    EXPECT_EQ(List()->GetTexts(), QStringList({files[0], files[1], files[2], files[3]}));
    // The caret stood at 4. Four items are left, whose highest index is 3, so it moves there and
    // that item is selected.
    EXPECT_EQ(List()->GetCaretIndex(), 3);
    EXPECT_EQ(List()->GetSelItems(), QList<int>({3}));

    // Deleting above the caret keeps its index, which now names a later file.
    List()->clearSelection();
    List()->SetCaretIndex(2, false);
    List()->SetSel(0, true);
    List()->SetSel(1, true);
    List()->setFocus();
    // The key in the list has to do the same as the Delete button, which the steps before and
    // after use.
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_EQ(List()->GetTexts(), QStringList({files[2], files[3]}));
    // The caret stood at 2 and two of the four items went. Index 2 is now past the end, so it is
    // cut back to 1, which is files[3].
    EXPECT_EQ(List()->GetCaretIndex(), 1);
    EXPECT_EQ(List()->GetSelItems(), QList<int>({1}));
    EXPECT_EQ(CountText(), QStringLiteral("2 ファイル"));

    // Deleting everything from the Delete button hands its focus to Add.
    Combo()->setEditText(QStringLiteral("out.zip"));
    // Brings the button up to date after the text was set from code, since the next check needs
    // Execute to be the default.
    m_dialog->UpdateExecuteButton();
    EXPECT_EQ(m_dialog->GetDefID(), IDC_EXECUTE);
    // Item 1 is still selected from the step before, so adding item 0 makes the deletion cover the
    // whole list.
    List()->SetSel(0, true);
    Button(IDC_DELETE)->setFocus();
    Button(IDC_DELETE)->click();
    EXPECT_EQ(List()->GetCount(), 0);
    // An empty list has no caret item, which is reported as -1.
    EXPECT_EQ(List()->GetCaretIndex(), -1);
    EXPECT_EQ(CountText(), QStringLiteral("0 ファイル"));
    EXPECT_FALSE(Button(IDC_DELETE)->isEnabled());
    EXPECT_FALSE(Button(IDC_EXECUTE)->isEnabled());
    // The destination text is still there, but without sources Execute is disabled and the default
    // goes back to Cancel.
    EXPECT_EQ(m_dialog->GetDefID(), IDCANCEL);
    EXPECT_TRUE(Button(IDC_ADD)->hasFocus());
}

TEST_F(TessoraDlgTest, DeleteKeyInTheDestinationEditsTextOnly)
{
    Open();
    DropFiles(m_dialog.get(), MakeFiles({"a.txt"}));
    QLineEdit* edit = Combo()->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_Home);
    // Takes the "a" to the right of the cursor. The one listed file is selected at this time, so a
    // key that also reached the list would empty it.
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), QStringLiteral("b"));
    EXPECT_EQ(List()->GetCount(), 1);
}

TEST_F(TessoraDlgTest, ExecuteNeedsSourcesAndAnyDestinationText)
{
    Open();
    DropFiles(m_dialog.get(), MakeFiles({"a.txt"}));
    EXPECT_FALSE(Button(IDC_EXECUTE)->isEnabled()) << "no destination yet";
    EXPECT_EQ(List()->GetSelItems(), QList<int>({0})) << "a single item is always selected";

    QLineEdit* edit = Combo()->lineEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Space);
    EXPECT_TRUE(Button(IDC_EXECUTE)->isEnabled()) << "one blank is a destination";
    EXPECT_EQ(m_dialog->GetDefID(), IDC_EXECUTE);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(Button(IDC_EXECUTE)->isEnabled());
    EXPECT_EQ(m_dialog->GetDefID(), IDCANCEL);

    // Picking a history entry puts it into the field and enables Execute at once.
    m_dialog->SetDestinationHistory({QStringLiteral("/x/one.zip"), QStringLiteral("/x/two.zip")}, QString());
    // The empty second argument of SetDestinationHistory clears the edit field while the history
    // is filled, which gives the key below an empty field to start from.
    ASSERT_TRUE(edit->text().isEmpty());
    m_dialog->UpdateExecuteButton();
    // Which entry the key picks is left open; the checks ask that some entry lands in the field
    // and that the history itself stays unchanged.
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_FALSE(edit->text().isEmpty());
    EXPECT_EQ(edit->text(), Combo()->currentText());
    EXPECT_TRUE(Button(IDC_EXECUTE)->isEnabled());
    EXPECT_EQ(m_dialog->DestinationHistory(), QStringList({"/x/one.zip", "/x/two.zip"}));
}

TEST_F(TessoraDlgTest, TheDestinationFieldTakesAPathOfUpTo4095Characters)
{
    Open();
    QLineEdit* edit = Combo()->lineEdit();
    edit->setFocus();
    // One slash and 4093 letters make 4094 characters, which leaves room for exactly one more: the
    // typed "a" brings the text to 4095 and the "b" is refused.
    edit->setText(u'/' + QString(4093, u'p'));
    // Puts the cursor behind the text without selecting it; typing over a selection would replace
    // the text instead of adding to it.
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral("ab"));
    EXPECT_EQ(edit->text().size(), 4095);
    EXPECT_TRUE(edit->text().endsWith(u'a'));
}

TEST_F(TessoraDlgTest, TheDestinationIsWhatTheUserTyped)
{
    WriteRegistry({TsArcRecord(QStringLiteral("zip"))});
    CTestFolder out;
    // Both entries are near misses of what is typed below: one continues the typed start, the
    // other differs in case alone.
    const QStringList history = {out / "v.zip", out / "Out.zip"};
    struct Case
    {
        const char* name;
        QString typed;
        QString message;
    };
    const Case cases[] = {
        // Completed from the history, this would write v.zip.
        {"the start of a history entry", out / "v", QStringLiteral("圧縮先ファイルの拡張子に対する圧縮方法が分かりません。")},
        {"a history entry but for case", out / "out.zip", QStringLiteral("正常終了しました。")},
    };
    Open();
    DropFiles(m_dialog.get(), MakeFiles({"a.txt"}));
    m_dialog->SetDestinationHistory(history, QString());
    QLineEdit* edit = Combo()->lineEdit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // Typed key by key, because completion in a line edit reacts to keystrokes and setText
        // would pass it by.
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text(), c.typed);
        // In the second pass this also shows that the destination refused in the first pass was
        // not added to the history.
        EXPECT_EQ(Combo()->count(), history.size());

        CMessageLog log;
        // Enter presses Execute, which takes the text as it stands.
        QTest::keyClick(edit, Qt::Key_Return);
        // The job runs beside the window, so its closing message and the log can be read only once
        // it has ended.
        ASSERT_TRUE(WaitUntil([&] { return !m_dialog->IsJobRunning(); }));
        EXPECT_EQ(log.texts, QStringList({c.message}));
        EXPECT_EQ(m_dialog->DestinationText(), c.typed);
    }
    // One file with exactly the typed spelling: a completed "v" would have left v.zip here, and a
    // match that ignores case Out.zip.
    EXPECT_EQ(QDir(out.Path()).entryList(QDir::Files), QStringList({QStringLiteral("out.zip")}));
}

TEST_F(TessoraDlgTest, BrowseStartsFromTheDestinationAndTakesANewName)
{
    WriteRegistry({TsArcRecord(QStringLiteral("7z"))});
    Open();
    DropFiles(m_dialog.get(), MakeFiles({"a.txt"}));
    // Gives Browse a start: the file dialog has to open with this path preselected, although the
    // file does not exist.
    Combo()->setEditText(m_files / "old.7z");

    QStringList filters;
    QStringList initial;
    WhenModal([&](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        if (!fileDialog)
            return false;
        filters = fileDialog->nameFilters();
        initial = fileDialog->selectedFiles();
        // A bare name is resolved against the folder the file dialog shows. That is the folder of
        // old.7z, so the result is the full path of new.7z beside it.
        TypeAndAccept(fileDialog, QStringLiteral("new.7z"));
        return true;
    });
    Button(IDC_BROWSE)->click();

    EXPECT_EQ(filters, QStringList({QStringLiteral("圧縮可能ファイル (*.7z)"), QStringLiteral("全ファイル (*)")}));
    EXPECT_EQ(initial, QStringList({m_files / "old.7z"}));
    EXPECT_EQ(Combo()->currentText(), m_files / "new.7z");
    EXPECT_TRUE(m_dialog->DestinationHistory().isEmpty()) << "Browse leaves the history alone";
    EXPECT_TRUE(Button(IDC_EXECUTE)->isEnabled());
}

TEST_F(TessoraDlgTest, FileFiltersListEachExtensionOnceInRegistryOrder)
{
    Open();
    // The blank after the comma is deliberate: it must not end up inside the pattern "*.lha".
    CLibInfo lzh = TsArcRecord(QStringLiteral("lzh, lha"));
    lzh.m_nOperation = LIBOP_EXTRACT;
    // Repeats zip within one record and names LZH in another case than the first record, so both
    // kinds of duplicate are met.
    CLibInfo zip = TsArcRecord(QStringLiteral("zip,LZH,zip"));
    CLibInfo tar = TsArcRecord(QStringLiteral("tar"));
    tar.m_nOperation = LIBOP_ARCHIVE;
    // LibraryRegistry returns a reference, so the window's registry is replaced in place without a
    // file.
    m_dialog->LibraryRegistry() = {lzh, zip, tar};
    // The lzh record comes first and gives lzh and lha. From the zip record only zip is new, as
    // LZH counts as the same extension. The tar record cannot extract and is passed over.
    EXPECT_EQ(m_dialog->BuildFileFilter(LIBOP_EXTRACT, QStringLiteral("展開可能ファイル|")),
              QStringLiteral("展開可能ファイル|*.lzh;*.lha;*.zip|全ファイル|*.*||"));
    // The lzh record cannot archive and drops out, so LZH is no duplicate here and keeps its own
    // spelling.
    EXPECT_EQ(m_dialog->BuildFileFilter(LIBOP_ARCHIVE, QStringLiteral("圧縮可能ファイル|")),
              QStringLiteral("圧縮可能ファイル|*.zip;*.LZH;*.tar|全ファイル|*.*||"));
    // With no extension left for a direction, the whole first entry goes, label included, and the
    // one for all files remains.
    m_dialog->LibraryRegistry() = {tar};
    EXPECT_EQ(m_dialog->BuildFileFilter(LIBOP_EXTRACT, QStringLiteral("展開可能ファイル|")),
              QStringLiteral("全ファイル|*.*||"));
    m_dialog->LibraryRegistry().clear();
}

// With the default registry, Browse offers as destinations only what the library writes;
// the formats it only reads are offered as sources.
TEST_F(TessoraDlgTest, DefaultRegistryOffersOnlyWritableFormatsAsDestinations)
{
    m_program.WriteFile(QStringLiteral("TessoraLib.ini"), ReadFileBytes(QStringLiteral(TSARC_REGISTRY_PATH)));
    Open();
    const QString destinations = m_dialog->BuildFileFilter(LIBOP_ARCHIVE, QStringLiteral("圧縮可能ファイル|"));
    const QString sources = m_dialog->BuildFileFilter(LIBOP_EXTRACT, QStringLiteral("展開可能ファイル|"));
    for (const char* writable : {"zip", "7z", "tar", "tgz", "zst"}) {
        // The semicolon makes the match cover the whole extension: "*.zip" alone would also be
        // found in "*.zipx". The last pattern of a filter is followed by a bar instead, so a name
        // looked for here has to stand before it.
        EXPECT_TRUE(destinations.contains(QStringLiteral("*.%1;").arg(QLatin1String(writable)))) << writable;
        EXPECT_TRUE(sources.contains(QStringLiteral("*.%1;").arg(QLatin1String(writable)))) << writable;
    }
    for (const char* readOnly : {"rar", "lzh", "cab", "deb", "Z"}) {
        EXPECT_FALSE(destinations.contains(QStringLiteral("*.%1;").arg(QLatin1String(readOnly)))) << readOnly;
        EXPECT_TRUE(sources.contains(QStringLiteral("*.%1;").arg(QLatin1String(readOnly)))) << readOnly;
    }
}

TEST_F(TessoraDlgTest, HelpWithoutReadMeShowsThePathAndTheResultNumber)
{
    CMessageLog log;
    Open();
    Button(IDC_HELP_BUTTON)->click();
    EXPECT_EQ(log.texts, QStringList({m_program / "ReadMe.txt" + QStringLiteral(" を起動できませんでした。(2)")}));
    EXPECT_EQ(log.owners.value(0), m_dialog.get());
}

TEST_F(TessoraDlgTest, HelpWhoseOpenerFailsSaysWhy)
{
    const QString readMe = m_program.WriteFile(QStringLiteral("ReadMe.txt"), "help");
    CTestFolder bin;
    // PATH is changed for the whole test process, so the old value is kept and put back at the
    // end.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.Path()));
    const QString opened = bin / QStringLiteral("opened");
    const auto opener = [&](const QByteArray& script) {
        // The first command of the script makes the file named by opened, which proves that the
        // script ran, whatever its exit status.
        const QString path = bin.WriteFile(QStringLiteral("xdg-open"), "#!/bin/sh\n: > '" + QFile::encodeName(opened) + "'\n" + script);
        // Without the execute permission the script could not be started and the row would test a
        // missing opener instead.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    // The general message forms the first line, and the opener's own reason follows after the line
    // break. The row without an opener has no reason and expects the message alone.
    const QString failed = FormatResString(IDS_SHELL_OPEN_FAILED, {readMe, 31}) + QStringLiteral("\r\n");
    struct Row
    {
        const char* name;
        QByteArray script; // empty: no opener at all
        QStringList messages;
    };
    const Row rows[] = {
        {"no program opens the file", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 4\n",
         {failed + QStringLiteral("xdg-open: no method available for opening '%1'").arg(QUrl::fromLocalFile(readMe).toString())}},
        {"a silent failure", "exit 3\n", {failed + QStringLiteral("xdg-open: exit status 3")}},
        {"the file is opened", "exit 0\n", {}},
        {"no opener", QByteArray(), {FormatResString(IDS_SHELL_OPEN_FAILED, {readMe, 31})}},
    };
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Marker and script of the previous row are removed, so an old marker cannot pass for a
        // new run and the last row really has no opener.
        QFile::remove(opened);
        QFile::remove(bin / QStringLiteral("xdg-open"));
        if (!row.script.isEmpty())
            opener(row.script);
        CMessageLog log;
        Button(IDC_HELP_BUTTON)->click();
        // Without a script the message has to be there as soon as the click returns. With one, the
        // row that expects no message waits half a second, so that an unwanted one has time to
        // appear.
        if (!row.script.isEmpty()) {
            EXPECT_TRUE(WaitUntil([&] { return QFile::exists(opened); }, 10000)) << "the opener ran";
            // Its end is reported when it comes.
            WaitUntil([&] { return !log.texts.isEmpty(); }, row.messages.isEmpty() ? 500 : 10000);
        }
        EXPECT_EQ(log.texts, row.messages);
        // With no message recorded, value falls back to the dialog itself and the comparison
        // passes; otherwise the first message's owner is checked.
        EXPECT_EQ(log.owners.value(0, m_dialog.get()), m_dialog.get());
    }
    qputenv("PATH", savedPath);
}

TEST_F(TessoraDlgTest, ExecuteRunsTheJobThroughTheRealLibraryAndAsksAboutEveryClash)
{
    struct Case
    {
        const char* name;
        int radio;          // 0: Cancel
        QString newName;
        QMap<QString, QByteArray> expected; // files in the destination archive
    };
    const Case cases[] = {
        {"overwrite", IDC_OVERWRITE, {}, {{"readme.txt", "plain"}}},
        {"skip", IDC_SKIP, {}, {{"readme.txt", "zipped"}}},
        {"rename", IDC_RENAME, QStringLiteral("other.txt"), {{"readme.txt", "zipped"}, {"other.txt", "plain"}}},
        {"cancel", 0, {}, {}},
    };
    WriteRegistry({TsArcRecord(QStringLiteral("zip"))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestFolder work;
        // An archive that holds readme.txt, and a plain readme.txt listed after it.
        work.WriteFile(QStringLiteral("content/readme.txt"), "zipped");
        const QString zip = work / "a.zip";
        ASSERT_TRUE(RunTsArc(QStringLiteral("a ") + Quoted(zip) + u' ' + Quoted(work / "content/")));
        const QString plain = work.WriteFile(QStringLiteral("src/readme.txt"), "plain");
        const QString destination = work / "out.zip";

        Open();
        // The list sorts what is dropped: a.zip comes before src/readme.txt. The archive's
        // readme.txt is therefore taken first, and the plain file is the one that clashes and is
        // asked about.
        DropFiles(m_dialog.get(), {plain, zip});
        Combo()->setEditText(destination);
        m_dialog->UpdateExecuteButton();

        QString asked;
        WhenModal([&](QWidget* modal) {
            auto* conflict = dynamic_cast<CNewFileNameDialog*>(modal);
            if (!conflict)
                return false;
            // Read while the dialog is open; the click further down closes it.
            asked = conflict->GetDlgItemAs<QLabel>(IDC_CONFLICT_MESSAGE)->text();
            EXPECT_EQ(conflict->parentWidget(), m_dialog.get());
            if (c.radio == 0) {
                conflict->GetDlgItemAs<QPushButton>(IDCANCEL)->click();
                return true;
            }
            conflict->GetDlgItemAs<QRadioButton>(c.radio)->click();
            // A name is filled in for the rename row alone, after its radio button has been
            // chosen.
            if (!c.newName.isEmpty())
                conflict->GetDlgItemAs<QLineEdit>(IDC_NEW_NAME)->setText(c.newName);
            conflict->GetDlgItemAs<QPushButton>(IDOK)->click();
            return true;
        });
        CMessageLog log;
        // Enter in the destination field presses Execute, the default button.
        Combo()->lineEdit()->setFocus();
        QTest::keyClick(Combo()->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return !m_dialog->IsJobRunning(); }));

        EXPECT_EQ(asked, QStringLiteral("readme.txt はすでに存在しています。"));
        // The destination enters the history even if the question is cancelled, as this check runs
        // for that row too.
        EXPECT_EQ(m_dialog->DestinationHistory(), QStringList({destination}));
        EXPECT_EQ(Combo()->currentText(), destination);
        // The question comes before anything is written; the job then goes in one call.
        EXPECT_EQ(m_dialog->JobLog().contains(QStringLiteral("[repack command line]")), c.radio != 0);
        // An empty map marks the cancelled row: the job ends without a message and leaves no
        // destination file, so there is nothing to unpack.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(log.texts.isEmpty());
            EXPECT_FALSE(platform::PathExists(destination));
            continue;
        }
        EXPECT_EQ(log.texts, QStringList({QStringLiteral("正常終了しました。")}));
        const QString out = work.MakeFolder(QStringLiteral("check"));
        // The result is unpacked by the same library and judged by its files, since the bytes of
        // an archive say little about its content.
        ASSERT_TRUE(RunTsArc(QStringLiteral("x ") + Quoted(destination) + u' ' + Quoted(out)));
        QStringList names = QDir(out).entryList(QDir::Files);
        // The loop below looks up the expected names only, so the count is what rules out an extra
        // file.
        EXPECT_EQ(names.size(), c.expected.size());
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(ReadFileBytes(out + it.key()), it.value()) << it.key();
        EXPECT_EQ(List()->GetCount(), 2) << "sources stay listed";
    }
}

// Drives the library settings dialog when it opens: `edit` changes it, `button` ends it.
void WhenSettingsOpen(std::function<void(CArcLibSetDialog*)> edit, int button)
{
    // Both values are captured by copy, because the handler runs after this function has returned,
    // when the caller clicks the button that opens the dialog.
    WhenModal([edit, button](QWidget* modal) {
        auto* settings = dynamic_cast<CArcLibSetDialog*>(modal);
        if (!settings)
            return false;
        edit(settings);
        settings->GetDlgItemAs<QPushButton>(button)->click();
        return true;
    });
}

TEST_F(TessoraDlgTest, SettingsReloadsTheRegistryAfterOkAndKeepsItAfterCancel)
{
    const QString library = QStringLiteral(TESSORA_PAIRARC);
    CLibInfo record = TsArcRecord(QStringLiteral("zip"));
    record.m_strPath = library;
    record.m_strPrefix = QStringLiteral("Zip");
    WriteRegistry({record});
    CMessageLog log;
    // The reference stays valid while the same window is open, so the checks below see a reload
    // without asking for the registry again.
    CLibInfoArray& registry = Open().LibraryRegistry();
    // Loads the library before the settings are opened, so there is a binding that Cancel has to
    // keep and OK has to release.
    const CArcLib* bound = BindLibrary(registry, 0, LibraryHostOf(*m_dialog))->m_pArcLib;
    ASSERT_NE(bound, nullptr);
    const auto setExtensions = [](CArcLibSetDialog* settings) {
        settings->GetDlgItemAs<QLineEdit>(IDC_LIB_EXT)->setText(QStringLiteral("zip,lzh"));
    };

    WhenSettingsOpen(setExtensions, IDCANCEL);
    Button(IDC_SETTINGS)->click();
    ASSERT_EQ(registry.size(), 1);
    EXPECT_EQ(registry[0].m_strExt, QStringLiteral("zip"));
    // The same pointer as before: after Cancel the entry was neither read again nor bound anew.
    EXPECT_EQ(registry[0].m_pArcLib, bound);
    EXPECT_TRUE(IsMapped(library));

    // OK: the file is read again, and the libraries loaded so far are released.
    WhenSettingsOpen(setExtensions, IDOK);
    Button(IDC_SETTINGS)->click();
    ASSERT_EQ(registry.size(), 1);
    EXPECT_EQ(registry[0].m_strExt, QStringLiteral("zip,lzh"));
    // The entry read from the file starts unbound. The old pointer in bound must not be
    // dereferenced from here on, as its library has been released.
    EXPECT_EQ(registry[0].m_pArcLib, nullptr);
    EXPECT_FALSE(IsMapped(library));
    EXPECT_TRUE(log.texts.isEmpty()) << log.texts.join(u'\n').toStdString();
}

TEST_F(TessoraDlgTest, TheAboutItemOpensTheAboutBoxOnTheMainRegistry)
{
    CLibInfo record = TsArcRecord(QStringLiteral("zip"));
    record.m_strPath = QStringLiteral(TESSORA_PAIRARC);
    record.m_strPrefix = QStringLiteral("Zip");
    WriteRegistry({record});
    CLibInfoArray& registry = Open().LibraryRegistry();
    QStringList row;
    QWidget* owner = nullptr;
    WhenModal([&](QWidget* modal) {
        auto* about = dynamic_cast<CAboutDlg*>(modal);
        if (!about)
            return false;
        // Owner and row are copied out while the about box exists; after the trigger returns it is
        // closed and they are all that is left to check.
        owner = about->parentWidget();
        // The item is null if the list is empty. Then row stays empty, and the comparison at the
        // end fails instead of the handler crashing.
        const QTreeWidgetItem* item = about->GetDlgItemAs<QTreeWidget>(IDC_LIBRARY_LIST)->topLevelItem(0);
        if (item)
            row = QStringList({item->text(0), item->text(1)});
        about->GetDlgItemAs<QPushButton>(IDOK)->click();
        return true;
    });
    m_dialog->GetSystemMenu()->actions().last()->trigger();
    EXPECT_EQ(owner, m_dialog.get());
    // The expected path is canonical, with links resolved, so the test also holds if the build
    // folder is reached through a link.
    EXPECT_EQ(row, QStringList({QFileInfo(QStringLiteral(TESSORA_PAIRARC)).canonicalFilePath(), QStringLiteral("0.07")}));
    // The library it loaded stays bound in the main registry.
    EXPECT_NE(registry[0].m_pArcLib, nullptr);
}

TEST(TessoraProgram, WithoutADisplayItSaysSoAndFails)
{
    struct Case
    {
        const char* name;
        const char* display;
        const char* expected;
    };
    const Case cases[] = {
        {"no display named", nullptr, "no display"},
        {"display not reachable", ":4711", "no display could be reached"},
    };
    for (const Case& c : cases) {
        // Starts from the real environment and takes out the variables that could lead Qt to a
        // display or another platform plugin. Only then does the row decide what the program
        // finds.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (c.display)
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TESSORA_PROGRAM), {});
        ASSERT_TRUE(program.waitForFinished(20000)) << c.name;
        // The program has to end by itself with an error code. When Qt finds no usable platform it
        // aborts the process, which would count as a crash here.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_NE(program.exitCode(), 0) << c.name;
        EXPECT_TRUE(program.readAllStandardError().contains(c.expected)) << c.name;
    }
}

// Logout and kill end the program as closing its window does: the state is saved and
// the exit is an ordinary one, not a death by the signal.
TEST(TessoraProgram, EndsAsItsWindowClosesOnATerminationSignal)
{
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        // A portable copy of the program, whose state file is written beside it.
        CTestFolder folder;
        // The folder is new for each signal, so a state file left by the previous run cannot be
        // mistaken for one saved in this run.
        const QString program = folder / QStringLiteral("tessora");
        // QFile::copy takes the permissions along, so the copy can be executed.
        ASSERT_TRUE(QFile::copy(QStringLiteral(TESSORA_PROGRAM), program));
        folder.WriteFile(QStringLiteral("TessoraLib.ini"), "");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess process;
        process.setProcessEnvironment(env);
        // Runs in the child before the program is loaded, because an ignored signal stays ignored
        // across exec; a test run under nohup, for example, has SIGHUP ignored.
        process.setChildProcessModifier(DefaultTerminationSignals);
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted(20000));
        // The signal is sent once the program handles it (its "caught" mask says so).
        const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
        // Signal n is bit n - 1 of the mask: SIGTERM is 15 on Linux, which gives bit 14, or
        // 0x4000.
        const quint64 bit = quint64(1) << (signal - 1);
        ASSERT_TRUE(WaitUntil([&] {
            const QByteArray text = ReadFileBytes(status);
            const qsizetype at = text.indexOf("SigCgt:");
            // The label "SigCgt:" has 7 characters. The 20 after it cover the tab and the 16
            // hexadecimal digits, which trimming and cutting leave over. If the file cannot be
            // read, at is -1 and the wait goes on.
            return at >= 0 && (text.mid(at + 7, 20).trimmed().left(16).toULongLong(nullptr, 16) & bit) != 0;
        }, 20000));
        // Sent before the handler was in place, the signal would kill the process by its default
        // action, and the exit would not be a normal one.
        ASSERT_EQ(::kill(pid_t(process.processId()), signal), 0);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        EXPECT_TRUE(platform::PathExists(folder / QStringLiteral("Tessora.ini"))) << "the state was not saved";
    }
}
