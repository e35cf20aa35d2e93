/*
 * Takes a stat of each path added, and of every file and folder beneath a folder, recording its
 * kind, device, inode, size and modification time to the nanosecond; firstChange later stats each
 * recorded path again, in the order taken, and words the first difference. add encodes the name
 * and hands it to addPath, which recurses. Folders already walked are kept by device and inode, so
 * a link back to one is walked once.
 */
#include "FileSnapshot.h"

#include <QFile>

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace
{

qint64 mtimeOf(const struct stat &st)
{
    // Nanoseconds in one number: 2 s and 5 ns give 2000000005.
    return static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// False for the file systems that make up an inode number each time they read a file in (FAT,
// exFAT, FUSE): there a file that the kernel has let go of comes back with a new number, and is
// known by its kind, size and modification time alone.
bool keepsInodeNumbers(const char *path)
{
    constexpr long kFat = 0x4d44, kExfat = 0x2011BAB0, kFuse = 0x65735546;
    struct statfs fs;
    // When statfs fails, inode numbers count as kept, so a changed inode still reads as a
    // replacement.
    return statfs(path, &fs) != 0 ||
           (fs.f_type != kFat && fs.f_type != kExfat && fs.f_type != kFuse);
}

} // namespace

void FileSnapshot::add(const QString &path)
{
    addPath(QFile::encodeName(path));
}

void FileSnapshot::addPath(const QByteArray &path)
{
    struct stat st;
    if (stat(path.constData(), &st) != 0)
        return;
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder && !S_ISREG(st.st_mode))
        return;
    // Checked before the push, so a folder reached again through a link adds no state and ends the
    // recursion.
    if (folder && !m_folders.insert({st.st_dev, st.st_ino}).second)
        return;
    m_states.push_back(
        {path, folder, st.st_dev, st.st_ino, static_cast<qint64>(st.st_size), mtimeOf(st)});
    if (!folder)
        return;
    DIR *dir = opendir(path.constData());
    if (!dir)
        return;
    // The names are gathered and the folder closed before recursing, so only one directory stream
    // is open at a time, however deep the tree.
    std::vector<QByteArray> names;
    while (const dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const QByteArray &name : names)
        addPath(path + '/' + name);
}

QString FileSnapshot::firstChange() const
{
    for (const State &was : m_states) {
        const QString path = QFile::decodeName(was.path);
        struct stat st;
        if (stat(was.path.constData(), &st) != 0)
            return QStringLiteral("%1 was removed during the burn").arg(path);
        if (st.st_dev != was.device || bool(S_ISDIR(st.st_mode)) != was.folder ||
            (st.st_ino != was.inode && keepsInodeNumbers(was.path.constData())))
            return QStringLiteral("%1 was replaced during the burn").arg(path);
        if (was.folder) {
            // Only the folder's modification time is compared, not its size.
            if (mtimeOf(st) != was.mtimeNs)
                return QStringLiteral("the folder %1 changed during the burn: files were added, "
                                      "removed or renamed after it was measured")
                    .arg(path);
            continue;
        }
        if (st.st_size != was.bytes)
            return QStringLiteral("%1 changed during the burn: it held %2 bytes when it was "
                                  "measured and %3 at the end of the image")
                .arg(path)
                .arg(was.bytes)
                .arg(static_cast<qint64>(st.st_size));
        if (mtimeOf(st) != was.mtimeNs)
            return QStringLiteral("%1 changed during the burn: it was modified after it was "
                                  "measured")
                .arg(path);
    }
    return QString();
}
