/*
 * Hands out the version text that TESSORA_VERSION fixes at compile time.
 */
#include "resources/programversion.h"

const char* GetProgramVersion()
{
    return TESSORA_VERSION;
}
