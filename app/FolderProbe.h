// Questions about a folder that the program asks before it uses one: can it be listed, does it
// list an entry, can a file be made in it.
#ifndef DUPLICATOR_FOLDERPROBE_H
#define DUPLICATOR_FOLDERPROBE_H

#include <string>

// folder and name joined by one "/" (none is added when folder ends in one).
std::string JoinPath(const std::string &folder, const char *name);

// True when folder can be opened for listing.
bool CanListFolder(const std::string &folder);

// 1 when folder lists an entry called name, 0 when it does not, -1 when it cannot be listed.
int FolderListsEntry(const std::string &folder, const char *name);

// The file that a WriteProbe creates as a rule.
constexpr char kProbeFileName[] = "test.txt";

// Learns whether a folder can be written by creating a new file in it, kProbeFileName as a rule;
// the file is removed again when the probe goes. A file of that name that is already there is never
// opened: the probe then takes a fresh name.
class WriteProbe
{
  public:
    explicit WriteProbe(const std::string &folder);
    ~WriteProbe();
    WriteProbe(const WriteProbe &) = delete;
    WriteProbe &operator=(const WriteProbe &) = delete;

    bool Written() const { return m_fd >= 0; }

  private:
    std::string m_path;
    int m_fd;
};

// True when path is the folder folder or lies inside it, as the file system knows them (device
// and inode, wherever links lead): the nearest part of path that exists is looked at, and each
// folder that holds it. False when folder does not exist.
bool LiesInFolder(const std::string &path, const std::string &folder);

// A chosen folder that the program can take: it can be listed and a new file can be made in it
// (the probe's file is removed again).
bool CanUseFolder(const std::string &folder);

#endif
