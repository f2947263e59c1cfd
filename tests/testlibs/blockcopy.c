/* A copy that does not return, as one from a network file system that stopped answering:
 * loaded into the program under test with LD_PRELOAD, or linked into a test program ahead
 * of the C library, it holds every copy_file_range(2) whose source is the file named by
 * TESSORA_TEST_COPY_BLOCK until the file named by TESSORA_TEST_COPY_RELEASE exists.
 * Without a release file the copy is not held. Every other call passes untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*CopyFileRange)(int, off_t*, int, off_t*, size_t, unsigned int);

static int IsBlockedSource(int fd)
{
    const char* blocked = getenv("TESSORA_TEST_COPY_BLOCK");
    char wanted[PATH_MAX];
    if (!blocked || !realpath(blocked, wanted))
        return 0;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return strcmp(path, wanted) == 0;
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t length, unsigned int flags)
{
    if (IsBlockedSource(in)) {
        /* Kept: the test may change its environment while the copy waits. */
        const char* release = getenv("TESSORA_TEST_COPY_RELEASE");
        char* wait = release ? strdup(release) : NULL;
        while (wait && access(wait, F_OK) != 0)
            usleep(10000);
        free(wait);
    }
    static CopyFileRange real;
    if (!real)
        real = (CopyFileRange)dlsym(RTLD_NEXT, "copy_file_range");
    return real(in, inOffset, out, outOffset, length, flags);
}
