#include "plugins/tsarc/tsarc.h"

#include "plugins/tsarc/cmdline.h"
#include "plugins/tsarc/names.h"
#include "plugins/tsarc/progress.h"
#include "plugins/tsarc/read/extract.h"
#include "plugins/tsarc/report.h"
#include "plugins/tsarc/write/create.h"

#include <new>

namespace {

int32_t Run(const char* commandLine, tsarc::CReport& report)
{
    tsarc::CCommand command;
    std::string error;
    if (!tsarc::ParseCommandLine(commandLine, command, error)) {
        report.Error("", error);
        report.Summary("usage: x|a|u [-l N] [-t N] [-f NAME] [-c CHARSET] [-n] ARCHIVE FOLDER/ [PATTERN...]");
        return TSARC_E_CMDLINE;
    }
    const tsarc::CUtf8Locale locale;
    tsarc::CProgress progress;
    return command.m_cAction == 'x' ? tsarc::RunExtract(command, report, progress)
                                    : tsarc::RunCreate(command, report, progress);
}

} // namespace

extern "C" __attribute__((visibility("default")))
int32_t TsArc(void* /*window*/, const char* commandLine, char* output, uint32_t size)
{
    const size_t limit = size > 0 ? size - 1 : 0;
    try {
        tsarc::CReport report(limit);
        const int32_t code = Run(commandLine, report);
        report.WriteTo(output, size);
        return code;
    } catch (const std::bad_alloc&) {
        // Only allocation can throw here; the text must not allocate any more.
        static const char text[] = "error: out of memory\n";
        if (output && size > 0) {
            size_t n = 0;
            for (; n < limit && n + 1 < sizeof text; ++n)
                output[n] = text[n];
            output[n] = '\0';
        }
        return TSARC_E_NOMEMORY;
    }
}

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
