/* A fault between an archive writer and its file, loaded with LD_PRELOAD into the program
 * under test: the one write(2) or pwrite(2) to a new archive that covers byte
 * TESSORA_FAULT_AT has that byte's lowest bit flipped (TESSORA_FAULT=flip), or is lost as a failing disk
 * loses it, reported written but leaving a hole (TESSORA_FAULT=drop). A new archive is
 * a file in the folder TESSORA_FAULT_FOLDER that has no name there yet: an unnamed file
 * (O_TMPFILE) or a ".tsarc-" temporary file. Every other write passes untouched, and so
 * does everything once the fault has happened.
 * TESSORA_FAULT=leave-out makes libarchive's writer leave out the entry named
 * TESSORA_FAULT_ENTRY with a warning only, as its ISO 9660 writer once did with a file of
 * 4 GiB: archive_write_header answers ARCHIVE_WARN without writing anything. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int s_done;

static int IsNewArchive(int fd)
{
    const char* folder = getenv("TESSORA_FAULT_FOLDER");
    if (!folder)
        return 0;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    const size_t length = strlen(folder);
    if (strncmp(path, folder, length) != 0 || path[length] != '/')
        return 0;
    const char* name = path + length + 1;
    return strncmp(name, ".tsarc-", 7) == 0 || (name[0] == '#' && strstr(name, " (deleted)"));
}

/* Whether the write of `size` bytes at `offset` is the faulty one; `at` gets where in it. */
static int IsFaulty(int fd, int64_t offset, size_t size, size_t* at)
{
    const char* where = getenv("TESSORA_FAULT_AT");
    if (s_done || !where || offset < 0 || !IsNewArchive(fd))
        return 0;
    const int64_t target = strtoll(where, NULL, 10);
    if (target < offset || target >= offset + (int64_t)size)
        return 0;
    *at = (size_t)(target - offset);
    s_done = 1;
    return 1;
}

static int Dropping(void)
{
    const char* kind = getenv("TESSORA_FAULT");
    return kind && strcmp(kind, "drop") == 0;
}

typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);

/* The bytes with the one at `at` flipped, or NULL when there is no memory. */
static void* Flipped(const void* data, size_t size, size_t at)
{
    unsigned char* copy = malloc(size);
    if (copy) {
        memcpy(copy, data, size);
        copy[at] ^= 0x01;
    }
    return copy;
}

ssize_t write(int fd, const void* data, size_t size)
{
    static WriteFn real;
    if (!real)
        real = (WriteFn)dlsym(RTLD_NEXT, "write");
    size_t at;
    if (!IsFaulty(fd, lseek(fd, 0, SEEK_CUR), size, &at))
        return real(fd, data, size);
    if (Dropping())
        return lseek(fd, (off_t)size, SEEK_CUR) < 0 ? -1 : (ssize_t)size;
    void* copy = Flipped(data, size, at);
    const ssize_t n = copy ? real(fd, copy, size) : -1;
    free(copy);
    return n;
}

static ssize_t FaultyPwrite(PwriteFn real, int fd, const void* data, size_t size, off_t offset)
{
    size_t at;
    if (!IsFaulty(fd, offset, size, &at))
        return real(fd, data, size, offset);
    if (Dropping())
        return (ssize_t)size;
    void* copy = Flipped(data, size, at);
    const ssize_t n = copy ? real(fd, copy, size, offset) : -1;
    free(copy);
    return n;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    static PwriteFn real;
    if (!real)
        real = (PwriteFn)dlsym(RTLD_NEXT, "pwrite");
    return FaultyPwrite(real, fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset)
{
    static PwriteFn real;
    if (!real)
        real = (PwriteFn)dlsym(RTLD_NEXT, "pwrite64");
    return FaultyPwrite(real, fd, data, size, offset);
}

/* libarchive's own functions, looked up in the loaded library when called: the shim is
 * loaded before it, and a library opened by dlopen is not in the global scope that
 * RTLD_NEXT searches. */
struct archive;
struct archive_entry;
typedef int (*WriteHeaderFn)(struct archive*, struct archive_entry*);
typedef const char* (*PathnameFn)(struct archive_entry*);
typedef void (*SetErrorFn)(struct archive*, int, const char*, ...);

static void* Libarchive(const char* name)
{
    void* library = dlopen(TESSORA_LIBARCHIVE_PATH, RTLD_NOLOAD | RTLD_LAZY);
    return library ? dlsym(library, name) : NULL;
}

int archive_write_header(struct archive* archive, struct archive_entry* entry)
{
    static WriteHeaderFn real;
    if (!real)
        real = (WriteHeaderFn)Libarchive("archive_write_header");
    if (!real)
        abort();
    const char* kind = getenv("TESSORA_FAULT");
    const char* left = getenv("TESSORA_FAULT_ENTRY");
    if (!s_done && kind && strcmp(kind, "leave-out") == 0 && left) {
        const PathnameFn pathname = (PathnameFn)Libarchive("archive_entry_pathname");
        const SetErrorFn setError = (SetErrorFn)Libarchive("archive_set_error");
        const char* name = pathname ? pathname(entry) : NULL;
        if (name && setError && strcmp(name, left) == 0) {
            s_done = 1;
            setError(archive, -1, "the entry is left out");
            return -20; /* ARCHIVE_WARN */
        }
    }
    return real(archive, entry);
}
