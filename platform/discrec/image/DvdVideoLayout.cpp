#include "DvdVideoLayout.h"

#include "DRMediumFacts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <map>

#include <dirent.h>

namespace
{

constexpr qint64 kSectorBytes = kDRSectorBytes;
// The largest DVD, a double-layer DVD+R: an IFO that points past it does not describe this disc.
constexpr qint64 kMaxSectors = kDRLargestDvdSectors;

// The fields of the IFO headers that place files (the video manager's VMGI_MAT and title search
// pointer table, a title set's VTSI_MAT), as byte offsets in big-endian order.
constexpr int kLastSector = 0x0c;    // last sector of the whole set, backup included
constexpr int kIfoLastSector = 0x1c; // last sector of the IFO
constexpr int kMenuVob = 0xc0;       // first sector of the menu VOB, 0 when there is none
constexpr int kSecondTable = 0xc4;   // VMG: sector of the title search pointer table;
                                     // VTS: first sector of the title VOBs
constexpr int kTitleEntryBytes = 12; // a title search pointer: its title set at +6, start at +8

struct Entry {
    int titleSet; // 0 the video manager
    int rank;     // IFO 0, VOBs 1 + their number, BUP 100
    DvdVideoFile file;
};

bool readBytes(const QString &path, qint64 offset, qint64 size, QByteArray *out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return false;
    *out = file.read(size);
    return out->size() == size;
}

qint64 be16(const QByteArray &b, int at)
{
    return (static_cast<quint8>(b[at]) << 8) | static_cast<quint8>(b[at + 1]);
}

qint64 be32(const QByteArray &b, int at)
{
    return (be16(b, at) << 16) | be16(b, at + 2);
}

// An address that the IFO does not give.
constexpr qint64 kNotSaid = std::numeric_limits<qint64>::min();

// What a set's IFO says of where its files go, relative to the IFO's first sector.
struct SetPlaces {
    qint64 backup = kNotSaid;
    qint64 menuVob = kNotSaid;
    qint64 titleVob = kNotSaid;      // title sets only
    std::map<int, qint64> titleSets; // the video manager only: each title set's first sector
};

bool readPlaces(const QString &path, bool manager, SetPlaces *places)
{
    QByteArray head;
    if (!readBytes(path, 0, kSectorBytes, &head) ||
        !head.startsWith(manager ? "DVDVIDEO-VMG" : "DVDVIDEO-VTS"))
        return false;
    places->backup = be32(head, kLastSector) - be32(head, kIfoLastSector);
    if (be32(head, kMenuVob) > 0)
        places->menuVob = be32(head, kMenuVob);
    if (!manager) {
        if (be32(head, kSecondTable) > 0)
            places->titleVob = be32(head, kSecondTable);
        return true;
    }
    QByteArray table;
    if (!readBytes(path, be32(head, kSecondTable) * kSectorBytes, kSectorBytes, &table))
        return false;
    const int titles = static_cast<int>(std::min<qint64>(be16(table, 0), 99));
    for (int i = 0; i < titles; ++i) {
        const int at = 8 + i * kTitleEntryBytes;
        places->titleSets.emplace(static_cast<quint8>(table[at + 6]), be32(table, at + 8));
    }
    return true;
}

const QRegularExpression &dvdNamePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(VIDEO_TS|VTS_(\\d\\d)_(\\d))\\.(IFO|VOB|BUP)$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

std::vector<Entry> dvdVideoFiles(const QString &videoTs)
{
    std::vector<Entry> entries;
    std::map<QString, size_t> byDiscName; // the index of each entry by its name in capitals
    const QDir dir(videoTs);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch m = dvdNamePattern().match(info.fileName());
        if (!m.hasMatch())
            continue;
        const QString ext = m.captured(4).toUpper();
        const int titleSet = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
        const int part = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
        const int rank = ext == QLatin1String("IFO")   ? 0
                         : ext == QLatin1String("VOB") ? 1 + part
                                                       : 100;
        DvdVideoFile file;
        file.name = info.fileName();
        file.bytes = info.size();
        file.sectors = (info.size() + kSectorBytes - 1) / kSectorBytes;
        // The disc has room for one file of each name: the one spelt as on the disc wins.
        const QString discName = file.name.toUpper();
        const auto known = byDiscName.find(discName);
        if (known == byDiscName.end()) {
            byDiscName.emplace(discName, entries.size());
            entries.push_back({titleSet, rank, file});
        } else if (file.name == discName) {
            entries[known->second].file = file;
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.titleSet != b.titleSet ? a.titleSet < b.titleSet : a.rank < b.rank;
    });
    return entries;
}

