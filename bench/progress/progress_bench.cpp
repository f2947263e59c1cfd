// The cost of progress reports on a zip -> zip re-pack through libtsarc, and how soon a
// stop request ends a call.
//   build/bench/progress_bench [ROUNDS] [MB]
// Makes a data set of small text files and a few large logs (MB megabytes in all, 100 by
// default), zips it, then re-packs the zip (x into a folder, a into a new zip) ROUNDS
// times (5 by default) without and with a progress callback, alternately. The callback
// does what the window's job does with each report: takes a lock, keeps the entry and the
// figures, and reads the stop flag. Prints the median and best processor time of each, the
// overhead measured from them and computed from the cost of one report, and the time from
// a stop request (from another thread, halfway) to the end of an x and of an a call.
// Targets: overhead < 1 %, stop < 1 s.
#include "archivers/archiverapi.h"
#include "engine/jobprogress.h"
#include "platform/dynlib.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

ArchiverCommandFn g_command = nullptr;
ArchiverSetProgressFn g_setProgress = nullptr;

struct CHost
{
    QMutex lock;
    CJobProgress progress;
    std::atomic<bool> cancel{false};
    long calls = 0;
};

int32_t Report(void* context, const char* entry, uint64_t done, uint64_t total)
{
    auto& host = *static_cast<CHost*>(context);
    {
        QMutexLocker locker(&host.lock);
        host.progress.Update(QString::fromUtf8(entry), done, total);
        ++host.calls;
    }
    return host.cancel.load() ? 1 : 0;
}

int32_t Run(const QString& commandLine, CHost* host)
{
    std::vector<char> output(ARCHIVER_OUTPUT_SIZE);
    if (host)
        g_setProgress(Report, host);
    const int32_t result = g_command(nullptr, commandLine.toUtf8().constData(), output.data(), ARCHIVER_OUTPUT_SIZE);
    if (host)
        g_setProgress(nullptr, nullptr);
    return result;
}

QString Quoted(const QString& path)
{
    return u'"' + path + u'"';
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
}

