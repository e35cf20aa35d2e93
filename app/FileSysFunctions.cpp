#include "FileSysFunctions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace
{

// statfs magic numbers (linux/magic.h, plus those it lacks).
enum : uint32_t {
    kMagicIso9660 = 0x9660,
    kMagicUdf = 0x15013346,
    kMagicExt = 0xEF53, // ext2, ext3 and ext4
    kMagicXfs = 0x58465342,
    kMagicBtrfs = 0x9123683E,
    kMagicF2fs = 0xF2F52010,
    kMagicZfs = 0x2FC12FC1,
    kMagicTmpfs = 0x01021994,
    kMagicOverlay = 0x794C7630,
    kMagicFat = 0x4D44,
    kMagicExfat = 0x2011BAB0,
    kMagicNtfs = 0x5346544E,
    kMagicNtfs3 = 0x7366746E,
    kMagicHfsPlus = 0x482B,
    kMagicNfs = 0x6969,
    kMagicSmb = 0x517B,
    kMagicCifs = 0xFF534D42,
    kMagicSmb2 = 0xFE534D42,
    kMagicFuse = 0x65735546,
};

constexpr uint64_t kKiB = 1024; // bytes in a KiB, and KiB in a MiB
const double kBytesPerMiB = double(kKiB * kKiB);

int SaturatedInt(double value)
{
    return value >= double(INT_MAX) ? INT_MAX : int(value);
}

// Opens name (relative to dirFd) as a folder, never through a symbolic link.
DIR *OpenFolderAt(int dirFd, const char *name)
{
    const int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR *dir = fdopendir(fd);
    if (!dir)
        close(fd);
    return dir;
}

// The entry names other than "." and "..", all read before anything is removed.
std::vector<std::string> EntryNames(DIR *dir)
{
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    return names;
}

// remove(3) relative to a folder: a file, a link or an empty folder goes.
void RemoveAt(int dirFd, const char *name)
{
    if (unlinkat(dirFd, name, 0) != 0 && (errno == EISDIR || errno == EPERM))
        unlinkat(dirFd, name, AT_REMOVEDIR);
}

// Clears the folder name (relative to dirFd) two levels deep and removes it: files and empty
// folders at the second level go, a non-empty folder there stays and so do its parents. A link is
// never followed, name itself included.
void RemoveTwoLevelsAt(int dirFd, const char *name)
{
    DIR *top = OpenFolderAt(dirFd, name);
    if (!top)
        return;
    const int topFd = dirfd(top);
    for (const std::string &entry : EntryNames(top)) {
        if (DIR *sub = OpenFolderAt(topFd, entry.c_str())) {
            const int subFd = dirfd(sub);
            for (const std::string &inner : EntryNames(sub))
                RemoveAt(subFd, inner.c_str());
            closedir(sub);
        }
        RemoveAt(topFd, entry.c_str());
    }
    closedir(top);
    RemoveAt(dirFd, name);
}

} // namespace

int FindEntryInAnyCase(const char *folder, const char *name, mode_t type, std::string *found)
{
    DIR *dir = opendir(folder);
    if (!dir)
        return -1;
    std::string best;
    while (const dirent *entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name) != 0)
            continue;
        struct stat st {
        };
        if (type != 0 &&
            (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 || (st.st_mode & S_IFMT) != type))
            continue;
        // The exact name first, else the first in byte order: the same one at every call.
        if (best.empty() || std::strcmp(entry->d_name, name) == 0 ||
            (best != name && best.compare(entry->d_name) > 0))
            best = entry->d_name;
    }
    closedir(dir);
    if (found)
        *found = best;
    return best.empty() ? 0 : 1;
}