// What the IFO of the set that starts at entries[first] says, or where its header cannot be read,
// its backup; false when neither can be read.
bool readSetPlaces(const QString &videoTs, const std::vector<Entry> &entries, size_t first,
                   SetPlaces *places)
{
    const int set = entries[first].titleSet;
    for (size_t i = first; i < entries.size() && entries[i].titleSet == set; ++i) {
        const Entry &e = entries[i];
        if (e.rank != 0 && e.rank != 100)
            continue;
        *places = SetPlaces();
        if (readPlaces(videoTs + QLatin1Char('/') + e.file.name, set == 0, places))
            return true;
    }
    *places = SetPlaces();
    return false;
}

// The sector, counted from VIDEO_TS.IFO, at which the IFOs want entry (negative for a backup that
// an IFO puts before its own end); kNotSaid when they do not say. base is the first sector of the
// entry's set.
qint64 wantedSector(const Entry &entry, qint64 base, const SetPlaces &set)
{
    qint64 offset = kNotSaid;
    if (entry.rank == 0)
        offset = 0;
    else if (entry.rank == 1)
        offset = set.menuVob;
    else if (entry.rank == 2 && entry.titleSet > 0)
        offset = set.titleVob;
    else if (entry.rank == 100)
        offset = set.backup;
    return offset == kNotSaid ? kNotSaid : base + offset;
}

std::vector<DvdVideoFile> withoutGaps(std::vector<DvdVideoFile> layout)
{
    for (DvdVideoFile &file : layout)
        file.gapBefore = 0;
    return layout;
}

} // namespace

std::vector<DvdVideoFile> dvdVideoLayout(const QString &videoTs)
{
    std::vector<Entry> entries = dvdVideoFiles(videoTs);
    std::vector<DvdVideoFile> layout;
    for (const Entry &e : entries)
        layout.push_back(e.file);
    // Without VIDEO_TS.IFO first there is nothing to count from.
    SetPlaces manager;
    if (entries.empty() || entries[0].titleSet != 0 || entries[0].rank != 0 ||
        !readSetPlaces(videoTs, entries, 0, &manager))
        return layout;

    qint64 cursor = 0; // the first sector after the files placed so far
    int set = -1;
    qint64 base = kNotSaid; // the first sector of the current set
    SetPlaces places;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        if (e.titleSet != set) {
            set = e.titleSet;
            base = set == 0 ? 0 : kNotSaid;
            places = set == 0 ? manager : SetPlaces();
        }
        qint64 want = kNotSaid;
        if (set > 0 && e.rank == 0) { // a title set starts where the video manager says
            const auto start = manager.titleSets.find(set);
            want = start == manager.titleSets.end() ? kNotSaid : start->second;
            base = want == kNotSaid ? cursor : want;
            readSetPlaces(videoTs, entries, i, &places);
        } else if (base != kNotSaid) {
            want = wantedSector(e, base, places);
        }
        if (want != kNotSaid && want < cursor)
            return withoutGaps(layout); // the files overlap what the IFOs say
        if (want != kNotSaid)
            layout[i].gapBefore = want - cursor;
        cursor += layout[i].gapBefore + layout[i].sectors;
    }
    return cursor > kMaxSectors ? withoutGaps(layout) : layout;
}

bool isDvdVideoFileName(const QString &name)
{
    return dvdNamePattern().match(name).hasMatch();
}

QString dvdFolderName(const QString &folder, const QString &standardName)
{
    QString found;
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name == standardName)
            return name;
        if (found.isEmpty() && name.compare(standardName, Qt::CaseInsensitive) == 0)
            found = name;
    }
    return found;
}

QByteArray nameNotUtf8(const QString &folder)
{
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return {};
    QByteArray bad;
    while (const dirent *entry = readdir(dir)) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(QByteArray(entry->d_name));
        if (utf8.hasError()) {
            bad = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return bad;
}