// 2,000 source-like text files in 40 folders (about a fifth of the size) and four logs.
void MakeDataSet(const QString& root, qint64 megabytes)
{
    quint32 state = 7;
    const auto next = [&] { return state = state * 1103515245u + 12345u; };
    const qint64 total = megabytes << 20;
    const qint64 smallSize = total / 5 / 2000;
    for (int d = 0; d < 40; ++d) {
        const QString folder = root + QStringLiteral("/module-%1").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < 50; ++f) {
            QByteArray text;
            while (text.size() < smallSize)
                text += QByteArrayLiteral("static int compute_") + QByteArray::number(next() % 500)
                    + QByteArrayLiteral("(int value) { return value * ") + QByteArray::number(next() % 97) + "; }\n";
            WriteFile(folder + QStringLiteral("/unit_%1.c").arg(f), text);
        }
    }
    for (int i = 0; i < 4; ++i) {
        QByteArray log;
        while (log.size() < total / 5) {
            log += QByteArray::number(1700000000 + next() % 100000) + " INFO [worker-" + QByteArray::number(next() % 8)
                + "] GET /api/v1/items/" + QByteArray::number(next() % 5000) + " status=200 bytes="
                + QByteArray::number(next() % 100000) + "\n";
        }
        WriteFile(root + QStringLiteral("/log-%1.txt").arg(i), log);
    }
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const qint64 megabytes = argc > 2 ? std::max(1, atoi(argv[2])) : 100;

    platform::LibraryHandle library = nullptr;
    platform::SymbolAddress command = nullptr;
    platform::SymbolAddress setProgress = nullptr;
    if (platform::LoadDynamicLibrary(QStringLiteral(TSARC_LIBRARY), library) != 0
        || platform::FindSymbol(library, "TsArc", command) != 0
        || platform::FindSymbol(library, "TsArcSetProgress", setProgress) != 0) {
        std::fprintf(stderr, "cannot load libtsarc from %s\n", TSARC_LIBRARY);
        return 1;
    }
    g_command = reinterpret_cast<ArchiverCommandFn>(command);
    g_setProgress = reinterpret_cast<ArchiverSetProgressFn>(setProgress);

    QTemporaryDir work;
    const QString root = work.path();
    const QString data = root + QStringLiteral("/data");
    MakeDataSet(data, megabytes);
    const QString zip = root + QStringLiteral("/source.zip");
    if (Run(QStringLiteral("a %1 %2").arg(Quoted(zip), Quoted(data + u'/')), nullptr) >= ARCHIVER_FAILURE_MIN) {
        std::fprintf(stderr, "cannot make the source zip\n");
        return 1;
    }
    std::printf("data set: %lld MB in %s, zip %lld MB\n", megabytes, qPrintable(root), QFile(zip).size() >> 20);

    // One re-pack: x into a fresh folder, a into a new zip. The processor time it takes:
    // on a shared machine the wall time swings by far more than the figure looked for.
    const auto repack = [&](CHost* host) {
        const QString folder = root + QStringLiteral("/work/");
        const QString out = root + QStringLiteral("/out.zip");
        QDir(folder).removeRecursively();
        QFile::remove(out);
        const std::clock_t start = std::clock();
        Run(QStringLiteral("x %1 %2").arg(Quoted(zip), Quoted(folder)), host);
        Run(QStringLiteral("a %1 %2").arg(Quoted(out), Quoted(folder)), host);
        return double(std::clock() - start) / CLOCKS_PER_SEC;
    };
    repack(nullptr); // warms the page cache
    std::vector<double> without, with;
    long calls = 0;
    for (int i = 0; i < rounds; ++i) {
        // Each goes first every other round, so neither gains from the other's cache.
        CHost host;
        if (i % 2) {
            with.push_back(repack(&host));
            without.push_back(repack(nullptr));
        } else {
            without.push_back(repack(nullptr));
            with.push_back(repack(&host));
        }
        calls = host.calls;
    }
    const double a = Median(without), b = Median(with);
    const double aMin = *std::min_element(without.begin(), without.end());
    const double bMin = *std::min_element(with.begin(), with.end());
    std::printf("zip -> zip re-pack of %d rounds, processor time: without progress median %.3f s, best %.3f s; with"
                " progress median %.3f s, best %.3f s (%ld reports)\n",
                rounds, a, aMin, b, bMin, calls);
    std::printf("progress overhead, measured: %+.2f %% (medians), %+.2f %% (best runs)\n", (b - a) / a * 100.0,
                (bMin - aMin) / aMin * 100.0);
    // The same reports made alone, as the library makes them: free of the disk's noise.
    {
        CHost host;
        const QByteArray entry = QByteArrayLiteral("module-12/unit_34.c");
        QElapsedTimer clock;
        clock.start();
        for (long i = 0; i < calls * 100; ++i)
            Report(&host, entry.constData(), uint64_t(i), uint64_t(calls * 100));
        const double perReport = double(clock.nsecsElapsed()) / 1e9 / double(calls * 100);
        std::printf("progress overhead, computed: %ld reports x %.2f us = %.2f ms, %.3f %% of the re-pack\n", calls,
                    perReport * 1e6, perReport * double(calls) * 1e3, perReport * double(calls) / aMin * 100.0);
    }

    // A stop asked from another thread halfway through a call, as the window's Cancel
    // asks it: the time until the call returns.
    const auto latency = [&](const QString& commandLine, double fullSeconds) {
        CHost host;
        std::atomic<qint64> askedNs{-1};
        QElapsedTimer clock;
        clock.start();
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(qint64(fullSeconds * 500)));
            askedNs = clock.nsecsElapsed();
            host.cancel = true;
        });
        const int32_t result = Run(commandLine, &host);
        const qint64 endedNs = clock.nsecsElapsed();
        canceller.join();
        return std::make_pair(result, double(endedNs - askedNs.load()) / 1e6);
    };
    const QString folder = root + QStringLiteral("/work/");
    const QString stopped = root + QStringLiteral("/stopped.zip");
    QDir(folder).removeRecursively();
    QElapsedTimer full;
    full.start();
    Run(QStringLiteral("x %1 %2").arg(Quoted(zip), Quoted(folder)), nullptr);
    const double xSeconds = double(full.nsecsElapsed()) / 1e9;
    full.restart();
    Run(QStringLiteral("a %1 %2").arg(Quoted(stopped), Quoted(folder)), nullptr);
    const double aSeconds = double(full.nsecsElapsed()) / 1e9;
    QFile::remove(stopped);
    const auto [aResult, aMs] = latency(QStringLiteral("a %1 %2").arg(Quoted(stopped), Quoted(folder)), aSeconds);
    QDir(folder).removeRecursively();
    const auto [xResult, xMs] = latency(QStringLiteral("x %1 %2").arg(Quoted(zip), Quoted(folder)), xSeconds);
    std::printf("stop asked halfway: x ended %.1f ms later (0x%x), a ended %.1f ms later (0x%x), %s left beside it; "
                "target < 1000 ms\n",
                xMs, unsigned(xResult), aMs, unsigned(aResult), QFile::exists(stopped) ? "an archive" : "nothing");
    return 0;
}
