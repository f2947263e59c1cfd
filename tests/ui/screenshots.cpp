// Renders the documentation's screenshots into PNG files: the main window at its template
// size and enlarged, the file name conflict dialog, and the result window after a real
// failed job. Run it on a display (docs/screenshots.sh uses Xvfb).

#include "archivers/registryfile.h"
#include "platform/paths.h"
#include "resources/resourceids.h"
#include "ui/common/listbox.h"
#include "ui/common/messagebox.h"
#include "ui/common/systemtexts.h"
#include "engine/workfolder.h"
#include "ui/dialogs/newfilenamedialog.h"
#include "ui/main/outputdialog.h"
#include "ui/main/tessoradlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

bool Save(QWidget& window, const QString& path)
{
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    QTest::qWait(200);
    const bool saved = window.grab().save(path);
    std::printf("%s: %dx%d%s\n", qPrintable(path), window.width(), window.height(), saved ? "" : " (not saved)");
    return saved;
}

bool WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

void FillMainWindow(CTessoraDlg& main, const QStringList& sources, const QStringList& history)
{
    main.GetDlgItemAs<CListBox>(IDC_SOURCE_LIST)->AddStrings(sources);
    main.SetDestinationHistory(history, history.value(0));
    main.UpdateListExtent();
    main.UpdateFileCount();
    main.UpdateExecuteButton();
    main.UpdateDeleteButton();
    main.GetDlgItem(IDC_SOURCE_LIST)->setFocus();
}

// Runs a job whose first source is no archive at all, through our own archiver library,
// and shows the job log that tells why it failed.
bool SaveFailedJob(const QString& program, const QString& out)
{
    const QString work = program + QStringLiteral("work/");
    QDir().mkpath(work);
    CLibInfo tsarc;
    tsarc.m_strExt = QStringLiteral("zip,7z");
    tsarc.m_nOperation = LIBOP_EXTRACT | LIBOP_ARCHIVE;
    tsarc.m_strPath = QStringLiteral(TSARC_LIBRARY);
    tsarc.m_strPrefix = QStringLiteral("TsArc");
    tsarc.m_strExtractCmdLine = QStringLiteral("x %1 %2 %3");
    tsarc.m_strArchiveCmdLine = QStringLiteral("a %1 %2 %3");
    const CLibraryHost host{nullptr, [](const QString& text) { std::printf("%s\n", qPrintable(text)); }};
    if (!SaveRegistryFile({tsarc}, host) || !WriteFile(work + QStringLiteral("写真2023.zip"), "this is not a zip archive\n"))
        return false;

    // The job's messages are printed instead of shown, so that nothing waits for a click.
    SetMessageBoxHook([](const QString& text, MessageBoxKind kind, QWidget*) {
        std::printf("message: %s\n", qPrintable(text));
        return kind == MSGBOX_YESNO ? IDYES : IDOK;
    });
    CTessoraDlg main;
    main.Create();
    FillMainWindow(main, {work + QStringLiteral("写真2023.zip")}, {work + QStringLiteral("まとめ.7z")});
    main.GetDlgItemAs<QPushButton>(IDC_EXECUTE)->click();
    // The job runs beside the window.
    while (main.IsJobRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    SetMessageBoxHook({});

    std::printf("%s", qPrintable(main.JobLog()));
    // Wide enough for the library's whole reason.
    main.show();
    COutputDialog output(main.JobLog(), CScreenRect{0, 0, 860, 300}, &main);
    output.Create();
    return Save(output, out + QStringLiteral("result-window.png"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InstallSystemTexts();
    if (argc < 2) {
        std::fputs("usage: ui_screenshots OUTPUT-FOLDER\n", stderr);
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + u'/';
    // No settings files: an empty registry and history, whatever the build folder holds.
    QTemporaryDir program;
    const QString programFolder = program.path() + u'/';
    platform::SetProgramFolderForTesting(programFolder);

    bool ok = true;
    {
        CTessoraDlg main;
        main.Create();
        FillMainWindow(main,
                       {QStringLiteral("/home/user/アーカイブ/写真2023.zip"), QStringLiteral("/home/user/アーカイブ/資料.lzh"),
                        QStringLiteral("/home/user/メモ.txt"), QStringLiteral("/home/user/downloads/sources.tar.gz")},
                       {QStringLiteral("/home/user/まとめ.7z"), QStringLiteral("/home/user/backup.zip")});
        ok = Save(main, out + QStringLiteral("main-window.png")) && ok;
        main.resize(main.width() * 3 / 2, main.height() * 4 / 3);
        ok = Save(main, out + QStringLiteral("main-window-enlarged.png")) && ok;
        main.hide();
    }

    CNewFileNameDialog conflict(TakenIn(QStringLiteral("/tmp/12345/")), QStringLiteral("メモ.txt"), nullptr);
    conflict.Create();
    ok = Save(conflict, out + QStringLiteral("conflict-dialog.png")) && ok;
    conflict.hide();

    ok = SaveFailedJob(programFolder, out) && ok;
    platform::SetProgramFolderForTesting(QString());
    return ok ? 0 : 1;
}
