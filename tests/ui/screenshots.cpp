// Renders the main window and the file name conflict dialog at their template sizes into
// PNG files, for the documentation. Run it on a display (docs/screenshots.sh uses Xvfb).

#include "platform/paths.h"
#include "resources/resourceids.h"
#include "ui/common/listbox.h"
#include "ui/common/systemtexts.h"
#include "ui/dialogs/newfilenamedialog.h"
#include "ui/main/tessoradlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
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
    platform::SetProgramFolderForTesting(program.path() + u'/');

    CTessoraDlg main;
    main.Create();
    auto* list = main.GetDlgItemAs<CListBox>(IDC_SOURCE_LIST);
    list->AddStrings({QStringLiteral("/home/user/アーカイブ/写真2023.zip"), QStringLiteral("/home/user/アーカイブ/資料.lzh"),
                      QStringLiteral("/home/user/メモ.txt"), QStringLiteral("/home/user/downloads/sources.tar.gz")});
    main.SetDestinationHistory({QStringLiteral("/home/user/まとめ.7z"), QStringLiteral("/home/user/backup.zip")},
                               QStringLiteral("/home/user/まとめ.7z"));
    main.UpdateListExtent();
    main.UpdateFileCount();
    main.UpdateExecuteButton();
    main.UpdateDeleteButton();
    list->setFocus();
    bool ok = Save(main, out + QStringLiteral("main-window.png"));
    main.hide();

    CNewFileNameDialog conflict(QStringLiteral("/tmp/12345/"), QStringLiteral("メモ.txt"), nullptr);
    conflict.Create();
    ok = Save(conflict, out + QStringLiteral("conflict-dialog.png")) && ok;
    platform::SetProgramFolderForTesting(QString());
    return ok ? 0 : 1;
}
