/*
 * Emulates SCSI/MMC optical drives for tests on a umockdev test bed, so the program under test
 * sees real-looking /dev/srN block devices. DriveTestbed::add creates sysfs devices, a device node
 * file and a per-drive Target, and attaches an ioctl handler to the node. Each SG_IO request flows
 * from handleIoctl through Target::run, which dispatches on the opcode and keeps the medium's
 * state and recorded sectors in a backing image file. EmulatedDrive's accessors and
 * insert/setFaults share that Target under its mutex. remove marks the Target gone before tearing
 * down its sysfs entries, so late commands fail with ENODEV.
 */
#include "EmulatedDrive.h"

#include <gtest/gtest.h>

#include <umockdev.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <map>
#include <scsi/sg.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Bytes per logical block; every LBA is turned into a byte offset in the image file as lba *
// kSector.
constexpr int kSector = 2048;
// Request numbers answered by handleIoctl alongside SG_IO and CDROM_DRIVE_STATUS.
constexpr unsigned long kScsiGetIdLun = 0x5382;
constexpr unsigned long kScsiGetBusNumber = 0x5386;
constexpr unsigned long kHdioGetIdentity = 0x030D;
constexpr unsigned long kSgGetScsiId = 0x2276;

// MMC profiles.
enum : uint16_t {
    kProfileNone = 0x0000,
    kProfileDvdRom = 0x0010,
    kProfileDvdR = 0x0011,
    kProfileDvdRwRestricted = 0x0013,
    kProfileDvdRwSequential = 0x0014,
    kProfileDvdRDualLayer = 0x0015,
    kProfileDvdPlusRw = 0x001A,
    kProfileDvdPlusR = 0x001B,
    kProfileDvdPlusRDualLayer = 0x002B,
};

// Capacities in 2048-byte sectors, used by load and checked against every write's end LBA.
constexpr int64_t kSingleLayerSectors = 2298496;
constexpr int64_t kDualLayerSectors = 4173824;

// Big-endian field writers and readers, since MMC command and reply fields are big-endian;
// put32(p, 4) stores 00 00 00 04.
void put16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
uint32_t get16(const uint8_t *p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}
uint32_t get32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// A default-constructed Sense has key 0 and means success, so methods return {} when a command
// succeeds.
struct Sense {
    uint8_t key = 0, asc = 0, ascq = 0;
    // Non-negative only for write errors; handleIoctl then sets the valid bit and puts this sector
    // into the fixed sense data.
    int64_t info = -1; // the sector that failed, when known
    bool ok() const { return key == 0; }
};

constexpr Sense kNoMedium{2, 0x3A, 0x01};
constexpr Sense kTrayOpen{2, 0x3A, 0x02};
constexpr Sense kBecomingReady{2, 0x04, 0x01};
constexpr Sense kMediumChanged{6, 0x28, 0x00};
constexpr Sense kInvalidOpcode{5, 0x20, 0x00};
constexpr Sense kInvalidField{5, 0x24, 0x00};
constexpr Sense kLbaOutOfRange{5, 0x21, 0x00};
constexpr Sense kIncompatibleMedium{5, 0x30, 0x00};

} // namespace

// All state behind one emulated drive. It is shared by EmulatedDrive and the node's
// HandlerContext, and lives until both let go. The mutex guards every field: run holds it for a
// whole command, and the accessors and handleIoctl take it briefly.
struct EmulatedDrive::Target {
    mutable std::mutex lock;
    bool writer = true;
    std::string vendor, model;
    std::string imagePath;
    int imageFd = -1;

    EmulatedMedium kind = EmulatedMedium::None;
    uint16_t profile = kProfileNone;
    int64_t capacity = 0;
    int discStatus = 0;     // READ DISC INFORMATION: 0 empty, 1 incomplete, 2 complete
    bool formatted = false; // DVD+RW
    int64_t recorded = 0;   // sectors recorded from 0
    int64_t reserved = 0;   // DVD-R: sectors of the reserved track
    bool unitAttention = false;
    bool ejectedFlag = false;
    bool goneFlag = false;
    // Faults are read on each command, so setFaults takes effect from the next one.
    EmulatedFaults faults;
    // Per-opcode count of every command that reaches run, including refused or unknown ones;
    // commandCount reads it.
    std::map<uint8_t, int> commands;

    // Runs only after the last owner lets go, so the image survives remove while a HandlerContext
    // still points at this target.
    ~Target()
    {
        if (imageFd >= 0)
            ::close(imageFd);
        if (!imagePath.empty())
            ::unlink(imagePath.c_str());
    }

    // Overwritable profiles accept writes anywhere up to capacity. rewritable adds sequential
    // DVD-RW, which can be formatted or blanked but not overwritten in place.
    bool overwritable() const
    {
        return profile == kProfileDvdPlusRw || profile == kProfileDvdRwRestricted;
    }
    bool rewritable() const { return overwritable() || profile == kProfileDvdRwSequential; }
    bool present() const { return profile != kProfileNone; }

