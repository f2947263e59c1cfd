#include "platform/signals.h"
#include "ui/main/tessoraapp.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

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

} // namespace

int main(int argc, char** argv)
{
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
