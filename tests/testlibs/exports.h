/* The two entry points a generated test library exports under its names: EXPORT(name,
 * Command) gives a command entry point that answers nothing and succeeds, EXPORT(name,
 * Version) a version entry point that returns EXPORT_VERSION. */
#include <stdint.h>

/* A library may export only one of the two kinds. */
__attribute__((unused)) static int32_t Command(void* window, const char* commandLine, char* output, uint32_t size)
{
    (void)window;
    (void)commandLine;
    if (size > 0)
        output[0] = '\0';
    return 0;
}

__attribute__((unused)) static uint16_t Version(void)
{
    return EXPORT_VERSION;
}

#define EXPORT(name, target) __typeof__(target) name __attribute__((alias(#target), visibility("default")));
