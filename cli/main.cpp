#include "archivers/registryfile.h"
#include "cli/consolehost.h"
#include "cli/options.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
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

    // The job works with the work folder as current directory: a relative source would be
    // looked for there.
    for (QString& source : options.sources)
        platform::AbsolutePath(QString(source), source);

    CLibInfoArray registry;
    CConsoleRepackHost host(options, registry);
    const CLibraryHost libraryHost = LibraryHostOf(host);
    const bool loaded = options.registryFile.isEmpty()
        ? LoadRegistryFile(registry, libraryHost)
        : LoadRegistryFile(registry, libraryHost, options.registryFile);
    if (!loaded)
        return 1;

    const bool succeeded = RunRepackJob(host);
    if (options.verbose)
        out << QString(host.JobLog()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ClearLibraries(registry);
    return succeeded ? 0 : 1;
}
