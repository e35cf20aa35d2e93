/* Loaded before umockdev's preload in the drive tests: an exclusive open (O_EXCL) of a device
 * node /dev/NAME fails with EBUSY while the file NAME exists in the folder that
 * DUPLICATOR_TEST_HELD_NODES names, as the kernel answers while another program holds the drive.
 * umockdev's own preload passes O_EXCL on a mocked node through to a plain file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int (*open_fn)(const char *, int, ...);

static int held(const char *path, int flags)
{
    const char *dir = getenv("DUPLICATOR_TEST_HELD_NODES");
    char marker[4096];
    struct stat st;
    if (!dir || !path || !(flags & O_EXCL) || strncmp(path, "/dev/", 5) != 0)
        return 0;
    if (snprintf(marker, sizeof marker, "%s/%s", dir, path + 5) >= (int)sizeof marker)
        return 0;
    return stat(marker, &st) == 0;
}

static int forward(const char *name, const char *path, int flags, mode_t mode)
{
    open_fn next = (open_fn)dlsym(RTLD_NEXT, name);
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    return next(path, flags, mode);
}

#define HELD_OPEN(name)                                                                        \
    int name(const char *path, int flags, ...)                                                 \
    {                                                                                          \
        mode_t mode = 0;                                                                       \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                   \
            va_list ap;                                                                        \
            va_start(ap, flags);                                                               \
            mode = (mode_t)va_arg(ap, int);                                                    \
            va_end(ap);                                                                        \
        }                                                                                      \
        if (held(path, flags)) {                                                               \
            errno = EBUSY;                                                                     \
            return -1;                                                                         \
        }                                                                                      \
        return forward(#name, path, flags, mode);                                              \
    }

HELD_OPEN(open)
HELD_OPEN(open64)
