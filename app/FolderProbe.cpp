/*
 * Answers questions about a folder with plain POSIX calls: whether it can be listed, whether it
 * lists a named entry, whether a new file can be created in it, and whether a path lies inside it.
 * CanUseFolder runs the listing check first and only then a temporary WriteProbe, whose file is
 * removed when that temporary is destroyed at the end of the expression. LiesInFolder compares
 * device and inode numbers instead of path strings.
 */
#include "FolderProbe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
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
    // O_EXCL makes creation fail on an existing file, so a test.txt already there is never opened
    // or truncated.
    m_fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (m_fd < 0 && errno == EEXIST) {
        m_path = JoinPath(folder, kProbeFileName) + ".XXXXXX";
        // mkostemp replaces the trailing XXXXXX inside m_path's own buffer, so m_path ends up
        // holding the name actually created, which the destructor unlinks.
        m_fd = mkostemp(&m_path[0], O_CLOEXEC);
    }
}

WriteProbe::~WriteProbe()
{
    // Only a file this probe created is removed; a failed probe unlinks nothing.
    if (m_fd >= 0) {
        close(m_fd);
        unlink(m_path.c_str());
    }
}

bool CanUseFolder(const std::string &folder)
{
    return CanListFolder(folder) && WriteProbe(folder).Written();
}

bool LiesInFolder(const std::string &path, const std::string &folder)
{
    struct stat outer;
    if (stat(folder.c_str(), &outer) != 0)
        return false;
    auto parentOf = [](const std::string &p) {
        const size_t slash = p.rfind('/');
        return slash == std::string::npos ? std::string() : p.substr(0, slash);
    };
    std::string at = path;
    struct stat st;
    // Walks up to the nearest existing ancestor, e.g. "/a/b/new/x" becomes "/a/b/new", then
    // "/a/b"; a relative name with no existing part ends empty and "." is resolved instead.
    while (!at.empty() && stat(at.c_str(), &st) != 0)
        at = parentOf(at);
    // Walked up along the real path, so that ".." and links lead where the file system says.
    std::unique_ptr<char, decltype(&std::free)> real(
        realpath(at.empty() ? "." : at.c_str(), nullptr), &std::free);
    if (!real)
        return false;
    // An empty string stands for the root: parentOf("/a") gives "", which is stat'ed as "/" and
    // ends the walk.
    for (at = real.get();; at = parentOf(at)) {
        if (stat(at.empty() ? "/" : at.c_str(), &st) == 0 && st.st_dev == outer.st_dev &&
            st.st_ino == outer.st_ino)
            return true;
        if (at.empty() || at == "/")
            return false;
    }
}
