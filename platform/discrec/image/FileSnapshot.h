// The size, modification time and identity of the files that go into an image, and of the folders
// that hold them, taken when the image is measured and compared once it has been streamed. A file
// that changed in between reached the disc as it was (or not at all), not as it now is: the burn
// must not be called done. Links are followed, as genisoimage follows them. Where the file system
// does not keep inode numbers (FAT, exFAT, FUSE), the identity is not compared: a file replaced
// there shows by its size or time.
#ifndef DUPLICATOR_FILESNAPSHOT_H
#define DUPLICATOR_FILESNAPSHOT_H

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <set>
#include <utility>
#include <vector>

class FileSnapshot
{
  public:
    // Adds path: a file, or a folder with everything under it (a folder reached twice, as through
    // a link to a folder above it, once). What is neither a file nor a folder is left out.
    void add(const QString &path);
    // "" when every file and folder is as it was taken; otherwise the first change, in words.
    QString firstChange() const;

  private:
    struct State {
        QByteArray path;
        bool folder = false;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 bytes = 0;
        qint64 mtimeNs = 0;
    };
    void addPath(const QByteArray &path);

    std::vector<State> m_states;
    std::set<std::pair<dev_t, ino_t>> m_folders; // folders already taken
};

#endif
