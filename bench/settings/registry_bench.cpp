/*
 * Times saving and loading a library registry file of generated sections, then a lookup that finds
 * nothing in one very long extension list. The temporary program folder has to be set before the
 * first save, because the timed calls are given no path of their own. Each round saves, loads and
 * checks the record count, and the collected times are reduced to a median and a worst case. A
 * message from the library code ends the run with status 1, so figures never hide a failed call.
 */
#include "archivers/registryfile.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int SECTIONS = 1000;
constexpr int LONG_LIST = 100000;

CLibInfoArray MakeRegistry()
{
    CLibInfoArray registry;
    for (int i = 0; i < SECTIONS; ++i) {
        const QString n = QString::number(i);
        CLibInfo info;
        // Each number gives extensions of its own, for example "e7,x7,long7" for 7, so no two
        // records claim the same one.
        info.m_strExt = QStringLiteral("e%1,x%1,long%1").arg(n);
        info.m_nOperation = LIBOP_EXTRACT | LIBOP_ARCHIVE;
        info.m_strPath = QStringLiteral("/opt/tessora/libraries/archiver%1.so").arg(n);
        info.m_strPrefix = QStringLiteral("Archiver%1").arg(n);
        // arg() fills only the lowest numbered marker, wherever it occurs, and leaves %2 and %3 in
        // the text. For 7 the result is x -o"%2\\" "7" %3 =[7], so the saved values contain
        // quotes, backslashes, an equals sign and brackets.
        info.m_strExtractCmdLine = QStringLiteral("x -o\"%2\\\\\" \"%1\" %3 =[%1]").arg(n);
        info.m_strArchiveCmdLine = QStringLiteral("a \"%1\" \"%2\\\\*\" ; level=%3").arg(n);
        registry.append(info);
    }
    return registry;
}

struct CFigures
{
    double median;
    double worst;
};

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty. With an
// even count the upper of the two middle values is the median: for 50 rounds that is index 25, the
// 26th smallest.
CFigures Summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number. Raising that to 1 keeps at least one round,
    // which Summarise needs.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    platform::SetProgramFolderForTesting(folder.path());

    CLibraryHost host;
    host.showMessage = [](const QString& text) {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        std::exit(1);
    };
    const CLibInfoArray registry = MakeRegistry();
    std::vector<double> save, load, both;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        SaveRegistryFile(registry, host);
        const double saved = double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        CLibInfoArray loaded;
        LoadRegistryFile(loaded, host);
        // Read before the size check, so the check does not count towards the load time.
        const double read = double(timer.nsecsElapsed()) / 1e6;
        if (loaded.size() != SECTIONS) {
            std::fprintf(stderr, "loaded %lld records\n", static_cast<long long>(loaded.size()));
            return 1;
        }
        save.push_back(saved);
        load.push_back(read);
        both.push_back(saved + read);
    }
    const CFigures s = Summarise(save), l = Summarise(load), b = Summarise(both);
    std::printf("registry file of %d sections, %lld bytes, %d rounds\n", SECTIONS,
                static_cast<long long>(QFileInfo(folder.filePath(QStringLiteral("TessoraLib.ini"))).size()), rounds);
    std::printf("save:        median %7.2f ms, worst %7.2f ms\n", s.median, s.worst);
    std::printf("load:        median %7.2f ms, worst %7.2f ms\n", l.median, l.worst);
    std::printf("save + load: median %7.2f ms, worst %7.2f ms\n", b.median, b.worst);

    // One record whose list holds 100,000 extensions, half of them repeated in another
    // case: every lookup splits the list anew, so the split must not grow quadratically.
    CLibInfo many;
    many.m_nOperation = LIBOP_EXTRACT;
    QStringList extensions;
    for (int i = 0; i < LONG_LIST / 2; ++i)
        extensions << QStringLiteral("e%1").arg(i) << QStringLiteral("E%1").arg(i);
    many.m_strExt = extensions.join(u',');
    CLibInfoArray longList{many};
    std::vector<double> lookup;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Every entry is an e or E followed by digits, so "none" matches nothing and the lookup
        // cannot end early on a match.
        if (FindLibrary(longList, QStringLiteral("none"), LIBOP_EXTRACT, host))
            return 1;
        lookup.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const CFigures f = Summarise(lookup);
    std::printf("lookup in a list of %d extensions: median %7.2f ms, worst %7.2f ms\n", LONG_LIST, f.median, f.worst);
    return 0;
}
