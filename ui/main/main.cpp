#include "platform/signals.h"
#include "resources/programversion.h"
#include "ui/main/tessoraapp.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QtMessageHandler g_previousHandler = nullptr;

// A display that is named but cannot be reached makes Qt give up with a fatal message
// and an abort; the program says so and ends with a failure instead.
void ExitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (g_previousHandler)
            g_previousHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    std::fprintf(stderr, "%s\ntessora: cannot open a window: no display could be reached.\n", qPrintable(message));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

// --help and --version are answered on stdout without a window, so without a display;
// after "--" every argument is a file.
bool AnswerInformationOption(int argc, char** argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tessora %s\n", GetProgramVersion());
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("Usage: tessora [FILE...]\n"
                       "\n"
                       "Opens the Tessora window, which re-packs archives, with the FILEs listed as\n"
                       "sources as if they had been dropped on it. tessora-repack runs the same job\n"
                       "from a script.\n"
                       "\n"
                       "Options:\n"
                       "  -h, --help     show this help\n"
                       "      --version  show the version\n",
                       stdout);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (AnswerInformationOption(argc, argv))
        return EXIT_SUCCESS;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("tessora: no display: neither DISPLAY nor WAYLAND_DISPLAY is set. Tessora is a desktop "
                   "program; start it in a graphical session.\n",
                   stderr);
        return EXIT_FAILURE;
    }

    // Logout, kill and Ctrl+C end the program as closing its window does, so that a
    // running job still removes its work folder.
    const platform::CTerminationWatch watch([](int, int count) { CTessoraApp::RequestTermination(count); });

    g_previousHandler = qInstallMessageHandler(ExitOnFatal);
    CTessoraApp app(argc, argv);
    qInstallMessageHandler(g_previousHandler);

    app.InitInstance();
    return EXIT_SUCCESS;
}
