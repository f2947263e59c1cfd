/*
 * The common archiver interface: what an archiver library exports and what Tessora
 * relies on. A library exports two functions with C linkage, named by its prefix, and may
 * export more:
 *
 *   <prefix>             the command entry point (ArchiverCommandFn)
 *   <prefix>GetVersion   the version entry point (ArchiverGetVersionFn)
 *   <prefix>SetProgress  optional: the progress entry point (ArchiverSetProgressFn)
 *   <prefix>List         optional: the listing entry point (ArchiverListFn)
 *   <prefix>Repack       optional: the streamed repack entry point (ArchiverRepackFn)
 *
 * A host looks the optional ones up by name when it binds the library and does without
 * each one that is missing.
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
 *
 * Listing entry point (optional): what extracting an archive would put in a folder,
 * read from its headers, without extracting anything.
 *   commandLine  the extract command line the host would run, built from the user's
 *                template with the folder ("%2") given as "".
 *   entry        called once for each entry the extraction would make (ArchiverListEntryFn),
 *                in the archive's order; any other value than 0 stops the listing, which
 *                then fails as a stopped command does.
 *   Output and result as for the command entry point: an archive that extraction would
 *   refuse (a damaged one, a name that leaves the folder) fails the listing the same way.
 *   Progress registration and stop hold as for a command call.
 *
 * Entry callback (ArchiverListEntryFn), written by the host:
 *   name         the entry's path as extraction would create it, relative, "/" between
 *                folders, no trailing "/"; valid only during the callback.
 *   size         a file's data in bytes as its header gives it (0 for what is not a
 *                file), or ARCHIVER_SIZE_UNKNOWN.
 *   kind         ARCHIVER_KIND_FILE, ARCHIVER_KIND_FOLDER or ARCHIVER_KIND_LINK.
 *
 * Streamed repack entry point (optional): writes a new archive straight from source
 * archives and plain files, with no folder in between, and gives the same archive a
 * host would get by extracting every source archive into one new folder in turn, copying
 * each plain file in under its name, and archiving that folder with `commandLine`.
 *   commandLine  the archive command line the host would run, built from the user's
 *                template with the folder ("%2") given as "".
 *   sources      `count` sources in the job's order; where two give the same name, the
 *                later one wins, as in the folder. Each is an ArchiverRepackSource.
 *   failed       set on failure: the index of the source that could not be read, or
 *                `count` when the new archive could not be written.
 *   Result: ARCHIVER_REPACK_DECLINED when the library cannot give that same archive this
 *   way (an option it cannot honour on the command line, an entry only a real folder
 *   would treat right); it has then written and left nothing, and its output says why.
 *   Otherwise as for the command entry point; the new archive is written and put in
 *   place as the archive command line would, a failure or stop leaving nothing.
 *   Progress registration and stop hold as for a command call.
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
typedef int32_t (*ArchiverListEntryFn)(void* context, const char* name, uint64_t size, uint32_t kind);
typedef int32_t (*ArchiverListFn)(void* window, const char* commandLine, ArchiverListEntryFn entry, void* context,
                                  char* output, uint32_t size);

typedef struct ArchiverRepackSource
{
    /* An archive: its extract command line, the folder ("%2") given as "". NULL for a
       plain file. */
    const char* commandLine;
    /* A plain file: its path, and the file name it takes in the new archive. */
    const char* path;
    const char* name;
} ArchiverRepackSource;

typedef int32_t (*ArchiverRepackFn)(void* window, const char* commandLine, const ArchiverRepackSource* sources,
                                    uint32_t count, char* output, uint32_t size, uint32_t* failed);

#define ARCHIVER_OUTPUT_SIZE 4096u
#define ARCHIVER_FAILURE_MIN 0x8000
/* Before the entry name of a progress call: the new archive is being checked. */
#define ARCHIVER_ENTRY_CHECKING "\001"
/* Appended to the prefix to name the optional entry points. */
#define ARCHIVER_SET_PROGRESS_SUFFIX "SetProgress"
#define ARCHIVER_LIST_SUFFIX "List"
#define ARCHIVER_REPACK_SUFFIX "Repack"

#define ARCHIVER_SIZE_UNKNOWN UINT64_MAX
#define ARCHIVER_KIND_FILE 0u
#define ARCHIVER_KIND_FOLDER 1u
#define ARCHIVER_KIND_LINK 2u
/* The streamed repack's answer when the host must take the folder way instead. */
#define ARCHIVER_REPACK_DECLINED 0x7FFF

#ifdef __cplusplus
}
#endif

#endif