    // The caller must hold lock, as insert does. Every field describing the previous medium is
    // reset and the image is truncated, so no old data carries over.
    void load(EmulatedMedium medium)
    {
        kind = medium;
        formatted = false;
        recorded = reserved = 0;
        discStatus = 0;
        ejectedFlag = false;
        if (imageFd >= 0 && ftruncate(imageFd, 0) != 0)
            perror("emulated drive: truncate");
        switch (medium) {
        case EmulatedMedium::None:
        case EmulatedMedium::TrayOpen:
            profile = kProfileNone;
            capacity = 0;
            break;
        case EmulatedMedium::DvdR:
            profile = kProfileDvdR;
            capacity = kSingleLayerSectors;
            break;
        case EmulatedMedium::DvdPlusR:
            profile = kProfileDvdPlusR;
            capacity = 2295104;
            break;
        case EmulatedMedium::DvdPlusRDualLayer:
            profile = kProfileDvdPlusRDualLayer;
            capacity = kDualLayerSectors;
            break;
        case EmulatedMedium::DvdRwSequentialData:
            profile = kProfileDvdRwSequential;
            capacity = kSingleLayerSectors;
            discStatus = 2;
            recorded = 4096;
            // The preloaded media hold 4096 recorded sectors of filler, so reads and readRecorded
            // have data from the start.
            fill(recorded);
            break;
        case EmulatedMedium::DvdRwRestricted:
            profile = kProfileDvdRwRestricted;
            capacity = kSingleLayerSectors;
            formatted = true;
            discStatus = 2;
            break;
        case EmulatedMedium::DvdPlusRwUnformatted:
            profile = kProfileDvdPlusRw;
            capacity = 2295104;
            break;
        case EmulatedMedium::DvdPlusRwFormatted:
            profile = kProfileDvdPlusRw;
            capacity = 2295104;
            formatted = true;
            discStatus = 2;
            break;
        case EmulatedMedium::DvdRom:
            profile = kProfileDvdRom;
            capacity = 4096;
            discStatus = 2;
            recorded = 4096;
            fill(recorded);
            break;
        }
        // This stays pending until a medium is present. The next qualifying command then gets
        // MEDIUM CHANGED once, as a real drive reports a disc swap.
        unitAttention = true;
    }

    // A medium that holds data: sectors of a recognisable pattern.
    void fill(int64_t sectors)
    {
        // Every sector gets the same filler bytes.
        std::vector<char> block(kSector, '\x5A');
        for (int64_t s = 0; s < sectors; ++s)
            if (pwrite(imageFd, block.data(), kSector, s * kSector) != kSector)
                perror("emulated drive: fill");
    }

    // ---- Commands ----

    // The answer to one command: sense, and bytes for a command that reads from the drive.
    Sense run(const uint8_t *cdb, int cdbLen, uint8_t *data, uint32_t dataLen, uint32_t *resid)
    {
        // Held for the whole command, so commands from several threads run one at a time against a
        // consistent state.
        std::lock_guard<std::mutex> g(lock);
        const uint8_t op = cdb[0];
        // Counted before any check, so a command refused for unit attention or no medium still
        // counts.
        ++commands[op];
        *resid = 0;
        // INQUIRY and REQUEST SENSE are answered before the unit attention check and never consume
        // it.
        if (op == 0x12)
            return inquiry(data, dataLen, resid);
        if (op == 0x03) { // REQUEST SENSE: nothing pending
            std::memset(data, 0, dataLen);
            if (dataLen >= 8) {
                data[0] = 0x70;
                data[7] = 10;
            }
            return {};
        }
        // GET CONFIGURATION and GET EVENT STATUS are exempt, so the profile probe right after a
        // change sees the new medium instead of an error.
        if (unitAttention && present() && op != 0x46 && op != 0x4A) {
            unitAttention = false;
            return kMediumChanged;
        }
        if (op == 0x00) // TEST UNIT READY
            return ready();
        if (op == 0x46)
            return configuration(cdb, data, dataLen, resid);
        if (op == 0x5A)
            return modeSense(cdb, data, dataLen, resid);
        // Accepted and ignored; they change nothing in the model.
        if (op == 0x55 || op == 0x1E || op == 0xBB || op == 0xB6)
            return {}; // MODE SELECT, PREVENT/ALLOW, SET CD SPEED, SET STREAMING
        if (op == 0x1B)
            return startStop(cdb);
        // The header's event data length is 2 and byte 2 sets the no-event-available bit, with no
        // event descriptor after it.
        if (op == 0x4A) { // GET EVENT STATUS NOTIFICATION: no event
            std::memset(data, 0, dataLen);
            if (dataLen >= 4) {
                put16(data, 2);
                data[2] = 0x80;
            }
            return {};
        }
        if (op == 0xAC) { // GET PERFORMANCE: no descriptors
            std::memset(data, 0, dataLen);
            if (dataLen >= 8)
                put32(data, 4);
            return {};
        }
        // The header length 10 covers the rest of the 12-byte reply. Both buffer sizes report 2
        // MiB, so the buffer is shown as entirely free.
        if (op == 0x5C) { // READ BUFFER CAPACITY
            std::memset(data, 0, dataLen);
            if (dataLen >= 12) {
                put16(data, 10);
                put32(data + 4, 2 * 1024 * 1024);
                put32(data + 8, 2 * 1024 * 1024);
            }
            return {};
        }
        // Every opcode below needs a ready medium; tray open, no medium and becoming-ready faults
        // end here with their sense.
        const Sense notReady = ready();
        if (!notReady.ok())
            return notReady;
        switch (op) {
        case 0x51:
            return discInformation(data, dataLen, resid);
        case 0x52:
            return trackInformation(cdb, data, dataLen, resid);
        case 0x25:
            return readCapacity(data, dataLen);
        case 0x23:
            return formatCapacities(data, dataLen, resid);
        case 0x43:
            return toc(data, dataLen, resid);
        case 0xAD: // READ DISC STRUCTURE: the layers are not modelled
            return kInvalidField;
        case 0x53: // RESERVE TRACK
            if (!writer || profile == kProfileDvdRom)
                return kIncompatibleMedium;
            // The reserved size is the 32-bit field at CDB byte 5 and is stored only; no other
            // command reads it.
            reserved = get32(cdb + 5);
            return {};
        case 0x2A:
        case 0xAA:
            return write(cdb, data, dataLen);
        case 0x28:
        case 0xA8:
            return read(cdb, data, dataLen, resid);
        case 0x35: // SYNCHRONIZE CACHE: a disc-at-once DVD-R ends its session here
            // Only sequential media with data close here; the next write is then refused because
            // discStatus is 2.
            if ((profile == kProfileDvdR || profile == kProfileDvdRwSequential) && recorded > 0)
                discStatus = 2;
            return {};
        case 0x5B: // CLOSE TRACK/SESSION
            if (recorded > 0 && !overwritable())
                discStatus = 2;
            return {};
        case 0x04: // FORMAT UNIT
            // Refused by readers and write-once media. Formatting a sequential DVD-RW turns it
            // into restricted overwrite, which makes it overwritable.
            if (!writer || !rewritable())
                return kIncompatibleMedium;
            if (profile == kProfileDvdRwSequential)
                profile = kProfileDvdRwRestricted;
            formatted = true;
            discStatus = 2;
            return {};
        case 0xA1: // BLANK
            if (!writer || !rewritable())
                return kIncompatibleMedium;
            // Blanking erases the image. A restricted-overwrite DVD-RW goes back to sequential, so
            // a later write-once style burn sees an empty disc.
            if (ftruncate(imageFd, 0) != 0)
                perror("emulated drive: blank");
            recorded = reserved = 0;
            discStatus = 0;
            if (profile == kProfileDvdRwRestricted)
                profile = kProfileDvdRwSequential;
            return {};
        case 0x54: // SEND OPC INFORMATION
            return {};
        default:
            fprintf(stderr, "emulated drive: unanswered command %02Xh\n", op);
            (void)cdbLen;
            return kInvalidOpcode;
        }
    }

