#include "ui/main/tessoraapp.h"

#include "platform/process.h"
#include "ui/common/systemtexts.h"
#include "ui/main/tessoradlg.h"

#include <cstdio>
#include <cstdlib>

CTessoraApp::CTessoraApp(int& argc, char** argv) : QApplication(argc, argv)
{
    // The caption of the windows' taskbar entries; message boxes name it themselves.
    setApplicationName(QStringLiteral("Tessora"));
    // The desktop entry's name, by which the desktop finds the windows' menu entry and icon.
    setDesktopFileName(QStringLiteral(TESSORA_APP_ID));
    if (!InstallSystemTexts())
        std::fputs("tessora: Qt's Japanese translation (qtbase_ja.qm, Debian package qt6-translations-l10n) "
                   "is not installed; Qt's own buttons and menus stay in English.\n",
                   stderr);
}

bool CTessoraApp::InitInstance()
{
    CTessoraDlg dialog;
    if (!dialog.Create())
        return false;
    // "tessora FILE...": what a file manager's "Open with" hands over.
    const QStringList files = arguments().mid(1);
    if (!files.isEmpty())
        dialog.OpenStartFiles(files);
    dialog.DoModal();
    // The job's thread is inside a library call that does not return: waiting for it at
    // the dialog's end would never end.
    if (dialog.JobAbandoned())
        platform::ExitNow(EXIT_SUCCESS);
    return false;
}
