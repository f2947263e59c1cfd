// Exports the command entry point "NoVer" but not "NoVerGetVersion".
#include "archivers/archiverapi.h"

extern "C" __attribute__((visibility("default"))) int32_t NoVer(void*, const char*, char* output, uint32_t size)
{
    if (size > 0)
        output[0] = '\0';
    return 0;
}