int GetFolderFilesSize(char *path)
{
    // Bounded by the longest path, so a buffer of kFolderSizeBufferChars always takes the suffix.
    const size_t length = strnlen(path, kFolderSizeBufferChars);
    if (length > size_t(kPathChars))
        return 0;
    std::memcpy(path + length, kFolderSizeSuffix, sizeof kFolderSizeSuffix);
    DIR *dir = opendir(path);
    if (!dir) {
        // A disc shown in lower case holds video_ts; the buffer still ends in "/VIDEO_TS".
        const std::string source(path, length);
        std::string name;
        if (FindEntryInAnyCase(length ? source.c_str() : "/", "VIDEO_TS", S_IFDIR, &name) == 1)
            dir = opendir((source + "/" + name).c_str());
        if (!dir)
            return 0;
    }
    double sum = 0.0;
    // The regular files, as stat sees them through links: the sizes that folders report ("."
    // and ".." among them) are no bytes of the DVD, and on some file systems they are large (an
    // archive mount reports the archive's size). An entry that cannot be examined adds nothing.
    while (const dirent *entry = readdir(dir)) {
        struct stat st {
        };
        if (fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            sum += double(st.st_size);
    }
    closedir(dir);
    return SaturatedInt(sum / kBytesPerMiB);
}

void RemoveDVDFileFolder(const char *path)
{
    if (path)
        RemoveTwoLevelsAt(AT_FDCWD, path);
}

void RemoveJobFolder(const char *path)
{
    if (!path)
        return;
    DIR *job = OpenFolderAt(AT_FDCWD, path);
    if (!job)
        return;
    for (const char *name : {"VIDEO_TS", "AUDIO_TS"})
        RemoveTwoLevelsAt(dirfd(job), name);
    closedir(job);
    rmdir(path); // only when nothing of the user's is left beside the job's folders
}

bool RemoveEntryAt(int folderFd, const char *name)
{
    // A folder is cleared through its own descriptor, opened without following a link, so a link
    // anywhere inside goes as a link and nothing outside is reached.
    if (DIR *sub = OpenFolderAt(folderFd, name)) {
        ClearFolderAt(dirfd(sub));
        closedir(sub);
    }
    RemoveAt(folderFd, name);
    struct stat st {
    };
    return fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

bool ClearFolderAt(int folderFd)
{
    // A descriptor of its own: closedir closes the one it reads from.
    DIR *dir = OpenFolderAt(folderFd, ".");
    if (!dir)
        return false;
    const int fd = dirfd(dir);
    bool cleared = true;
    for (const std::string &name : EntryNames(dir))
        cleared = RemoveEntryAt(fd, name.c_str()) && cleared;
    closedir(dir);
    return cleared;
}

int FreeMiBFromBlocks(uint64_t blockSize, uint64_t freeBlocks)
{
    const uint64_t kibPerBlock = blockSize / kKiB; // a partial KiB per block is dropped first
    uint64_t freeKiB = 0;
    if (__builtin_mul_overflow(kibPerBlock, freeBlocks, &freeKiB))
        return INT_MAX;
    const uint64_t mib = freeKiB / kKiB;
    return mib > uint64_t(INT_MAX) ? INT_MAX : int(mib);
}

int FreeMiBOfFileSystem(const struct statfs &fs)
{
    // Free blocks are counted in fragment units; f_bsize is only the preferred transfer size.
    const uint64_t unit = fs.f_frsize ? uint64_t(fs.f_frsize) : uint64_t(fs.f_bsize);
    // Only the blocks the user can write: those reserved for the superuser would let a job start
    // that then fails with a full disk.
    return FreeMiBFromBlocks(unit, uint64_t(fs.f_bavail));
}

int GetMountedFileSysFreesize(const char *path)
{
    struct statfs fs {
    };
    if (!path || statfs(path, &fs) != 0)
        return 0;
    return FreeMiBOfFileSystem(fs);
}

int FileSysTypeFromMagic(uint64_t magic)
{
    // f_type is a signed word; the magic numbers are 32-bit.
    switch (uint32_t(magic)) {
    case kMagicIso9660:
        return FILESYS_TYPE_ISO9660;
    case kMagicUdf:
        return FILESYS_TYPE_UDF;
    case kMagicExt:
    case kMagicXfs:
    case kMagicBtrfs:
    case kMagicF2fs:
    case kMagicZfs:
    case kMagicTmpfs:
    case kMagicOverlay:
    case kMagicFat:
    case kMagicExfat:
    case kMagicNtfs:
    case kMagicNtfs3:
    case kMagicHfsPlus:
        return FILESYS_TYPE_DISK;
    case kMagicNfs:
    case kMagicSmb:
    case kMagicCifs:
    case kMagicSmb2:
    case kMagicFuse:
        return FILESYS_TYPE_NETWORK;
    default:
        return int(uint32_t(magic));
    }
}

int GetMountedFileSysType(const char *path)
{
    struct statfs fs {
    };
    if (!path || statfs(path, &fs) != 0)
        return 0;
    return FileSysTypeFromMagic(uint64_t(fs.f_type));
}
