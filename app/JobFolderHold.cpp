#include "JobFolderHold.h"

#include "FileSysFunctions.h"

#include <fcntl.h>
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
    return Held() && ClearFolderAt(m_fd);
}
