#include "JobFolderHold.h"

#include "FileSysFunctions.h"

#include <fcntl.h>
#include <initializer_list>
#include <sys/file.h>
#include <unistd.h>

JobFolderHold::JobFolderHold(const char *path) : m_fd(-1)
{
    // Close-on-exec: the outside programs that a job starts must not keep the lock after it.
    const int fd = path ? open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd < 0)
        return;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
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

bool JobFolderHold::Empty() const
{
    if (!Held())
        return false;
    // The folders that the copy engine writes into its destination, by their exact names.
    // Everything else in the folder was put there by someone else and stays.
    bool cleared = true;
    for (const char *name : {"VIDEO_TS", "AUDIO_TS"})
        cleared = RemoveEntryAt(m_fd, name) && cleared;
    return cleared;
}
