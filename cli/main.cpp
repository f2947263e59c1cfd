#include "archivers/registryfile.h"
#include "cli/consolehost.h"
#include "cli/options.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "resources/programversion.h"
#include "resources/stringtable.h"

#include <QCoreApplication>
#include <QTextStream>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

int main(int argc, char** argv)
{
    // Outside a job a request ends the program at once: there is nothing to clean up.
    std::atomic<CConsoleRepackHost*> watchedHost = nullptr;
    platform::CTerminationWatch watch([&watchedHost](int signal, int count) {
        CConsoleRepackHost* host = watchedHost.load();
        if (!host)
            platform::ExitNow(128 + signal);
        if (count == 1) {
            host->RequestStop(signal);
            return;
        }
        // Asked again: the job has not ended, most likely a library call that does not
        // return. What the job can no longer remove goes now.
        host->RemoveWorkFolder();
        platform::ExitNow(128 + signal);
    });

    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QTextStream out(stdout);

    CRepackOptions options;
    QString error;
    if (!ParseRepackOptions(app.arguments().mid(1), options, error)) {
        err << "tessora-repack: " << error << "\n\n" << RepackUsage();
        return 2;
    }
    if (options.help) {
        out << RepackUsage();
        return 0;
    }
    if (options.version) {
        out << "tessora-repack " << GetProgramVersion() << '\n';
        return 0;
    }

    CLibInfoArray registry;
    CConsoleRepackHost host(options, registry);
    host.SetInterruptFd(watch.RequestedFd());
    const bool terminal = platform::StandardErrorIsTerminal();
    if (options.progress == CRepackOptions::Progress::Always
        || (options.progress == CRepackOptions::Progress::Auto && terminal))
        host.ShowProgress(terminal);
    watchedHost = &host;
    // The host goes before the watch: from then on a request ends the program again.
    const std::unique_ptr<void, std::function<void(void*)>> unwatch(&host, [&watchedHost](void*) { watchedHost = nullptr; });
    // The job works with the work folder as current directory: a relative source would be
    // looked for there.
    for (QString& source : options.sources) {
        if (!MakeAbsolutePath(host, QString(source), source))
            return 1;
    }

    const CLibraryHost libraryHost = LibraryHostOf(host);
    const bool loaded = options.registryFile.isEmpty()
        ? LoadRegistryFile(registry, libraryHost)
        : LoadRegistryFile(registry, libraryHost, options.registryFile);
    if (!loaded)
        return 1;

    const bool succeeded = RunRepackJob(host);
    const int signal = host.StopSignal();
    const bool stopped = signal != 0 && !succeeded;
    const int status = succeeded ? 0 : stopped ? 128 + signal : 1;
    // The job has ended, and with it what a request could stop: the destination is in place
    // or was never touched. A request from now on, while the job log is written or the
    // libraries are unloaded, ends the program at once with the job's own status.
    watch.Settle(status);
    host.EndProgress();
    if (options.verbose)
        out << QString(host.JobLog()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ClearLibraries(registry);
    if (stopped)
        err << LoadResString(IDS_JOB_CANCELLED) << Qt::endl;
    return status;
}