    // Tray open is checked before presence because an ejected tray also has no profile. Each
    // becoming-ready fault is spent by one call, so with a count of 2 the first two media commands
    // fail and the third succeeds.
    Sense ready()
    {
        if (kind == EmulatedMedium::TrayOpen)
            return kTrayOpen;
        if (!present())
            return kNoMedium;
        if (faults.becomingReadyCount > 0) {
            --faults.becomingReadyCount;
            return kBecomingReady;
        }
        return {};
    }

    // The whole buffer is zeroed and the reply is cut to fit. The residue is what the reply left
    // unused: dataLen 64 with a 36-byte reply gives resid 28, and dataLen 8 with a 34-byte reply
    // gives 0.
    static void answer(uint8_t *data, uint32_t dataLen, const std::vector<uint8_t> &reply,
                       uint32_t *resid)
    {
        std::memset(data, 0, dataLen);
        const uint32_t n = std::min<uint32_t>(dataLen, static_cast<uint32_t>(reply.size()));
        std::memcpy(data, reply.data(), n);
        *resid = dataLen - n;
    }

    Sense inquiry(uint8_t *data, uint32_t dataLen, uint32_t *resid)
    {
        std::vector<uint8_t> r(36, 0);
        r[0] = 0x05; // CD/DVD device
        r[1] = 0x80; // removable
        r[2] = 0x05;
        r[3] = 0x32;
        r[4] = 31;
        // Fields are space-padded to their width and cut when longer: a 12-character model fills
        // bytes 16 to 27 and bytes 28 to 31 become spaces.
        auto text = [&](size_t at, size_t width, const std::string &s) {
            for (size_t i = 0; i < width; ++i)
                r[at + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : ' ';
        };
        text(8, 8, vendor);
        text(16, 16, model);
        text(32, 4, "1.00");
        answer(data, dataLen, r, resid);
        return {};
    }

    // GET CONFIGURATION: the profile list, then the features of the drive.
    Sense configuration(const uint8_t *, uint8_t *data, uint32_t dataLen, uint32_t *resid)
    {
        std::vector<uint8_t> r(8, 0);
        // The current profile goes in header bytes 6 and 7; with no medium it is 0.
        put16(&r[6], profile);
        // A reader lists DVD-ROM only; a writer lists every DVD profile that load can produce,
        // plus dual-layer DVD-R.
        std::vector<uint16_t> profiles{kProfileDvdRom};
        if (writer)
            profiles = {kProfileDvdPlusRDualLayer,
                        kProfileDvdPlusR,
                        kProfileDvdPlusRw,
                        kProfileDvdRDualLayer,
                        kProfileDvdRwSequential,
                        kProfileDvdRwRestricted,
                        kProfileDvdR,
                        kProfileDvdRom};
        auto feature = [&](uint16_t code, bool current, const std::vector<uint8_t> &body) {
            r.push_back(static_cast<uint8_t>(code >> 8));
            r.push_back(static_cast<uint8_t>(code));
            // Byte 2 sets the persistent bit, the current bit when asked, and version 1 for every
            // feature except the profile list.
            r.push_back(static_cast<uint8_t>(0x02 | (current ? 1 : 0) | (code == 0 ? 0 : 0x04)));
            r.push_back(static_cast<uint8_t>(body.size()));
            r.insert(r.end(), body.begin(), body.end());
        };
        std::vector<uint8_t> list;
        for (uint16_t p : profiles) {
            list.push_back(static_cast<uint8_t>(p >> 8));
            list.push_back(static_cast<uint8_t>(p));
            // Only the profile matching the loaded medium is marked current; with no medium none
            // is.
            list.push_back(p == profile ? 1 : 0);
            list.push_back(0);
        }
        feature(0x0000, true, list);
        feature(0x0001, true, {0, 0, 0, 2, 0, 0, 0, 0}); // core: ATAPI
        feature(0x0003, true, {0x29, 0, 0, 0});          // removable: tray, eject, lock
        feature(0x001F, present(), {0, 0, 0, 0});        // DVD read
        if (writer) {
            const bool sequential = profile == kProfileDvdR || profile == kProfileDvdRwSequential ||
                                    profile == kProfileDvdRDualLayer;
            feature(0x0021, sequential, {0, 0, 0, 1, 16, 0, 0, 0});  // incremental streaming
            feature(0x0023, rewritable(), {0, 0, 0, 0, 0, 0, 0, 0}); // formattable
            feature(0x0026, profile == kProfileDvdRwRestricted, {0, 0, 0, 0});
            feature(0x002A, profile == kProfileDvdPlusRw, {1, 0, 0, 0});
            feature(0x002B, profile == kProfileDvdPlusR || profile == kProfileDvdPlusRDualLayer,
                    {1, 0, 0, 0});
            feature(0x002F, sequential, {0x40 | 0x02, 0, 0, 0}); // BUF, DVD-RW
            feature(0x0107, true, {0x02, 0, 0, 0});              // real-time streaming
        }
        // The data length excludes its own four bytes, as GET CONFIGURATION requires.
        put32(&r[0], static_cast<uint32_t>(r.size() - 4));
        answer(data, dataLen, r, resid);
        return {};
    }

    Sense modeSense(const uint8_t *cdb, uint8_t *data, uint32_t dataLen, uint32_t *resid)
    {
        // Only the page code bits are used, so the page-control bits of byte 2 are ignored.
        const uint8_t page = cdb[2] & 0x3F;
        std::vector<uint8_t> r(8, 0);
        if (page == 0x2A) {
            std::vector<uint8_t> p(32, 0);
            p[0] = 0x2A;
            p[1] = static_cast<uint8_t>(p.size() - 2);
            p[2] = 0x3B;                 // reads CD-R, CD-RW, DVD-ROM, DVD-R, DVD-RAM
            p[3] = writer ? 0x31 : 0x00; // writes CD-R, DVD-R, DVD-RAM
            p[4] = 0x80 | 0x40;          // buffer underrun free, multi-session
            p[6] = 0x29;                 // tray, eject, lock
            put16(&p[8], 16 * 1385);     // read speed
            put16(&p[12], 1024);         // buffer size
            put16(&p[18], writer ? 16 * 1385 : 0);
            put16(&p[20], writer ? 16 * 1385 : 0);
            r.insert(r.end(), p.begin(), p.end());
        } else if (page == 0x05 && writer) {
            std::vector<uint8_t> p(52, 0);
            p[0] = 0x05;
            p[1] = static_cast<uint8_t>(p.size() - 2);
            p[2] = 0x02; // write type SAO
            p[3] = 0x05;
            p[4] = 0x08; // data block mode 1
            r.insert(r.end(), p.begin(), p.end());
        } else {
            return kInvalidField;
        }
        // The mode data length excludes its own two bytes: 8 header bytes plus the 32-byte page
        // 2Ah gives 38.
        put16(&r[0], static_cast<uint32_t>(r.size() - 2));
        answer(data, dataLen, r, resid);
        return {};
    }

    Sense startStop(const uint8_t *cdb)
    {
        // LoEj (bit 1) with Start clear ejects; LoEj with Start set closes the tray. Other
        // combinations change nothing.
        const bool loadEject = (cdb[4] & 0x02) != 0;
        const bool start = (cdb[4] & 0x01) != 0;
        if (loadEject && !start) { // eject
            ejectedFlag = true;
            kind = EmulatedMedium::TrayOpen;
            profile = kProfileNone;
        } else if (loadEject && start && kind == EmulatedMedium::TrayOpen) {
            // Closing does not bring the old disc back: kind becomes None, so ready reports no
            // medium until insert loads one.
            kind = EmulatedMedium::None; // closed, nothing in it
        }
        return {};
    }

    Sense discInformation(uint8_t *data, uint32_t dataLen, uint32_t *resid)
    {
        std::vector<uint8_t> r(34, 0);
        put16(&r[0], 32);
        // Overwritable media always report a complete disc. For a rewritable complete disc, byte 2
        // becomes 0x10 | 3 << 2 | 2 = 0x1E.
        const int status = overwritable() ? 2 : discStatus;
        const int lastSession = status == 2 ? 3 : (status == 1 ? 1 : 0);
        r[2] = static_cast<uint8_t>((rewritable() ? 0x10 : 0) | (lastSession << 2) | status);
        r[3] = 1; // first track
        r[4] = 1; // sessions
        r[5] = 1;
        r[6] = 1;    // last track in the last session
        r[7] = 0x20; // unrestricted use
        if (profile == kProfileDvdPlusRw)
            r[7] |= formatted ? 0x02 : 0x00; // background format: complete
        put32(&r[16], 0xFFFFFFFF);
        put32(&r[20], 0xFFFFFFFF);
        answer(data, dataLen, r, resid);
        return {};
    }

    Sense trackInformation(const uint8_t *, uint8_t *data, uint32_t dataLen, uint32_t *resid)
    {
        std::vector<uint8_t> r(48, 0);
        put16(&r[0], 46);
        r[2] = 1;
        r[3] = 1;
        r[5] = 0x04 | (rewritable() ? 0x20 : 0); // data track, copy
        // Blank and complete apply only to sequential media; overwritable ones report a
        // packet-written track with neither.
        const bool blank = !overwritable() && discStatus == 0;
        const bool complete = !overwritable() && discStatus == 2;
        r[6] = static_cast<uint8_t>((blank ? 0x40 : 0) | 0x01 | (overwritable() ? 0x10 : 0));
        r[7] = complete ? 0x00 : 0x01; // next writable address valid
        put32(&r[8], 0);
        // The next writable address on a sequential disc is recorded, which equals the number of
        // sectors written from 0.
        put32(&r[12], complete ? 0 : static_cast<uint32_t>(overwritable() ? 0 : recorded));
        // Free sectors for sequential media: a DVD-R with 100 sectors written has 2298496 - 100 =
        // 2298396 left; a complete disc has 0.
        const int64_t freeSectors = complete ? 0 : capacity - (overwritable() ? 0 : recorded);
        put32(&r[16], static_cast<uint32_t>(freeSectors));
        put32(&r[20], 16);
        put32(&r[24], static_cast<uint32_t>(complete || overwritable() ? capacity : recorded));
        if (recorded > 0)
            put32(&r[28], static_cast<uint32_t>(recorded - 1));
        answer(data, dataLen, r, resid);
        return {};
    }

    Sense readCapacity(uint8_t *data, uint32_t dataLen)
    {
        std::memset(data, 0, dataLen);
        if (dataLen < 8)
            return kInvalidField;
        // Overwritable media report their full size, a DVD+RW giving 2295103. Others report the
        // last recorded sector, and 0 when nothing is recorded.
        const int64_t last = overwritable() ? capacity - 1 : (recorded > 0 ? recorded - 1 : 0);
        put32(data, static_cast<uint32_t>(last));
        put32(data + 4, kSector);
        return {};
    }

    Sense formatCapacities(uint8_t *data, uint32_t dataLen, uint32_t *resid)
    {
        // Only rewritable media have format capacities; write-once and ROM discs get INCOMPATIBLE
        // MEDIUM.
        if (!rewritable())
            return kIncompatibleMedium;
        std::vector<uint8_t> r(4, 0);
        // The format type sits in the upper six bits of byte 4, which is why the types below are
        // shifted left by 2.
        auto descriptor = [&](uint32_t blocks, uint8_t byte4, uint32_t param) {
            const size_t at = r.size();
            r.resize(at + 8);
            put32(&r[at], blocks);
            r[at + 4] = byte4;
            r[at + 5] = static_cast<uint8_t>(param >> 16);
            r[at + 6] = static_cast<uint8_t>(param >> 8);
            r[at + 7] = static_cast<uint8_t>(param);
        };
        const uint32_t blocks = static_cast<uint32_t>(capacity);
        descriptor(blocks, formatted ? 0x02 : 0x01, kSector); // current: formatted or not
        if (profile == kProfileDvdPlusRw)
            descriptor(blocks, 0x26 << 2, 0);
        else {
            descriptor(blocks, 0x10 << 2, 16);
            descriptor(blocks, 0x15 << 2, 16);
        }
        // The list length excludes the 4-byte header: DVD+RW gives 20 - 4 = 16, and the other
        // rewritables give 28 - 4 = 24.
        r[3] = static_cast<uint8_t>(r.size() - 4);
        answer(data, dataLen, r, resid);
        return {};
    }

    Sense toc(uint8_t *data, uint32_t dataLen, uint32_t *resid)
    {
        // One data track and the lead-out (track AAh), whose start address is recorded, so an
        // empty disc shows the lead-out at 0.
        std::vector<uint8_t> r(4 + 16, 0);
        put16(&r[0], static_cast<uint32_t>(r.size() - 2));
        r[2] = 1;
        r[3] = 1;
        r[5] = 0x14;
        r[6] = 1;
        r[13] = 0x14;
        r[14] = 0xAA;
        put32(&r[16], static_cast<uint32_t>(recorded));
        answer(data, dataLen, r, resid);
        return {};
    }

    Sense write(const uint8_t *cdb, const uint8_t *data, uint32_t dataLen)
    {
        if (!writer || profile == kProfileDvdRom)
            return kIncompatibleMedium;
        // A sequential disc that was closed by SYNCHRONIZE CACHE or CLOSE TRACK takes no more data
        // until BLANK.
        if (!overwritable() && discStatus == 2)
            return kIncompatibleMedium;
        const int64_t lba = get32(cdb + 2);
        // WRITE(10) has a 16-bit count at byte 7 and WRITE(12) a 32-bit count at byte 6. On DVD-R,
        // lba 2298490 with count 16 ends at 2298506, past capacity, so it is refused.
        const int64_t count = cdb[0] == 0x2A ? get16(cdb + 7) : get32(cdb + 6);
        if (lba + count > capacity)
            return kLbaOutOfRange;
        // goneFlag is read back by handleIoctl after run returns, which then fails the ioctl with
        // ENODEV.
        if (faults.goneAtSector >= lba && faults.goneAtSector < lba + count) {
            goneFlag = true;
            return {}; // never reached: the ioctl fails first
        }
        if (faults.writeErrorSector >= lba && faults.writeErrorSector < lba + count) {
            // Medium error with the failing sector carried as info for the fixed sense data.
            Sense s{3, 0x0C, 0x00};
            s.info = faults.writeErrorSector;
            return s;
        }
        // Capped by the transfer buffer, so a short dxfer_len writes fewer bytes than count
        // sectors.
        const int64_t bytes = std::min<int64_t>(count * kSector, dataLen);
        if (pwrite(imageFd, data, static_cast<size_t>(bytes), lba * kSector) != bytes)
            perror("emulated drive: write");
        // Rewrites below the highest sector leave recorded unchanged; only writes past it extend
        // it.
        recorded = std::max(recorded, lba + count);
        if (!overwritable())
            discStatus = 1;
        return {};
    }

    Sense read(const uint8_t *cdb, uint8_t *data, uint32_t dataLen, uint32_t *resid)
    {
        const int64_t lba = get32(cdb + 2);
        const int64_t count = cdb[0] == 0x28 ? get16(cdb + 7) : get32(cdb + 6);
        // Reads on overwritable media may go up to capacity; past the written data they return
        // zeros from the shorter image.
        const int64_t end = overwritable() ? capacity : recorded;
        if (lba + count > end)
            return kLbaOutOfRange;
        std::memset(data, 0, dataLen);
        const int64_t bytes = std::min<int64_t>(count * kSector, dataLen);
        const ssize_t n = pread(imageFd, data, static_cast<size_t>(bytes), lba * kSector);
        if (n < 0)
            perror("emulated drive: read");
        // The injected fault flips the lowest bit of the middle byte, e.g. byte 1024 of a
        // one-sector read, so the data no longer match what was written.
        if (faults.readBackDiffers && bytes > 0)
            data[bytes / 2] ^= 0x01;
        *resid = static_cast<uint32_t>(dataLen - bytes);
        return {};
    }
};

// ---- ioctls ----

namespace
{

// Drops its reference to resolved ioctl data on every return path of handleIoctl.
struct ResolvedData {
    UMockdevIoctlData *data = nullptr;
    ~ResolvedData()
    {
        if (data)
            g_object_unref(data);
    }
};

// On failure the error is printed and null is returned; callers then complete the ioctl with
// EFAULT or EINVAL.
UMockdevIoctlData *resolve(UMockdevIoctlData *parent, size_t offset, size_t len)
{
    GError *error = nullptr;
    UMockdevIoctlData *d = umockdev_ioctl_data_resolve(parent, offset, len, &error);
    if (error) {
        fprintf(stderr, "emulated drive: %s\n", error->message);
        g_error_free(error);
    }
    return d;
}

} // namespace

// What the ioctl handler of a node answers with: the target of the drive on that node now. The
// handler stays attached after its drive is taken away (a command may still be on its way, and
// umockdev's preload ends the program when a socket closes under it): the node's next drive
// takes it over.
struct HandlerContext {
    // Guards target only; add swaps it when a new drive takes the node.
    std::mutex lock;
    std::shared_ptr<EmulatedDrive::Target> target;
    std::shared_ptr<EmulatedDrive::Target> current()
    {
        std::lock_guard<std::mutex> g(lock);
        return target;
    }
};

// A copy of the target is taken first, so the Target outlives this call even if add hands the node
// to a new drive meanwhile.
static gboolean handleIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer user)
{
    const std::shared_ptr<EmulatedDrive::Target> target =
        static_cast<HandlerContext *>(user)->current();
    EmulatedDrive::Target &t = *target;
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    {
        std::lock_guard<std::mutex> g(t.lock);
        // An unplugged drive fails every ioctl with ENODEV, as the kernel does for a removed
        // device.
        if (t.goneFlag) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
    }
    // These identity queries answer ENOTTY, as on a drive that does not support them.
    if (request == kHdioGetIdentity || request == kSgGetScsiId) {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
    if (request == CDROM_DRIVE_STATUS) {
        std::lock_guard<std::mutex> g(t.lock);
        const int status = t.kind == EmulatedMedium::TrayOpen ? CDS_TRAY_OPEN
                           : t.present()                      ? CDS_DISC_OK
                                                              : CDS_NO_DISC;
        umockdev_ioctl_client_complete(client, status, 0);
        return TRUE;
    }
    if (request == kScsiGetIdLun || request == kScsiGetBusNumber) {
        ResolvedData r;
        // SCSI_IOCTL_GET_IDLUN fills 8 bytes and the bus number query one int; both are zeroed,
        // giving host, channel, id and lun 0.
        r.data = resolve(arg, 0, request == kScsiGetIdLun ? 8 : sizeof(int));
        if (!r.data) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        std::memset(r.data->data, 0, static_cast<size_t>(r.data->data_len));
        // host 0, channel 0, id 0, lun 0; the bus number 0
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (request != SG_IO) {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }

    ResolvedData header;
    header.data = resolve(arg, 0, sizeof(sg_io_hdr_t));
    if (!header.data) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return TRUE;
    }
    auto *hdr = reinterpret_cast<sg_io_hdr_t *>(header.data->data);
    const unsigned cdbLen = hdr->cmd_len;
    const unsigned senseLen = hdr->mx_sb_len;
    const uint32_t dataLen = hdr->dxfer_len;
    ResolvedData cdb, buffer, sense;
    // cmdp, dxferp and sbp are pointers in the client's memory; each must be resolved into a local
    // buffer before it can be read or written.
    cdb.data = resolve(header.data, offsetof(sg_io_hdr_t, cmdp), cdbLen);
    // Without a transfer, run gets the one-byte none buffer and a length of 0.
    if (dataLen > 0 && hdr->dxfer_direction != SG_DXFER_NONE)
        buffer.data = resolve(header.data, offsetof(sg_io_hdr_t, dxferp), dataLen);
    if (senseLen > 0)
        sense.data = resolve(header.data, offsetof(sg_io_hdr_t, sbp), senseLen);
    hdr = reinterpret_cast<sg_io_hdr_t *>(header.data->data); // resolving rewrote its pointers
    if (!cdb.data || cdbLen == 0) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return TRUE;
    }
    static uint8_t none[1];
    uint8_t *bytes = buffer.data ? buffer.data->data : none;
    uint32_t resid = 0;
    // Lock is not held here: run takes it itself, and the goneFlag checks around it take it
    // separately.
    const Sense s =
        t.run(cdb.data->data, static_cast<int>(cdbLen), bytes, buffer.data ? dataLen : 0, &resid);
    {
        std::lock_guard<std::mutex> g(t.lock);
        if (t.goneFlag) { // unplugged under this very write
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
    }
    hdr->status = 0;
    hdr->masked_status = 0;
    hdr->host_status = 0;
    hdr->driver_status = 0;
    hdr->sb_len_wr = 0;
    hdr->resid = static_cast<int>(resid);
    hdr->duration = 1;
    hdr->info = 0;
    // A failed command still completes the ioctl with 0; the failure is carried by status,
    // driver_status and the sense bytes, as SG_IO reports it.
    if (!s.ok()) {
        hdr->status = 0x02; // CHECK CONDITION
        hdr->masked_status = 0x01;
        hdr->driver_status = 0x08; // DRIVER_SENSE
        hdr->info = SG_INFO_CHECK;
        if (sense.data) {
            uint8_t fixed[18] = {};
            // Fixed format sense with the valid bit when a sector is known: a write error at
            // sector 500 gives byte 0 F0h, key 3 and bytes 3 to 6 holding 500.
            fixed[0] = s.info >= 0 ? 0xF0 : 0x70;
            fixed[2] = s.key;
            if (s.info >= 0)
                put32(fixed + 3, static_cast<uint32_t>(s.info));
            fixed[7] = 10;
            fixed[12] = s.asc;
            fixed[13] = s.ascq;
            // The caller's sense buffer may be shorter than 18 bytes; only what fits is copied,
            // and sb_len_wr says how much.
            const size_t n = std::min<size_t>(sizeof fixed, senseLen);
            std::memset(sense.data->data, 0, senseLen);
            std::memcpy(sense.data->data, fixed, n);
            hdr->sb_len_wr = static_cast<unsigned char>(n);
        }
    }
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
}

// ---- The drive ----

EmulatedDrive::~EmulatedDrive() = default;

// The lock is released before the change uevent, so listeners reacting to it can send commands at
// once.
void EmulatedDrive::insert(EmulatedMedium medium)
{
    {
        std::lock_guard<std::mutex> g(m_target->lock);
        m_target->load(medium);
    }
    change();
}

void EmulatedDrive::setFaults(const EmulatedFaults &faults)
{
    std::lock_guard<std::mutex> g(m_target->lock);
    m_target->faults = faults;
}

// Emits a change uevent on the block device, the way the program is told about medium changes.
void EmulatedDrive::change()
{
    umockdev_testbed_uevent(static_cast<UMockdevTestbed *>(m_testbed->testbed()), m_syspath.c_str(),
                            "change");
}

// Reads recorded * 2048 bytes from the start of the image: 4096 recorded sectors give 8388608
// bytes. A read error gives an empty string.
std::string EmulatedDrive::readRecorded() const
{
    std::lock_guard<std::mutex> g(m_target->lock);
    std::string bytes(static_cast<size_t>(m_target->recorded * kSector), '\0');
    if (pread(m_target->imageFd, &bytes[0], bytes.size(), 0) < 0)
        return std::string();
    return bytes;
}

int64_t EmulatedDrive::recordedSectors() const
{
    std::lock_guard<std::mutex> g(m_target->lock);
    return m_target->recorded;
}

bool EmulatedDrive::ejected() const
{
    std::lock_guard<std::mutex> g(m_target->lock);
    return m_target->ejectedFlag;
}

bool EmulatedDrive::gone() const
{
    std::lock_guard<std::mutex> g(m_target->lock);
    return m_target->goneFlag;
}

int EmulatedDrive::commandCount(uint8_t opcode) const
{
    std::lock_guard<std::mutex> g(m_target->lock);
    const auto it = m_target->commands.find(opcode);
    return it == m_target->commands.end() ? 0 : it->second;
}

EmulatedMedium EmulatedDrive::medium() const
{
    std::lock_guard<std::mutex> g(m_target->lock);
    return m_target->kind;
}

// ---- The test bed ----

struct DriveTestbed::Private {
    // Created by the constructor and never freed, since the bed lives for the whole program.
    UMockdevTestbed *testbed = nullptr;
    std::string heldDir; // the tests' preload answers EBUSY for the nodes named here
    // Open descriptors holding OFD locks, keyed by drive name; closing one drops its lock.
    std::map<std::string, int> lockFds;
    std::map<std::string, struct HandlerContext *> handlers; // by node, see HandlerContext
};

// The emulation works only when the umockdev preload library is in LD_PRELOAD; tests assert this
// first.
bool DriveTestbed::underPreload()
{
    const char *preload = getenv("LD_PRELOAD");
    return preload && strstr(preload, "libumockdev-preload");
}

DriveTestbed &DriveTestbed::instance()
{
    // Never deleted, so the test bed and its ioctl handlers stay valid through static destruction
    // while a status read may still run.
    static DriveTestbed *bed = new DriveTestbed; // lives as long as the program
    return *bed;
}

DriveTestbed::DriveTestbed() : d(std::make_shared<Private>())
{
    d->testbed = umockdev_testbed_new();
    // The held directory lives inside the test bed root and its path is exported in the
    // environment so the preload can find it.
    d->heldDir = root() + "/held";
    ::mkdir(d->heldDir.c_str(), 0755);
    setenv("DUPLICATOR_TEST_HELD_NODES", d->heldDir.c_str(), 1);
}

void *DriveTestbed::testbed() const
{
    return d->testbed;
}

std::string DriveTestbed::root() const
{
    gchar *dir = umockdev_testbed_get_root_dir(d->testbed);
    std::string r(dir);
    g_free(dir);
    return r;
}

// Index n gives node srN, a SCSI parent at hostN/targetN:0:0/N:0:0:0 and a dev attribute 11:N;
// index 2 gives sr2 and 11:2.
std::unique_ptr<EmulatedDrive> DriveTestbed::add(int index, Kind kind, const std::string &vendor,
                                                 const std::string &model,
                                                 const std::string &serial)
{
    std::unique_ptr<EmulatedDrive> drive(new EmulatedDrive);
    drive->m_testbed = this;
    drive->m_name = "sr" + std::to_string(index);
    drive->m_target = std::make_shared<EmulatedDrive::Target>();
    EmulatedDrive::Target &t = *drive->m_target;
    t.writer = kind == Kind::Writer;
    t.vendor = vendor;
    t.model = model;
    t.imagePath = root() + "/" + drive->m_name + ".medium";
    // The image is created empty; load truncates or fills it when a medium is inserted.
    t.imageFd = ::open(t.imagePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    const std::string host = "host" + std::to_string(index);
    const std::string scsiName = std::to_string(index) + ":0:0:0";
    gchar *scsi = umockdev_testbed_add_device(
        d->testbed, "scsi", (host + "/target" + std::to_string(index) + ":0:0/" + scsiName).c_str(),
        nullptr, "vendor", vendor.c_str(), "model", model.c_str(), "type", "5", nullptr, "DEVTYPE",
        "scsi_device", nullptr);
    drive->m_scsiSyspath = scsi;
    g_free(scsi);

    const std::string dev = "11:" + std::to_string(index);
    std::vector<std::string> props = {
        "DEVNAME",   drive->node(), "DEVTYPE",  "disk", "ID_CDROM",  "1",    "ID_CDROM_DVD", "1",
        "ID_VENDOR", vendor,        "ID_MODEL", model,  "ID_SERIAL", serial, "ID_BUS",       "ata"};
    // Only writers advertise recording capabilities in their udev properties; readers show plain
    // DVD reading.
    if (t.writer) {
        for (const char *p : {"ID_CDROM_CD_R", "ID_CDROM_CD_RW", "ID_CDROM_DVD_R",
                              "ID_CDROM_DVD_RW", "ID_CDROM_DVD_PLUS_R", "ID_CDROM_DVD_PLUS_RW",
                              "ID_CDROM_DVD_PLUS_R_DL", "ID_CDROM_DVD_RAM"}) {
            props.emplace_back(p);
            props.emplace_back("1");
        }
    }
    std::vector<gchar *> propv;
    // propv points into the strings of props, which is no longer resized, so the pointers stay
    // valid through the call below.
    for (std::string &p : props)
        propv.push_back(&p[0]);
    propv.push_back(nullptr);
    std::string devKey = "dev", devValue = dev;
    gchar *attrv[] = {&devKey[0], &devValue[0], nullptr};
    gchar *block = umockdev_testbed_add_devicev(d->testbed, "block", drive->m_name.c_str(),
                                                drive->m_scsiSyspath.c_str(), attrv, propv.data());
    drive->m_syspath = block;
    g_free(block);

    // The device node: a plain file of mode 01644 reads as a block device through the preload.
    const std::string nodeFile = root() + drive->node();
    ::mkdir((root() + "/dev").c_str(), 0755);
    // The node file is written empty; only its mode matters to the preload.
    const int fd = ::open(nodeFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    ::chmod(nodeFile.c_str(), 01644);

    // A node keeps one handler for the whole program, so a drive re-added at the same index reuses
    // it and only the target is swapped.
    HandlerContext *&context = d->handlers[drive->node()];
    if (context) {
        std::lock_guard<std::mutex> g(context->lock);
        context->target = drive->m_target;
    } else {
        // Handler and context live as long as the program: see HandlerContext.
        context = new HandlerContext;
        context->target = drive->m_target;
        UMockdevIoctlBase *handler = umockdev_ioctl_base_new();
        g_signal_connect(handler, "handle-ioctl", G_CALLBACK(handleIoctl), context);
        GError *error = nullptr;
        if (!umockdev_testbed_attach_ioctl(d->testbed, drive->node().c_str(), handler, &error)) {
            ADD_FAILURE() << "attach_ioctl: " << (error ? error->message : "?");
            if (error)
                g_error_free(error);
        }
    }
    // The add uevent comes last, once the node and handler are ready, so a listener opening the
    // device at once finds it working.
    umockdev_testbed_uevent(d->testbed, drive->m_syspath.c_str(), "add");
    return drive;
}

// A null drive is ignored. The drive's lock and held marker are dropped before the remove uevent,
// so nothing keeps the node busy.
void DriveTestbed::remove(std::unique_ptr<EmulatedDrive> drive)
{
    if (!drive)
        return;
    holdLock(*drive, false);
    holdExclusive(*drive, false);
    umockdev_testbed_uevent(d->testbed, drive->m_syspath.c_str(), "remove");
    {
        // Commands still on their way find the drive gone, as the kernel answers them.
        std::lock_guard<std::mutex> g(drive->m_target->lock);
        // Set before the sysfs entries go, so handlers already running fail with ENODEV rather
        // than reach a half-removed device.
        drive->m_target->goneFlag = true;
    }
    umockdev_testbed_remove_device(d->testbed, drive->m_syspath.c_str());
    umockdev_testbed_remove_device(d->testbed, drive->m_scsiSyspath.c_str());
    // What remove_device leaves behind: the class link and the node.
    const std::string link = root() + "/sys/block/" + drive->m_name;
    ::unlink(link.c_str());
    // The class link can be left as a directory that unlink cannot remove, hence the recursive
    // removal as a fallback.
    const std::string rm = "rm -rf '" + link + "'";
    if (std::system(rm.c_str()) != 0)
        fprintf(stderr, "emulated drive: %s failed\n", rm.c_str());
    ::unlink((root() + drive->node()).c_str());
}

// A marker file named after the drive in the held directory makes the preload answer EBUSY for
// that node; removing it ends that.
void DriveTestbed::holdExclusive(const EmulatedDrive &drive, bool held)
{
    const std::string marker = d->heldDir + "/" + drive.name();
    if (held) {
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    } else {
        ::unlink(marker.c_str());
    }
}

// Idempotent: holding twice keeps the first descriptor, and releasing a drive that is not held
// returns true.
bool DriveTestbed::holdLock(const EmulatedDrive &drive, bool held)
{
    auto it = d->lockFds.find(drive.name());
    if (!held) {
        if (it != d->lockFds.end()) {
            ::close(it->second);
            d->lockFds.erase(it);
        }
        return true;
    }
    if (it != d->lockFds.end())
        return true;
    const std::string nodeFile = root() + drive.node();
    const int fd = ::open(nodeFile.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << nodeFile << ": " << strerror(errno);
        return false;
    }
    // l_start and l_len stay 0, so the write lock covers the whole file.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // An OFD lock belongs to this open file description, so a test process opening the node itself
    // still conflicts with it. Failure returns false and closes the descriptor.
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        ::close(fd);
        return false;
    }
    d->lockFds[drive.name()] = fd;
    return true;
}
