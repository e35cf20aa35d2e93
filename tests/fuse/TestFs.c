/* duplicator-testfs: a FUSE pass-through of a folder that misbehaves where the tests tell it to,
 * as discs and removable media do:
 *
 *   duplicator-testfs [OPTION]... ORIGIN MOUNTPOINT
 *     --eio PATH:FROM:TO     a read of PATH that touches its bytes FROM to TO-1 fails with EIO
 *     --fail-open PATH       opening PATH fails with EIO
 *     --dir-size PATH:BYTES  the folder PATH reports a size of BYTES
 *     --new-inodes           each look at a file or folder that is not held open reports a new
 *                            inode number, as FAT, exFAT and many FUSE file systems do once the
 *                            kernel has forgotten an unused inode
 *     --fsname NAME          the mount's source, as /proc/self/mountinfo shows it (a disc image:
 *                            the mount then reads as a FUSE reader of that disc)
 *     --ready-fd FD          "ready\n" is written to FD once the mount answers, then FD is closed
 *
 * PATH is the path inside the mount, beginning with "/". The file system runs in the foreground,
 * on one thread, and ends (unmounting) on SIGTERM or when it is unmounted. Everything else passes
 * through to ORIGIN unchanged. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

struct Rule {
    char *path;
    uint64_t from, to; /* --eio: the bad bytes; --dir-size: from is the size */
};

/* A file or folder of the origin, by its own identity, with the number this mount reports. */
struct Node {
    dev_t dev;
    ino_t ino;
    uint64_t reported;
    unsigned opens;
};

/* The one global state of the process. The three rule arrays come from the command line, and the
   node table grows as files are looked at. nextInode starts at 1000, so the reported numbers are
   1000, 1001 and so on, each used once. */
static struct {
    int origin;
    struct Rule *eio, *failOpen, *dirSize;
    size_t eioCount, failOpenCount, dirSizeCount;
    int newInodes;
    int readyFd;
    struct Node *nodes;
    size_t nodeCount, nodeRoom;
    uint64_t nextInode;
} g = {-1, NULL, NULL, NULL, 0, 0, 0, 0, -1, NULL, 0, 0, 1000};

/* The origin's name for path: "." for the root, else path without its leading "/". */
static const char *local(const char *path)
{
    /* Every call into the origin is an *at call relative to g.origin, so "/" becomes "." and
       "/a/b" becomes "a/b". */
    return path[1] ? path + 1 : ".";
}

/* Linear scan with an exact string match, where the first rule for a path wins. It serves
   --fail-open and --dir-size; tfsRead scans the --eio rules itself, since a path may have several
   bad ranges. */
static const struct Rule *findRule(const struct Rule *rules, size_t count, const char *path)
{
    for (size_t i = 0; i < count; ++i)
        if (strcmp(rules[i].path, path) == 0)
            return &rules[i];
    return NULL;
}

/* Finds the node for st's device and inode, or appends one with the next number. The room grows
   64, 128, 256 and so on. It returns NULL when realloc fails, and callers then leave the inode
   alone. A returned pointer holds only until a later call appends. */
static struct Node *nodeOf(const struct stat *st)
{
    for (size_t i = 0; i < g.nodeCount; ++i)
        if (g.nodes[i].dev == st->st_dev && g.nodes[i].ino == st->st_ino)
            return &g.nodes[i];
    if (g.nodeCount == g.nodeRoom) {
        const size_t room = g.nodeRoom ? 2 * g.nodeRoom : 64;
        struct Node *grown = realloc(g.nodes, room * sizeof *grown);
        if (!grown)
            return NULL;
        g.nodes = grown;
        g.nodeRoom = room;
    }
    struct Node *node = &g.nodes[g.nodeCount++];
    node->dev = st->st_dev;
    node->ino = st->st_ino;
    node->reported = g.nextInode++;
    node->opens = 0;
    return node;
}

/* Counts an open (delta 1) or a close (-1) of the file or folder open as fd. */
static void countOpen(int fd, int delta)
{
    struct stat st;
    /* Open counting only matters for --new-inodes. A failed fstat leaves the count untouched. */
    if (!g.newInodes || fstat(fd, &st) != 0)
        return;
    struct Node *node = nodeOf(&st);
    if (node)
        node->opens += delta;
}

