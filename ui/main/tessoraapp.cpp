#include "ui/main/tessoraapp.h"

#include "platform/process.h"
#include "ui/common/systemtexts.h"
#include "ui/main/tessoradlg.h"

#include <QMetaObject>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// The window that takes requests to end the program, while it runs. A request that came
// before it existed is handed to it when it starts.
std::mutex g_terminationLock;
CTessoraDlg* g_pTerminationTarget = nullptr;
int g_nTerminationRequests = 0;

void DeliverTermination(CTessoraDlg* dialog, int count)
{
    QMetaObject::invokeMethod(dialog, [dialog, count] { dialog->OnTerminationRequest(count); }, Qt::QueuedConnection);
}

void SetTerminationTarget(CTessoraDlg* dialog)
{
    const std::lock_guard<std::mutex> lock(g_terminationLock);
    g_pTerminationTarget = dialog;
    if (dialog && g_nTerminationRequests > 0)
        DeliverTermination(dialog, g_nTerminationRequests);
}

} // namespace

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
    SetTerminationTarget(&dialog);
    dialog.DoModal();
    SetTerminationTarget(nullptr);
    // The job's thread is inside a library call that does not return: waiting for it at
    // the dialog's end would never end.
    if (dialog.JobAbandoned())
        platform::ExitNow(EXIT_SUCCESS);
    return false;
}

void CTessoraApp::RequestTermination(int count)
{
    const std::lock_guard<std::mutex> lock(g_terminationLock);
    g_nTerminationRequests = count;
    if (g_pTerminationTarget)
        DeliverTermination(g_pTerminationTarget, count);
}
