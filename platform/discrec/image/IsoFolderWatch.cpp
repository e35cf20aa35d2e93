#include "IsoFolderWatch.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

constexpr qint64 kSectorBytes = kDRSectorBytes;
// A directory larger than this is not one that genisoimage made of a DVD-Video folder.
constexpr qint64 kMaxDirectoryBytes = 16 << 20;
constexpr int kRootRecord = 156; // in the primary volume descriptor

qint64 le32(const QByteArray &b, qint64 at)
{
    qint64 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(b[at + i]);
    return v;
}

struct Record {
    qint64 sector;
    qint64 bytes;
    bool folder;
    QByteArray name; // "\0" and "\1" stand for the folder itself and its parent
};

// The records of a directory's extent; a record never crosses a sector, the rest of which is
// zeros.
std::vector<Record> records(const QByteArray &extent)
{
    std::vector<Record> out;
    qint64 at = 0;
    while (at < extent.size()) {
        const int length = static_cast<quint8>(extent[at]);
        if (length == 0) {
            at = (at / kSectorBytes + 1) * kSectorBytes;
            continue;
        }
        const int nameBytes = at + 33 <= extent.size() ? static_cast<quint8>(extent[at + 32]) : 0;
        if (length < 34 || at + length > extent.size() || 33 + nameBytes > length)
            break;
        out.push_back({le32(extent, at + 2), le32(extent, at + 10),
                       (static_cast<quint8>(extent[at + 25]) & 0x02) != 0,
                       extent.mid(at + 33, nameBytes)});
        at += length;
    }
    return out;
}

} // namespace

void IsoFolderWatch::want(qint64 sector, qint64 bytes, Stage next)
{
    m_wanted.clear();
    if (bytes <= 0 || bytes > kMaxDirectoryBytes) {
        m_stage = Stage::Lost;
        return;
    }
    m_wantAt = sector * kSectorBytes;
    m_wantBytes = bytes;
    m_stage = next;
}

void IsoFolderWatch::feed(qint64 offset, const char *data, qint64 size)
{
    while (m_stage != Stage::Done && m_stage != Stage::Lost) {
        const qint64 next = m_wantAt + m_wanted.size(); // the next byte wanted
        if (next >= offset + size)
            return;
        if (next < offset) { // it has passed already: the image is not laid out as expected
            m_stage = Stage::Lost;
            return;
        }
        const qint64 n = std::min(offset + size - next, m_wantBytes - m_wanted.size());
        m_wanted.append(data + (next - offset), static_cast<int>(n));
        if (m_wanted.size() == m_wantBytes)
            parse();
    }
}

void IsoFolderWatch::parse()
{
    const QByteArray extent = m_wanted;
    switch (m_stage) {
    case Stage::Descriptor:
        if (extent[0] != 1 || memcmp(extent.constData() + 1, "CD001", 5) != 0) {
            m_stage = Stage::Lost;
            return;
        }
        want(le32(extent, kRootRecord + 2), le32(extent, kRootRecord + 10), Stage::Root);
        return;
    case Stage::Root:
        for (const Record &r : records(extent)) {
            if (r.folder && r.name == m_folder) {
                want(r.sector, r.bytes, Stage::Folder);
                return;
            }
        }
        m_stage = Stage::Lost;
        return;
    case Stage::Folder:
        for (const Record &r : records(extent)) {
            if (r.folder)
                continue;
            const int version = r.name.indexOf(';');
            m_files[version < 0 ? r.name : r.name.left(version)] = {r.sector, r.bytes};
        }
        m_wanted.clear();
        m_stage = Stage::Done;
        return;
    default:
        return;
    }
}
