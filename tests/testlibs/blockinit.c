/* An archiver library, prefix "BlockInit", whose initialisation does not return until the
 * file named by the environment variable TESSORA_TEST_INIT_RELEASE exists: a library that
 * blocks whoever loads it. Without the variable it loads at once. Its command entry point
 * answers nothing and succeeds. */
#define EXPORT_VERSION 1
#include "exports.h"

#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void WaitForRelease(void)
{
    const char* release = getenv("TESSORA_TEST_INIT_RELEASE");
    while (release && access(release, F_OK) != 0)
        usleep(10000);
}

EXPORT(BlockInit, Command)
EXPORT(BlockInitGetVersion, Version)
