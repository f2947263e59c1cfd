/* Symbols of every kind a dynamic symbol table holds, for the export name reader. Exported
 * functions: Weak and WeakGetVersion (weak), Protected and ProtectedGetVersion (protected
 * visibility), Resolved and ResolvedGetVersion (resolved at load time), Data and Missing.
 * No exported functions: DataGetVersion (a variable), MissingGetVersion (only referred to,
 * weakly, and defined nowhere), getenv (imported), Local (hidden). */
#define EXPORT_VERSION 1
#include "exports.h"

#include <stdlib.h>

#define API __attribute__((visibility("default")))

typedef int32_t (*CommandFn)(void*, const char*, char*, uint32_t);
typedef uint16_t (*VersionFn)(void);

API __attribute__((weak)) int32_t Weak(void* window, const char* commandLine, char* output, uint32_t size)
{
    return Command(window, commandLine, output, size);
}
API __attribute__((weak)) uint16_t WeakGetVersion(void)
{
    return Version();
}

__attribute__((visibility("protected"))) int32_t Protected(void* window, const char* commandLine, char* output, uint32_t size)
{
    return Command(window, commandLine, output, size);
}
__attribute__((visibility("protected"))) uint16_t ProtectedGetVersion(void)
{
    return Version();
}

static CommandFn ResolveCommand(void)
{
    return Command;
}
static VersionFn ResolveVersion(void)
{
    return Version;
}
API int32_t Resolved(void*, const char*, char*, uint32_t) __attribute__((ifunc("ResolveCommand")));
API uint16_t ResolvedGetVersion(void) __attribute__((ifunc("ResolveVersion")));

API uint16_t DataGetVersion = 1;
EXPORT(Data, Command)

extern uint16_t MissingGetVersion(void) __attribute__((weak));
API int32_t Missing(void* window, const char* commandLine, char* output, uint32_t size)
{
    if (MissingGetVersion || getenv(commandLine))
        return 1;
    return Command(window, commandLine, output, size);
}

int32_t Local(void)
{
    return 0;
}
