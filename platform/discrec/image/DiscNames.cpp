#include "DiscNames.h"

#include "DvdVideoLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace
{

// Why path cannot be read, as a problem kind; BURN_FAILURE_NONE when it can be opened for reading.
int unreadable(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd >= 0) {
        ::close(fd);
        return BURN_FAILURE_NONE;
    }
    // A path too long to be opened lies deeper than any program can reach it by its name.
    return errno == ENAMETOOLONG ? BURN_FAILURE_TOO_DEEP : BURN_FAILURE_UNREADABLE;
}

// An entry of a folder on the disc: its name there and what it is here.
struct Entry {
    QString discName;
    QFileInfo info;
};

QString joined(const QString &disc, const QString &name)
{
    return disc.isEmpty() ? name : disc + QLatin1Char('/') + name;
}

// The files and folders in the folder at path, in name order; links count as what they point at.
std::vector<Entry> entriesOf(const QString &path)
{
    std::vector<Entry> entries;
    for (const QFileInfo &info : QDir(path).entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        if (info.isDir() || info.isFile())
            entries.push_back({info.fileName(), info});
    return entries;
}

// Looks through entries, which lie in the folder named disc on the disc, and every folder in them.
DiscNameProblem lookThrough(const QString &disc, const std::vector<Entry> &entries)
{
    std::set<QString> joliet;
    for (const Entry &entry : entries) {
        const QString discPath = joined(disc, entry.discName);
        const bool folder = entry.info.isDir();
        if (entry.discName.size() > kJolietLongNameChars)
            return {BURN_FAILURE_NAME_TOO_LONG, discPath};
        // genisoimage reads the folder by paths from its working folder, "./" and the path on
        // the disc, in a buffer of PATH_MAX bytes.
        if (QFile::encodeName(discPath).size() + 3 > PATH_MAX)
            return {BURN_FAILURE_TOO_DEEP, discPath};
        const QString spelt = jolietSpelling(entry.discName);
        if (!joliet.insert(spelt).second) {
            // Of the two, the one whose name Joliet changes is the one that loses it.
            QString renamed = discPath;
            if (spelt == entry.discName)
                for (const Entry &other : entries)
                    if (other.discName != spelt && jolietSpelling(other.discName) == spelt)
                        renamed = joined(disc, other.discName);
            return {BURN_FAILURE_NAME_TAKEN, renamed};
        }
        if (const int kind = unreadable(entry.info.filePath(), folder))
            return {kind, discPath};
        if (!folder)
            continue;
        const DiscNameProblem problem = lookThrough(discPath, entriesOf(entry.info.filePath()));
        if (problem.kind != BURN_FAILURE_NONE)
            return problem;
    }
    return {};
}

} // namespace

QString jolietSpelling(const QString &name)
{
    QString spelt = name;
    for (QChar &c : spelt)
        if (c.unicode() < 0x20 || QStringLiteral("*/:;?\\").contains(c))
            c = QLatin1Char('_');
    return spelt;
}

DiscNameProblem findNameTheDiscCannotHold(const QString &folder)
{
    const QDir root(folder);
    const QString videoTs = dvdFolderName(folder, QStringLiteral("VIDEO_TS"));
    if (videoTs.isEmpty())
        return lookThrough(QString(), entriesOf(folder));
    // VIDEO_TS as the layout grafts it: the DVD-Video files under their upper-case names, one of
    // each name whatever its case.
    const QString videoTsPath = root.filePath(videoTs);
    if (const int kind = unreadable(videoTsPath, true))
        return {kind, QStringLiteral("VIDEO_TS")};
    std::vector<Entry> inVideoTs;
    std::set<QString> dvdNames;
    for (const Entry &entry : entriesOf(videoTsPath)) {
        if (!isDvdVideoFileName(entry.discName))
            inVideoTs.push_back(entry);
        else if (dvdNames.insert(entry.discName.toUpper()).second)
            inVideoTs.push_back({entry.discName.toUpper(), entry.info});
    }
    DiscNameProblem problem = lookThrough(QStringLiteral("VIDEO_TS"), inVideoTs);
    const QString audioTs = dvdFolderName(folder, QStringLiteral("AUDIO_TS"));
    if (problem.kind == BURN_FAILURE_NONE && !audioTs.isEmpty())
        problem = lookThrough(QString(),
                              {{QStringLiteral("AUDIO_TS"), QFileInfo(root.filePath(audioTs))}});
    return problem;
}
