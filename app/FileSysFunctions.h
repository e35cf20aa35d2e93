// Folder sizes, job-folder removal and file-system queries on 8-bit paths (at most kPathChars
// bytes). All run on the calling thread, keep no state and report failure only through their
// result.
#ifndef DUPLICATOR_FILESYSFUNCTIONS_H
#define DUPLICATOR_FILESYSFUNCTIONS_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "PathBuffers.h"

struct statfs;

// File-system type numbers that GetMountedFileSysType reports for the classes the program tells
// apart: the disc file systems and the disk file systems a folder job can live on.
enum {
    FILESYS_TYPE_DISK = 17,    // local disks and memory: ext2/3/4, XFS, Btrfs, F2FS, ZFS,
                               // tmpfs, overlayfs, FAT, exFAT, NTFS, HFS+
    FILESYS_TYPE_NETWORK = 20, // NFS, SMB/CIFS and FUSE file systems
    FILESYS_TYPE_ISO9660 = 21, // disc file systems: ISO9660 to FILESYS_TYPE_LAST_DISC
    FILESYS_TYPE_UDF = 22,
    // The last disc file-system number: 21 to 25 are all disc file systems. Only ISO 9660 and
    // UDF are told apart here, so 23 to 25 are never reported; a number among them would still
    // be classed as a disc.
    FILESYS_TYPE_LAST_DISC = 25,
};

// What GetFolderFilesSize appends to the path it is given.
constexpr char kFolderSizeSuffix[] = "/VIDEO_TS";
// The buffer that GetFolderFilesSize needs: the longest path (kPathChars bytes), the suffix and
// the terminator.
constexpr size_t kFolderSizeBufferChars = kPathBufferChars + sizeof kFolderSizeSuffix - 1;

// Appends "/VIDEO_TS" to path, which must lie in a buffer of kFolderSizeBufferChars bytes, and
// returns the summed size in MiB, truncated, of the regular files in that folder (its VIDEO_TS in
// any case, as a disc shown in lower case holds video_ts), without descending; 0 when the folder
// cannot be opened. A path longer than kPathChars bytes has no room for the suffix: it is left as
// it is and measures 0.
int GetFolderFilesSize(char *path);

// 1 when folder holds an entry called name in any case whose type (followed through links) is
// type (S_IFDIR, S_IFREG; 0: any), its name then in *found (the exact name when there is one, else
// the first in byte order); 0 when it holds none; -1 when folder cannot be listed.
int FindEntryInAnyCase(const char *folder, const char *name, mode_t type, std::string *found);

// Clears path two levels deep and removes it: files and empty folders at the second level go, a
// non-empty folder there stays and so do its parents. Symbolic links are removed as links and
// never followed, also when path itself is one (then nothing is removed). Nothing is reported.
void RemoveDVDFileFolder(const char *path);

// Removes what a burn job writes into its job folder: its VIDEO_TS and AUDIO_TS, each cleared as
// RemoveDVDFileFolder clears a folder, then the job folder itself when nothing else is in it. Files
// and folders of the user's that the folder held beside them stay where they are. A path that is a
// link removes nothing.
void RemoveJobFolder(const char *path);

// Removes everything inside the folder open at folderFd, to any depth, and keeps the folder
// itself. Symbolic links are removed as links and never followed, so nothing outside the folder is
// touched. True when the folder is empty afterwards.
bool ClearFolderAt(int folderFd);

// Removes the entry name of the folder open at folderFd: a file or a link (as a link, never
// followed), or a folder with everything inside it, to any depth. True when nothing of that name
// is left, also when there was nothing.
bool RemoveEntryAt(int folderFd, const char *name);

// Free space that the user can write (the superuser's reserve left out) in MiB, truncated; 0 when
// the path cannot be examined.
int GetMountedFileSysFreesize(const char *path);

// FILESYS_TYPE_* for a known file system, the platform's own type number otherwise; 0 when the
// path cannot be examined.
int GetMountedFileSysType(const char *path);

// The arithmetic of GetMountedFileSysFreesize: whole KiB per block times free blocks, in MiB,
// truncated; in 64 bits, saturating at INT32_MAX MiB (2 PiB) instead of wrapping.
int FreeMiBFromBlocks(uint64_t blockSize, uint64_t freeBlocks);

// The arithmetic of GetMountedFileSysFreesize on a statfs record: the blocks available to the
// user (f_bavail) in fragment units.
int FreeMiBOfFileSystem(const struct statfs &fs);

// The type number reported for a statfs f_type magic.
int FileSysTypeFromMagic(uint64_t magic);

#endif
