/*
 * The common archiver interface: what an archiver library exports and what Tessora
 * relies on. A library exports two functions with C linkage, named by its prefix:
 *
 *   <prefix>            the command entry point (ArchiverCommandFn)
 *   <prefix>GetVersion  the version entry point (ArchiverGetVersionFn)
 *
 * Command entry point
 *   window       the owner window's native handle, or NULL; the library may own windows
 *                of its own by it.
 *   commandLine  a NUL-terminated UTF-8 command line, built from the user's template.
 *   output       a caller-owned buffer of `size` bytes (always ARCHIVER_OUTPUT_SIZE). The
 *                library writes a NUL-terminated UTF-8 report of what it did. The caller
 *                reads at most size - 1 bytes, up to the first NUL, whatever was written.
 *   result       0 .. ARCHIVER_FAILURE_MIN - 1 (negative values included): success;
 *                ARCHIVER_FAILURE_MIN and above: failure.
 *   The call does the whole job before it returns.
 *
 * Version entry point: the library's version, 100 meaning 1.00.
 */
#ifndef TESSORA_ARCHIVERAPI_H
#define TESSORA_ARCHIVERAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*ArchiverCommandFn)(void* window, const char* commandLine, char* output, uint32_t size);
typedef uint16_t (*ArchiverGetVersionFn)(void);

#define ARCHIVER_OUTPUT_SIZE 4096u
#define ARCHIVER_FAILURE_MIN 0x8000

#ifdef __cplusplus
}
#endif

#endif
