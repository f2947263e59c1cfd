// Runs one libtsarc command in a process of its own, as fresh as the program's, and
// measures its memory. A test process that has run other tests keeps freed memory and
// the arenas of finished threads mapped; a child forked from it reuses them, so a limit
// on its address space would never be met there.
//   tsarc_call LIMIT COMMAND_LINE
// LIMIT: "none", or the bytes of address space the command may add to what the process
// holds once the library is loaded. Prints "CODE PEAK_RISE_KIB" (how far the peak
// resident memory rose during the command), then the library's output; exits 0 when the
// command ran, whatever its result.
#include "archivers/archiverapi.h"
#include "platform/dynlib.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

long AddressSpaceInUse()
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tsarc_call LIMIT COMMAND_LINE\n");
        return 2;
    }
    platform::LibraryHandle handle = nullptr;
    platform::SymbolAddress address = nullptr;
    if (platform::LoadDynamicLibrary(QString::fromUtf8(TSARC_LIBRARY_PATH), handle) != 0
        || platform::FindSymbol(handle, "TsArc", address) != 0) {
        std::fprintf(stderr, "%s\n", platform::LastLoaderMessage().toLocal8Bit().constData());
        return 2;
    }
    const auto command = reinterpret_cast<ArchiverCommandFn>(address);
    std::vector<char> output(ARCHIVER_OUTPUT_SIZE, '\0');
    // A command that fails at once loads what the library loads on first use (iconv's
    // modules: one that cannot be loaded reads as an unknown charset), so that a limit
    // meets the command itself.
    command(nullptr, "x \"/nonexistent/missing.zip\" \"/nonexistent/\" *.*", output.data(), ARCHIVER_OUTPUT_SIZE);
    if (std::string(argv[1]) != "none") {
        const rlim_t limit = static_cast<rlim_t>(AddressSpaceInUse()) + std::strtoull(argv[1], nullptr, 10);
        const rlimit both{limit, limit};
        if (setrlimit(RLIMIT_AS, &both) != 0) {
            std::perror("setrlimit");
            return 2;
        }
    }
    const long before = PeakResidentKiB();
    const int32_t code = command(nullptr, argv[2], output.data(), ARCHIVER_OUTPUT_SIZE);
    std::printf("%d %ld\n%s", code, PeakResidentKiB() - before, output.data());
    return 0;
}