/* With --new-inodes, a node with no open handle gets a fresh number on every look. On the first
   getattr of a file, nodeOf stores 1000 and this code replaces it with 1001; the next getattr
   reports 1002. While the file is held open it keeps its last number. */
static void present(const char *path, struct stat *st)
{
    if (g.newInodes) {
        struct Node *node = nodeOf(st);
        if (node) {
            if (node->opens == 0)
                node->reported = g.nextInode++;
            st->st_ino = node->reported;
        }
    }
    /* The size override applies only when the origin entry really is a folder; a rule naming a
       file changes nothing. */
    const struct Rule *size = findRule(g.dirSize, g.dirSizeCount, path);
    if (size && S_ISDIR(st->st_mode))
        st->st_size = (off_t)size->from;
}

static void *tfsInit(struct fuse_conn_info *conn, struct fuse_config *cfg)
{
    (void)conn;
    /* use_ino makes the kernel show st_ino as set here. The zero timeouts stop the kernel from
       caching lookups and attributes, so each look reaches tfsGetattr and present. */
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    /* The ready line is written at most once, and the fd is then closed so a reader of it sees end
       of file after it. */
    if (g.readyFd >= 0) {
        if (write(g.readyFd, "ready\n", 6) != 6)
            perror("duplicator-testfs: ready");
        close(g.readyFd);
        g.readyFd = -1;
    }
    return NULL;
}

static int tfsGetattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    /* With an open handle the held fd is asked; otherwise the path is. AT_SYMLINK_NOFOLLOW reports
       a link as a link. */
    const int r =
        fi ? fstat((int)fi->fh, st) : fstatat(g.origin, local(path), st, AT_SYMLINK_NOFOLLOW);
    if (r != 0)
        return -errno;
    present(path, st);
    return 0;
}

