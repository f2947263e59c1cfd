/*
 * The common archiver interface: what an archiver library exports and what Tessora
 * relies on. A library exports two functions with C linkage, named by its prefix, and may
 * export a third:
 *
 *   <prefix>             the command entry point (ArchiverCommandFn)
 *   <prefix>GetVersion   the version entry point (ArchiverGetVersionFn)
 *   <prefix>SetProgress  optional: the progress entry point (ArchiverSetProgressFn)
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
 *   The call does the whole job before it returns. The host may call it from any thread,
 *   but from one thread at a time.
 *
 * Version entry point: the library's version, 100 meaning 1.00.
 *
 * Progress entry point (optional). A library that can report how far a command has got,
 * and stop one when asked, exports it; a host looks it up by name and does without it
 * when it is missing (it then shows no figures, and a stop takes effect only when the
 * command returns).
 *   callback     the host's progress callback (ArchiverProgressFn), or NULL for none.
 *   context      handed back unchanged to every call of the callback.
 *   The registration belongs to the calling thread: it holds for the command calls that
 *   thread makes until the thread registers again (NULL removes it); calls on other
 *   threads never see it. A host registers right before a command call and removes the
 *   registration right after it, so no call outlives the context.
 *
 * Progress callback (ArchiverProgressFn), written by the host, called by the library:
 *   Only during a command call, on the thread that made it, and never after the call has
 *   returned. The library calls it at every entry and at least after each block of data
 *   it processes (a few MiB at most), so that a request to stop is seen soon.
 *   context      as registered.
 *   entry        the NUL-terminated UTF-8 name of the entry being worked on, as the output
 *                names it, or "" when there is none (reading headers, closing). Valid only
 *                during the callback. A library that reads a new archive back to check
 *                it, after writing it, puts ARCHIVER_ENTRY_CHECKING (a control character,
 *                which no name the output shows holds) before each name it checks, ""
 *                included, so that a host can say that the archive is being checked.
 *   done         the work done so far, in bytes as the library counts them (see its own
 *                header: the archive read, the files fed, ...); it never decreases within
 *                one command call.
 *   total        what `done` reaches when the command ends, or 0 when the library cannot
 *                tell; `done` may pass it when files grow while they are read.
 *   result       0: go on. Any other value asks the library to stop: it stops as soon as it
 *                can, calls the callback no more, removes its partial output (a file half
 *                extracted; a new archive not yet in place, so that an existing archive
 *                stays as it was and nothing is left beside it) and returns a "cancelled"
 *                code of its own, at or above ARCHIVER_FAILURE_MIN. It still writes its
 *                report into the output buffer.
 *   The callback must return quickly and must not call into the library.
 */
#ifndef TESSORA_ARCHIVERAPI_H
#define TESSORA_ARCHIVERAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*ArchiverCommandFn)(void* window, const char* commandLine, char* output, uint32_t size);
typedef uint16_t (*ArchiverGetVersionFn)(void);
typedef int32_t (*ArchiverProgressFn)(void* context, const char* entry, uint64_t done, uint64_t total);
typedef void (*ArchiverSetProgressFn)(ArchiverProgressFn callback, void* context);

#define ARCHIVER_OUTPUT_SIZE 4096u
#define ARCHIVER_FAILURE_MIN 0x8000
/* Before the entry name of a progress call: the new archive is being checked. */
#define ARCHIVER_ENTRY_CHECKING "\001"
/* Appended to the prefix to name the optional progress entry point. */
#define ARCHIVER_SET_PROGRESS_SUFFIX "SetProgress"

#ifdef __cplusplus
}
#endif

#endif
