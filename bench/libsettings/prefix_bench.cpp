// Prefix discovery on one library, for bench/prefix_discovery.sh:
//   tessora_prefix_bench names LIBRARY            prints the exported function names, one a
//                                                 line, as nm -D --defined-only lists them
//   tessora_prefix_bench discover LIBRARY [ROUNDS] times whole discoveries (load, read the
//                                                 names, find the candidates, unload)
//   tessora_prefix_bench scan LIBRARY             times the table scan of every name ending in
//                                                 "GetVersion" over all names, once, and checks
//                                                 that it finds what discovery finds
#include "platform/elffile.h"
#include "platform/text.h"
#include "ui/libsettings/prefixdiscovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int PrintNames(const QString& library)
{
    QList<QByteArray> names;
    if (const int code = platform::ReadExportedFunctionNames(library, names)) {
        std::fprintf(stderr, "cannot read %s (%d)\n", qPrintable(library), code);
        return 1;
    }
    QByteArray out;
    for (const QByteArray& name : names)
        out += name + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

int TimeDiscovery(const QString& library, int rounds)
{
    std::vector<double> ms;
    QStringList candidates;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (FindPrefixCandidates(library, candidates) != 0) {
            std::fprintf(stderr, "cannot load %s\n", qPrintable(library));
            return 1;
        }
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("discovery: %lld candidates; per call median %.2f ms, worst %.2f ms (%d calls)\n",
                static_cast<long long>(candidates.size()), ms[ms.size() / 2], ms.back(), rounds);
    return 0;
}

// The candidates found by scanning the whole table for each name's prefix.
int TimeScan(const QString& library)
{
    QList<QByteArray> exports;
    if (platform::ReadExportedFunctionNames(library, exports) != 0)
        return 1;
    QStringList names;
    for (const QByteArray& name : exports)
        names.append(platform::FromNarrow(name.constData(), name.size()));
    QElapsedTimer clock;
    clock.start();
    QStringList scanned;
    for (const QString& name : names) {
        if (!name.endsWith(QStringLiteral("GetVersion")))
            continue;
        const QString prefix = name.chopped(10);
        if (std::find(names.cbegin(), names.cend(), prefix) != names.cend())
            scanned.append(prefix);
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    QStringList found;
    FindPrefixCandidates(library, found);
    std::printf("table scan: %lld candidates in %.0f ms; %s\n", static_cast<long long>(scanned.size()), ms,
                scanned == found ? "the same as discovery finds" : "DIFFERENT from what discovery finds");
    return scanned == found ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 3) {
        const QString library = QString::fromLocal8Bit(argv[2]);
        if (std::strcmp(argv[1], "names") == 0)
            return PrintNames(library);
        if (std::strcmp(argv[1], "discover") == 0)
            return TimeDiscovery(library, argc > 3 ? std::max(1, std::atoi(argv[3])) : 50);
        if (std::strcmp(argv[1], "scan") == 0)
            return TimeScan(library);
    }
    std::fputs("usage: tessora_prefix_bench names|discover|scan LIBRARY [ROUNDS]\n", stderr);
    return 2;
}