static int tfsReadlink(const char *path, char *buffer, size_t size)
{
    /* readlinkat does not terminate the text, so one byte is kept for the '\0'; a longer target
       comes back cut short. */
    const ssize_t n = readlinkat(g.origin, local(path), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

static int tfsOpendir(const char *path, struct fuse_file_info *fi)
{
    /* The folder's fd is kept in fh for tfsReaddir and counted as an open, so its inode number
       holds while it is open. */
    const int fd = openat(g.origin, local(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    countOpen(fd, 1);
    fi->fh = (uint64_t)fd;
    return 0;
}

static int tfsReaddir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info *fi, enum fuse_readdir_flags flags)
{
    (void)path;
    (void)offset;
    (void)flags;
    /* A dup is used because closedir closes its fd, and fh must live on until tfsReleasedir. */
    const int fd = dup((int)fi->fh);
    DIR *dir = fd >= 0 ? fdopendir(fd) : NULL;
    if (!dir) {
        if (fd >= 0)
            close(fd);
        return -errno;
    }
    /* Each call lists from the start and passes offset 0 to fill, so the whole listing goes out in
       one call. A nonzero fill result means the buffer is full. */
    rewinddir(dir);
    const struct dirent *entry;
    while ((entry = readdir(dir)) != NULL)
        if (fill(buffer, entry->d_name, NULL, 0, 0) != 0)
            break;
    closedir(dir);
    return 0;
}

static int tfsReleasedir(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    countOpen((int)fi->fh, -1);
    close((int)fi->fh);
    return 0;
}

static int tfsFsyncdir(const char *path, int dataOnly, struct fuse_file_info *fi)
{
    (void)path;
    (void)dataOnly;
    return fsync((int)fi->fh) == 0 ? 0 : -errno;
}

static int openFile(const char *path, struct fuse_file_info *fi, int create, mode_t mode)
{
    /* A --fail-open rule is checked before the origin is touched, so creating a listed path fails
       too. */
    if (findRule(g.failOpen, g.failOpenCount, path))
        return -EIO;
    const int fd =
        openat(g.origin, local(path), fi->flags | O_CLOEXEC | (create ? O_CREAT : 0), mode);
    if (fd < 0)
        return -errno;
    countOpen(fd, 1);
    fi->fh = (uint64_t)fd;
    return 0;
}

static int tfsOpen(const char *path, struct fuse_file_info *fi)
{
    return openFile(path, fi, 0, 0);
}

static int tfsCreate(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    return openFile(path, fi, 1, mode);
}

static int tfsRead(const char *path, char *buffer, size_t size, off_t offset,
                   struct fuse_file_info *fi)
{
    /* The read and the rule are both half-open ranges. With --eio /f:4096:8192, a read at 0 of
       4096 bytes passes (4096 < 4096 is false). A read at 4000 of 200 bytes overlaps and fails as
       a whole, with no partial data. */
    const uint64_t from = (uint64_t)offset, to = from + size;
    for (size_t i = 0; i < g.eioCount; ++i)
        if (strcmp(g.eio[i].path, path) == 0 && from < g.eio[i].to && g.eio[i].from < to)
            return -EIO;
    const ssize_t n = pread((int)fi->fh, buffer, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int tfsWrite(const char *path, const char *buffer, size_t size, off_t offset,
                    struct fuse_file_info *fi)
{
    (void)path;
    const ssize_t n = pwrite((int)fi->fh, buffer, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int tfsRelease(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    /* countOpen needs fstat on the fd, so it runs before the close. */
    countOpen((int)fi->fh, -1);
    close((int)fi->fh);
    return 0;
}

static int tfsFsync(const char *path, int dataOnly, struct fuse_file_info *fi)
{
    (void)path;
    return (dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh)) == 0 ? 0 : -errno;
}

static int tfsFallocate(const char *path, int mode, off_t offset, off_t length,
                        struct fuse_file_info *fi)
{
    (void)path;
    return fallocate((int)fi->fh, mode, offset, length) == 0 ? 0 : -errno;
}

static int tfsTruncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    if (fi)
        return ftruncate((int)fi->fh, size) == 0 ? 0 : -errno;
    /* Truncation without a handle opens the origin file just long enough to truncate it. */
    const int fd = openat(g.origin, local(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int r = ftruncate(fd, size) == 0 ? 0 : -errno;
    close(fd);
    return r;
}

static int tfsMkdir(const char *path, mode_t mode)
{
    return mkdirat(g.origin, local(path), mode) == 0 ? 0 : -errno;
}

static int tfsUnlink(const char *path)
{
    return unlinkat(g.origin, local(path), 0) == 0 ? 0 : -errno;
}

static int tfsRmdir(const char *path)
{
    return unlinkat(g.origin, local(path), AT_REMOVEDIR) == 0 ? 0 : -errno;
}

static int tfsSymlink(const char *target, const char *path)
{
    return symlinkat(target, g.origin, local(path)) == 0 ? 0 : -errno;
}

static int tfsRename(const char *from, const char *to, unsigned int flags)
{
    /* The flags are passed on to renameat2 unchanged. */
    return renameat2(g.origin, local(from), g.origin, local(to), flags) == 0 ? 0 : -errno;
}

static int tfsChmod(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    const int r = fi ? fchmod((int)fi->fh, mode) : fchmodat(g.origin, local(path), mode, 0);
    return r == 0 ? 0 : -errno;
}

static int tfsChown(const char *path, uid_t uid, gid_t gid, struct fuse_file_info *fi)
{
    const int r = fi ? fchown((int)fi->fh, uid, gid)
                     : fchownat(g.origin, local(path), uid, gid, AT_SYMLINK_NOFOLLOW);
    return r == 0 ? 0 : -errno;
}

static int tfsUtimens(const char *path, const struct timespec times[2], struct fuse_file_info *fi)
{
    const int r = fi ? futimens((int)fi->fh, times)
                     : utimensat(g.origin, local(path), times, AT_SYMLINK_NOFOLLOW);
    return r == 0 ? 0 : -errno;
}

static int tfsStatfs(const char *path, struct statvfs *st)
{
    (void)path;
    /* The origin's figures are reported whatever the path. */
    return fstatvfs(g.origin, st) == 0 ? 0 : -errno;
}

static const struct fuse_operations kOperations = {
    .init = tfsInit,
    .getattr = tfsGetattr,
    .readlink = tfsReadlink,
    .opendir = tfsOpendir,
    .readdir = tfsReaddir,
    .releasedir = tfsReleasedir,
    .fsyncdir = tfsFsyncdir,
    .open = tfsOpen,
    .create = tfsCreate,
    .read = tfsRead,
    .write = tfsWrite,
    .release = tfsRelease,
    .fsync = tfsFsync,
    .fallocate = tfsFallocate,
    .truncate = tfsTruncate,
    .mkdir = tfsMkdir,
    .unlink = tfsUnlink,
    .rmdir = tfsRmdir,
    .symlink = tfsSymlink,
    .rename = tfsRename,
    .chmod = tfsChmod,
    .chown = tfsChown,
    .utimens = tfsUtimens,
    .statfs = tfsStatfs,
};

/* Malformed command lines exit with 2; failing to open the origin exits with 1. */
static int usage(const char *why)
{
    fprintf(stderr, "duplicator-testfs: %s\n", why);
    return 2;
}

/* PATH:A[:B] into rule; false when malformed. */
static int parseRule(char *text, struct Rule *rule, int withEnd)
{
    /* The text is split from the right, so a path may itself hold ':'. "/a:b:10:20" gives to 20,
       from 10 and path "/a:b". The colons are overwritten in argv, and rule->path points there. */
    char *colon = strrchr(text, ':');
    if (!colon || text[0] != '/')
        return 0;
    char *end = NULL;
    if (withEnd) {
        rule->to = strtoull(colon + 1, &end, 10);
        if (*end)
            return 0;
        *colon = '\0';
        colon = strrchr(text, ':');
        if (!colon)
            return 0;
    }
    rule->from = strtoull(colon + 1, &end, 10);
    if (*end)
        return 0;
    *colon = '\0';
    rule->path = text;
    return 1;
}

static int addRule(struct Rule **rules, size_t *count, char *text, int kind)
{
    /* The array is grown before the text is checked. On failure the count stays, so the next rule
       reuses the slot. */
    struct Rule *grown = realloc(*rules, (*count + 1) * sizeof *grown);
    if (!grown)
        return 0;
    *rules = grown;
    struct Rule *rule = &grown[*count];
    /* Zeroing leaves from and to at 0 for --fail-open rules, which carry only a path. */
    memset(rule, 0, sizeof *rule);
    if (kind == 0) {
        if (text[0] != '/')
            return 0;
        rule->path = text;
    } else if (!parseRule(text, rule, kind == 2)) {
        return 0;
    }
    ++*count;
    return 1;
}

int main(int argc, char **argv)
{
    const char *fsname = "duplicator-testfs";
    int i = 1;
    /* Options end at the first argument that does not begin with "--"; exactly ORIGIN and
       MOUNTPOINT must follow. */
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        const char *option = argv[i];
        if (strcmp(option, "--new-inodes") == 0) {
            g.newInodes = 1;
            continue;
        }
        /* Each option other than --new-inodes takes the next argument as its value. */
        if (i + 1 >= argc)
            return usage("an option lacks its value");
        char *value = argv[++i];
        int ok = 1;
        if (strcmp(option, "--eio") == 0)
            ok = addRule(&g.eio, &g.eioCount, value, 2);
        else if (strcmp(option, "--fail-open") == 0)
            ok = addRule(&g.failOpen, &g.failOpenCount, value, 0);
        else if (strcmp(option, "--dir-size") == 0)
            ok = addRule(&g.dirSize, &g.dirSizeCount, value, 1);
        else if (strcmp(option, "--fsname") == 0)
            fsname = value;
        else if (strcmp(option, "--ready-fd") == 0)
            g.readyFd = atoi(value);
        else
            return usage("unknown option");
        if (!ok)
            return usage("malformed rule");
    }
    if (argc - i != 2)
        return usage("usage: duplicator-testfs [OPTION]... ORIGIN MOUNTPOINT");
    /* The fsname goes into a comma-separated -o list, where ',' would start a new option and '\\'
       escapes a character. */
    if (strchr(fsname, ',') || strchr(fsname, '\\'))
        return usage("the fsname may hold no ',' or '\\'");
    /* Every operation resolves its path against this descriptor, opened before the mount. */
    g.origin = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g.origin < 0) {
        perror("duplicator-testfs: origin");
        return 1;
    }
    char options[4200];
    /* snprintf cuts an fsname that does not fit the buffer. */
    snprintf(options, sizeof options, "fsname=%s,subtype=duplicatortest", fsname);
    /* "-f" keeps the process in the foreground, so the test can reap it. "-s" keeps it on one
       thread, which the unlocked global table g relies on. */
    char *fuseArgv[] = {argv[0], "-f", "-s", "-o", options, argv[i + 1], NULL};
    /* 6 counts the arguments before the terminating NULL. */
    return fuse_main(6, fuseArgv, &kOperations, NULL);
}
