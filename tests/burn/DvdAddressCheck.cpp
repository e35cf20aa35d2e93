/*
 * Checks a DVD-Video image against the sector addresses in its own IFO files, lists its UDF tree,
 * and patches IFO files for tests. CheckDvdAddresses reads the video manager and each title set
 * with libdvdread and collects where each file should start, counted from VIDEO_TS.IFO. It then
 * finds the same files in isoinfo's ISO 9660 and Joliet listings and through libdvdread's UDF
 * lookup, and reports every difference. UdfReader walks the UDF descriptors itself, from the
 * anchor down through the directories, using a partition start that files() sets before any
 * directory is read. The remaining helpers rewrite big-endian IFO fields or the first sector in
 * place.
 */
#include "DvdAddressCheck.h"

#include "BurnTestSupport.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>
#include <dvdread/ifo_read.h>

#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace
{

// Discards libdvdread's messages, so an unreadable image shows up only in the returned text.
void quiet(void *, dvd_logger_level_t, const char *, va_list) {}
const dvd_logger_cb kQuiet = {quiet};

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

struct Extent {
    // A negative sector means the file was not found; the checks test for it.
    long sector = -1;
    long long bytes = 0;
};

// The files of /VIDEO_TS in the ISO 9660 tree (or the Joliet tree), by their names in capitals.
std::map<std::string, Extent> isoExtents(const std::string &image, bool joliet)
{
    std::vector<std::string> args = {"-l", "-i", image};
    if (joliet)
        args.insert(args.begin(), "-J");
    std::istringstream listing(RunProgram("isoinfo", args));
    std::map<std::string, Extent> extents;
    std::string line;
    bool inVideoTs = false;
    while (std::getline(listing, line)) {
        if (line.rfind("Directory listing of ", 0) == 0) {
            // Each listing header resets the flag, so only entries directly under /VIDEO_TS/
            // count; the header is compared in capitals so that either spelling of the folder
            // matches.
            inVideoTs = upper(line) == "DIRECTORY LISTING OF /VIDEO_TS/";
            continue;
        }
        const size_t open = line.find('['), close = line.find(']');
        // Entries carry their extent in brackets, and a leading 'd' marks a subdirectory.
        if (!inVideoTs || open == std::string::npos || close == std::string::npos || line[0] == 'd')
            continue;
        std::istringstream fields(line);
        std::string perms, links, uid, gid;
        Extent e;
        // The fifth whitespace field is the size in bytes; the first four are skipped.
        fields >> perms >> links >> uid >> gid >> e.bytes;
        // stol skips the leading spaces and stops at the first non-digit, so "[    23 00]" gives
        // sector 23.
        e.sector = std::stol(line.substr(open + 1));
        std::string name = line.substr(close + 1);
        name.erase(0, name.find_first_not_of(' '));
        // Cuts off the ";1" version or anything after a space, so "VIDEO_TS.IFO;1" becomes
        // "VIDEO_TS.IFO".
        name = name.substr(0, name.find_first_of("; "));
        extents[upper(name)] = e;
    }
    return extents;
}

// "VIDEO_TS.<suffix>" for the video manager, "VTS_nn_<suffix>" for title set nn.
std::string fileName(int titleSet, const char *suffix)
{
    char text[32];
    if (titleSet == 0)
        std::snprintf(text, sizeof text, "VIDEO_TS.%s", suffix);
    else
        std::snprintf(text, sizeof text, "VTS_%02d_%s", titleSet, suffix);
    return text;
}

long read32(const std::string &path, long offset)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char b[4];
    if (!file.seekg(offset) || !file.read(reinterpret_cast<char *>(b), 4))
        return -1;
    // Returns the big-endian value, or -1 when the file is shorter than offset + 4 bytes.
    return (static_cast<long>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

} // namespace

DvdAddressCheck CheckDvdAddresses(const std::string &image)
{
    DvdAddressCheck check;
    std::ostringstream why;
    // The addresses, relative to VIDEO_TS.IFO, that the IFOs give for each file.
    std::vector<std::pair<std::string, long>> wanted;
    dvd_reader_t *dvd = DVDOpen2(nullptr, &kQuiet, image.c_str());
    ifo_handle_t *vmg = dvd ? ifoOpen(dvd, 0) : nullptr;
    // Without the title search pointer table there are no title sets to follow, so the check
    // returns with only this line and no addresses counted.
    if (!vmg || !vmg->tt_srpt) {
        check.mismatches = "libdvdread cannot read the video manager of " + image;
        if (vmg)
            ifoClose(vmg);
        if (dvd)
            DVDClose(dvd);
        return check;
    }
    const vmgi_mat_t &m = *vmg->vmgi_mat;
    wanted.emplace_back("VIDEO_TS.IFO", 0);
    // The backup fills the last vmgi_last_sector + 1 sectors of the manager, e.g. last sector 40
    // and IFO last sector 15 put the BUP at +25.
    wanted.emplace_back("VIDEO_TS.BUP", static_cast<long>(m.vmg_last_sector - m.vmgi_last_sector));
    // A zero start means the manager has no menu VOB.
    if (m.vmgm_vobs)
        wanted.emplace_back("VIDEO_TS.VOB", static_cast<long>(m.vmgm_vobs));
    // Keyed by set number, so a set shared by several titles is opened once; its IFO is still
    // added to wanted once per title.
    std::map<int, long> setStart;
    for (int t = 0; t < vmg->tt_srpt->nr_of_srpts; ++t) {
        const title_info_t &title = vmg->tt_srpt->title[t];
        wanted.emplace_back(fileName(title.title_set_nr, "0.IFO"),
                            static_cast<long>(title.title_set_sector));
        setStart.emplace(title.title_set_nr, static_cast<long>(title.title_set_sector));
    }
    // The map visits title sets in ascending number order.
    for (const auto &[set, start] : setStart) {
        ifo_handle_t *vts = ifoOpen(dvd, set);
        if (!vts || !vts->vtsi_mat) {
            why << "libdvdread cannot read title set " << set << "\n";
            continue;
        }
        const vtsi_mat_t &v = *vts->vtsi_mat;
        // A title set's addresses count from its own IFO, so the set's start is added to make them
        // relative to VIDEO_TS.IFO.
        wanted.emplace_back(fileName(set, "0.BUP"),
                            start + static_cast<long>(v.vts_last_sector - v.vtsi_last_sector));
        if (v.vtsm_vobs)
            wanted.emplace_back(fileName(set, "0.VOB"), start + static_cast<long>(v.vtsm_vobs));
        if (v.vtstt_vobs)
            wanted.emplace_back(fileName(set, "1.VOB"), start + static_cast<long>(v.vtstt_vobs));
        ifoClose(vts);
    }
    ifoClose(vmg);

    const std::map<std::string, Extent> iso = isoExtents(image, false);
    const std::map<std::string, Extent> joliet = isoExtents(image, true);
    std::map<std::string, long> udf;
    for (const auto &[file, rel] : wanted) {
        uint32_t size = 0;
        // UDFFindFile returns 0 for a missing file, which becomes -1 and fails the found test
        // below.
        const uint32_t sector = UDFFindFile(dvd, ("/VIDEO_TS/" + file).c_str(), &size);
        udf[file] = sector ? static_cast<long>(sector) : -1;
    }
    // The reader stays open until here because the UDF lookups need it.
    DVDClose(dvd);

    const auto ifoBase = [](const auto &tree) -> long {
        auto it = tree.find("VIDEO_TS.IFO");
        return it == tree.end() ? -1 : it->second.sector;
    };
    // Comparing offsets from VIDEO_TS.IFO makes each tree's absolute position irrelevant.
    const long isoBase = ifoBase(iso), jolietBase = ifoBase(joliet);
    const long udfBase = udf["VIDEO_TS.IFO"];
    for (const auto &[file, rel] : wanted) {
        ++check.addresses;
        const auto at = [&](const std::map<std::string, Extent> &tree) {
            auto it = tree.find(file);
            return it == tree.end() ? -1 : it->second.sector;
        };
        // E.g. VIDEO_TS.IFO at sector 300 and a VOB at 326 give +26.
        const long got[] = {at(iso) - isoBase, at(joliet) - jolietBase, udf[file] - udfBase};
        // A difference counts only when both the file and VIDEO_TS.IFO were found in that tree.
        const bool found[] = {at(iso) >= 0 && isoBase >= 0, at(joliet) >= 0 && jolietBase >= 0,
                              udf[file] > 0 && udfBase > 0};
        const char *trees[] = {"ISO 9660", "Joliet", "UDF"};
        // Each tree is checked on its own, so one file can add up to three lines.
        for (int t = 0; t < 3; ++t)
            if (!found[t] || got[t] != rel)
                why << file << " in " << trees[t] << ": the IFO says sector +" << rel << ", "
                    << (found[t] ? "the file lies at +" + std::to_string(got[t]) : "not found")
                    << "\n";
    }

    std::vector<std::pair<long, std::string>> byExtent;
    for (const auto &[file, e] : iso)
        byExtent.emplace_back(e.sector, file);
    // Sorted by ISO 9660 sector, which gives the order on the disc; pairs with equal sectors fall
    // back to name order.
    std::sort(byExtent.begin(), byExtent.end());
    for (size_t i = 0; i < byExtent.size(); ++i) {
        check.files.push_back(byExtent[i].second);
        if (i > 0) {
            const Extent &prev = iso.at(byExtent[i - 1].second);
            // The previous file's size is rounded up to whole 2048-byte sectors: a 3000-byte file
            // at 300 ends at 301, so a next file at 303 adds one gap, whatever its size.
            if (byExtent[i].first > prev.sector + (prev.bytes + 2047) / 2048)
                ++check.gaps;
        }
    }
    check.mismatches = why.str();
    return check;
}

namespace
{

// The parts of UDF (ECMA-167) that the lister reads: descriptor tags, the file entry's
// allocation and the file identifier descriptors of a directory.
class UdfReader
{
  public:
    explicit UdfReader(const std::string &image) : m_file(image, std::ios::binary) {}

    std::vector<std::string> files()
    {
        std::vector<std::string> out;
        // Sector 256 holds the anchor, whose bytes 20–23 give the main volume descriptor sequence.
        const std::string anchor = sector(256);
        long long partition = -1, fsd = -1;
        // At most 16 descriptors are read: tag 5 gives the partition start, tag 6 the file set
        // descriptor's block, and tag 8 ends the sequence.
        for (long s = le32(anchor, 20), n = 0; n < 16; ++s, ++n) {
            const std::string d = sector(s);
            if (le16(d, 0) == 5)
                partition = le32(d, 188);
            else if (le16(d, 0) == 6)
                fsd = le32(d, 252);
            else if (le16(d, 0) == 8)
                break;
        }
        if (partition < 0 || fsd < 0)
            return out;
        m_partition = partition;
        const std::string set = sector(m_partition + fsd);
        // Tag 256 is the file set descriptor; the root directory's block lies at byte 404.
        if (le16(set, 0) == 256)
            list(le32(set, 404), "", &out, 0);
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    std::string sector(long long number)
    {
        std::string data(2048, '\0');
        // Clears eof or fail left by an earlier short read so the next seek works; a sector past
        // the end comes back as zeros.
        m_file.clear();
        m_file.seekg(number * 2048);
        m_file.read(&data[0], 2048);
        return data;
    }
    static long le16(const std::string &b, size_t at)
    {
        return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
    }
    static long long le32(const std::string &b, size_t at)
    {
        return le16(b, at) | (static_cast<long long>(le16(b, at + 2)) << 16);
    }

    // The contents of the file entry at block (of the partition).
    std::string contents(long long block)
    {
        const std::string entry = sector(m_partition + block);
        // Tag 261 is a file entry; anything else yields no contents, which list() treats as an
        // empty directory.
        if (le16(entry, 0) != 261)
            return std::string();
        // The extended attribute and allocation descriptor lengths; the descriptors follow the
        // 176-byte fixed part and the attributes.
        const long ea = static_cast<long>(le32(entry, 168)),
                   ads = static_cast<long>(le32(entry, 172));
        const size_t at = 176 + ea;
        if ((le16(entry, 34) & 7) == 3) // the data lies in the entry itself
            return entry.substr(at, ads);
        std::string data;
        for (long i = 0; i + 8 <= ads; i += 8) {
            // Short allocation descriptors of 8 bytes: a length whose top two bits (the extent
            // type) are masked off, then the block.
            const long long length = le32(entry, at + i) & 0x3fffffff;
            std::string extent;
            // Reads whole sectors and then trims, e.g. a 3000-byte extent reads 2 sectors and
            // keeps 3000 bytes.
            for (long long s = 0; s * 2048 < length; ++s)
                extent += sector(m_partition + le32(entry, at + i + 4) + s);
            data += extent.substr(0, static_cast<size_t>(length));
        }
        return data;
    }

    void list(long long block, const std::string &path, std::vector<std::string> *out, int depth)
    {
        const std::string dir = contents(block);
        // The depth limit of 16 bounds the recursion; 38 bytes is a descriptor's fixed part.
        for (size_t at = 0; depth < 16 && at + 38 <= dir.size();) {
            // Tag 257 is a file identifier descriptor; any other tag ends the directory.
            if (le16(dir, at) != 257)
                break;
            const int characteristics = static_cast<unsigned char>(dir[at + 18]);
            const size_t nameBytes = static_cast<unsigned char>(dir[at + 19]);
            const size_t implementation = static_cast<size_t>(le16(dir, at + 36));
            const std::string id = dir.substr(at + 38 + implementation, nameBytes);
            // Characteristic 0x08 marks the parent entry, which is skipped; 0x02 marks a
            // subdirectory, whose block lies at byte 24.
            if (!(characteristics & 0x08) && !id.empty()) {
                const std::string name = path + "/" + decode(id);
                out->push_back(name);
                if (characteristics & 0x02)
                    list(le32(dir, at + 24), name, out, depth + 1);
            }
            // Descriptors are padded to 4 bytes, e.g. 38 + 0 + 13 = 51 advances 52.
            at += (38 + implementation + nameBytes + 3) & ~size_t(3);
        }
    }

    // A name in OSTA compressed Unicode, as UTF-8.
    static std::string decode(const std::string &id)
    {
        std::u16string text;
        // The first byte is the compression id: 16 means big-endian 16-bit units, anything else
        // 8-bit; an odd trailing byte is taken alone.
        for (size_t i = 1; i < id.size(); i += id[0] == 16 ? 2 : 1)
            text += id[0] == 16 && i + 1 < id.size()
                        ? static_cast<char16_t>((static_cast<unsigned char>(id[i]) << 8) |
                                                static_cast<unsigned char>(id[i + 1]))
                        : static_cast<char16_t>(static_cast<unsigned char>(id[i]));
        return QString::fromStdU16String(text).toStdString();
    }

    std::ifstream m_file;
    // The partition start, set by files() before contents() and list() add it to every block.
    long long m_partition = 0;
};

} // namespace

std::vector<std::string> UdfFiles(const std::string &image)
{
    return UdfReader(image).files();
}

bool AddTitleSetGaps(const std::string &videoTs)
{
    // The same edits go into the IFO and its backup so the two agree.
    for (const char *suffix : {"IFO", "BUP"}) {
        const std::string vmg = videoTs + "/VIDEO_TS." + suffix;
        // Offset 0xc4 holds the title search pointer table's sector; a failed read gives a
        // negative offset and false.
        const long table = read32(vmg, 0xc4) * 2048;
        std::ifstream file(vmg, std::ios::binary);
        unsigned char count[2];
        if (table < 0 || !file.seekg(table) || !file.read(reinterpret_cast<char *>(count), 2))
            return false;
        // The table starts with a big-endian title count; each 12-byte entry follows an 8-byte
        // header, with the title set number at byte 6 and the set's start sector at byte 8.
        for (int t = 0; t < ((count[0] << 8) | count[1]); ++t) {
            const long entry = table + 8 + 12 * t;
            std::ifstream in(vmg, std::ios::binary);
            char set = 0;
            if (!in.seekg(entry + 6) || !in.get(set))
                return false;
            // Every title in set 2 is moved 8 sectors later.
            if (set == 2 && !AddToIfoField(vmg, entry + 8, 8))
                return false;
        }
        const std::string vts = videoTs + "/VTS_02_0." + suffix;
        // The title VOB moves 4 sectors, and the last sector moves 6, which moves the backup,
        // computed from it, 6 sectors later.
        if (!AddToIfoField(vts, 0xc4, 4) || !AddToIfoField(vts, 0x0c, 6))
            return false;
    }
    return true;
}

bool AddToIfoField(const std::string &path, long offset, long add)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char b[4];
    if (!file.seekg(offset) || !file.read(reinterpret_cast<char *>(b), 4))
        return false;
    // A negative add wraps in the unsigned value but leaves the right low 32 bits, e.g. 0x40 plus
    // -30 gives 0x22.
    unsigned long v = (static_cast<unsigned long>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    v += add;
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    // Seeks back because the read moved the position past the field.
    return static_cast<bool>(file.seekp(offset).write(reinterpret_cast<char *>(b), 4));
}

bool ZeroIfoHeader(const std::string &path)
{
    // Opening for reading and writing keeps the rest of the file; a file shorter than 2048 bytes
    // grows to that size.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(2048, '\0');
    return file && static_cast<bool>(file.write(zeros.data(), zeros.size()));
}
