#include "FolderProbe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

std::string JoinPath(const std::string &folder, const char *name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool CanListFolder(const std::string &folder)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return false;
    closedir(dir);
    return true;
}

int FolderListsEntry(const std::string &folder, const char *name)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return -1;
    int found = 0;
    while (const dirent *entry = readdir(dir))
        if (std::strcmp(entry->d_name, name) == 0) {
            found = 1;
            break;
        }
    closedir(dir);
    return found;
}

WriteProbe::WriteProbe(const std::string &folder) : m_path(JoinPath(folder, kProbeFileName))
{
    m_fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (m_fd < 0 && errno == EEXIST) {
        m_path = JoinPath(folder, kProbeFileName) + ".XXXXXX";
        m_fd = mkostemp(&m_path[0], O_CLOEXEC);
    }
}

WriteProbe::~WriteProbe()
{
    if (m_fd >= 0) {
        close(m_fd);
        unlink(m_path.c_str());
    }
}

bool CanUseFolder(const std::string &folder)
{
    return CanListFolder(folder) && WriteProbe(folder).Written();
}
