#include "JobFolderHold.h"

#include "FileSysFunctions.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <initializer_list>
#include <sys/file.h>
#include <unistd.h>

namespace
{

// The folders that the copy engine writes into its destination, by their exact names.
const char *const kCopyFolders[] = {"VIDEO_TS", "AUDIO_TS"};

} // namespace

JobFolderHold::JobFolderHold(const char *path) : m_fd(-1)
{
    // Close-on-exec: the outside programs that a job starts must not keep the lock after it.
    const int fd = path ? open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd < 0)
        return;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_busy = errno == EWOULDBLOCK;
        close(fd);
        return;
    }
    m_fd = fd;
}

JobFolderHold::~JobFolderHold()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool JobFolderHold::HoldsEarlierCopy() const
{
    struct stat st;
    for (const char *name : kCopyFolders)
        if (Held() && fstatat(m_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
    return false;
}

bool JobFolderHold::Empty() const
{
    if (!Held())
        return false;
    // Everything else in the folder was put there by someone else and stays.
    bool cleared = true;
    for (const char *name : kCopyFolders)
        cleared = RemoveEntryAt(m_fd, name) && cleared;
    return cleared;
}
