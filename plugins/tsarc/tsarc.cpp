/*
 * Exports the C entry points and turns each command into a call of the extracting, creating,
 * listing or repacking code. Commands run inside one wrapper that owns the report and progress
 * objects, copies the report out and keeps a failed allocation from crossing the C boundary. The
 * callback is registered separately, per thread, so it has to be set on the thread that will run
 * the command.
 */
#include "plugins/tsarc/tsarc.h"

#include "plugins/tsarc/cmdline.h"
#include "plugins/tsarc/names.h"
#include "plugins/tsarc/progress.h"
#include "plugins/tsarc/read/extract.h"
#include "plugins/tsarc/read/listing.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/write/create.h"
#include "plugins/tsarc/write/streamed.h"

#include <new>

namespace {

constexpr const char* kUsage = "usage: x|a|u [-l N] [-t N] [-f NAME] [-c CHARSET] [-n] ARCHIVE FOLDER/ [PATTERN...]";

// Runs one call of an entry point: its report goes into the caller's buffer, names are
// converted as UTF-8 whatever the host's locale, and running out of memory anywhere
// ends the call with its own code.
template <typename Call>
int32_t Guarded(char* output, uint32_t size, const Call& call)
{
    // The last byte is kept for the NUL; a size of 0 must not wrap around to a huge limit.
    const size_t limit = size > 0 ? size - 1 : 0;
    try {
        tsarc::CReport report(limit);
        const tsarc::CUtf8Locale locale;
        tsarc::CProgress progress;
        const int32_t code = call(report, progress);
        report.WriteTo(output, size);
        return code;
    } catch (const std::bad_alloc&) {
        // Only allocation can throw here; the text must not allocate any more.
        static const char text[] = "error: out of memory\n";
        if (output && size > 0) {
            size_t n = 0;
            // Cuts the text to the buffer: with size 8, limit is 7, so "error: " is copied and the
            // NUL goes to output[7].
            for (; n < limit && n + 1 < sizeof text; ++n)
                output[n] = text[n];
            output[n] = '\0';
        }
        return TSARC_E_NOMEMORY;
    }
}

// On failure the report already holds the error and the usage line, so callers only return
// TSARC_E_CMDLINE. `noFolder` is passed on for listing, whose FOLDER is "".
bool Parse(const char* commandLine, tsarc::CCommand& command, tsarc::CReport& report, bool noFolder)
{
    std::string error;
    if (tsarc::ParseCommandLine(commandLine, command, error, noFolder))
        return true;
    report.Error("", error);
    report.Summary(kUsage);
    return false;
}

} // namespace

extern "C" __attribute__((visibility("default")))
int32_t TsArc(void* /*window*/, const char* commandLine, char* output, uint32_t size)
{
    return Guarded(output, size, [&](tsarc::CReport& report, tsarc::CProgress& progress) {
        tsarc::CCommand command;
        if (!Parse(commandLine, command, report, false))
            return TSARC_E_CMDLINE;
        return command.m_cAction == 'x' ? tsarc::RunExtract(command, report, progress)
                                        : tsarc::RunCreate(command, report, progress);
    });
}

// An extern "C" symbol carries no parameter types, so a mismatch with the interface would link
// unnoticed; this stops the build instead.
static_assert(std::is_same_v<decltype(&TsArc), ArchiverCommandFn>);

extern "C" __attribute__((visibility("default")))
uint16_t TsArcGetVersion(void)
{
    return TSARC_VERSION;
}

static_assert(std::is_same_v<decltype(&TsArcGetVersion), ArchiverGetVersionFn>);

extern "C" __attribute__((visibility("default")))
void TsArcSetProgress(ArchiverProgressFn callback, void* context)
{
    tsarc::SetThreadProgress(callback, context);
}

static_assert(std::is_same_v<decltype(&TsArcSetProgress), ArchiverSetProgressFn>);

extern "C" __attribute__((visibility("default")))
int32_t TsArcList(void* /*window*/, const char* commandLine, ArchiverListEntryFn entry, void* context, char* output,
                  uint32_t size)
{
    return Guarded(output, size, [&](tsarc::CReport& report, tsarc::CProgress& progress) {
        tsarc::CCommand command;
        if (!Parse(commandLine, command, report, true))
            return TSARC_E_CMDLINE;
        // The parser accepts a and u as well, so they are turned away here, before any entry is
        // handed over.
        if (command.m_cAction != 'x') {
            report.Error("", "only an x command can be listed");
            return TSARC_E_CMDLINE;
        }
        return tsarc::RunList(command, entry, context, report, progress);
    });
}

static_assert(std::is_same_v<decltype(&TsArcList), ArchiverListFn>);

extern "C" __attribute__((visibility("default")))
int32_t TsArcRepack(void* /*window*/, const char* commandLine, const ArchiverRepackSource* sources, uint32_t count,
                    char* output, uint32_t size, uint32_t* failed)
{
    // `count` means that no source is to blame: with 3 sources, 1 names the second and 3 none.
    uint32_t failedSource = count;
    const int32_t code = Guarded(output, size, [&](tsarc::CReport& report, tsarc::CProgress& progress) {
        // The line goes on unparsed, because one that does not fit is declined with a warning
        // rather than failed as TSARC_E_CMDLINE.
        return tsarc::RunRepack(commandLine, sources, count, report, progress, failedSource);
    });
    // Set after Guarded has returned, so the caller gets a value even when memory ran out.
    if (failed)
        *failed = failedSource;
    return code;
}

static_assert(std::is_same_v<decltype(&TsArcRepack), ArchiverRepackFn>);
