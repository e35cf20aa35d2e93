// An emulated DVD writer for the tests: a umockdev test bed holds a mocked block/srN device (with
// a writer's or a reader's udev properties, under a SCSI parent that has a vendor and a model) and
// answers the SG_IO commands that libburn sends to its node from a small MMC target in the test
// program's own process. The test program runs under umockdev's preload (run-with-umockdev.sh).
//
// What it models: the udev entry and its uevents (add, change, remove), a tray with a medium of
// one of the kinds below, the commands that grab a drive, read its medium, write disc-at-once or
// overwrite, format, blank, read back and eject, and the faults that a test can set. What it does
// not model: write speeds and timing, a drive's buffer, CD media, multi-session discs, the drive's
// own power calibration and any command that libburn does not send to a DVD writer.
#ifndef DUPLICATOR_TESTS_EMULATEDDRIVE_H
#define DUPLICATOR_TESTS_EMULATEDDRIVE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The kinds of medium the tray may hold.
enum class EmulatedMedium {
    None,                 // an empty, closed tray
    TrayOpen,             // the tray is out
    DvdR,                 // blank DVD-R
    DvdPlusR,             // blank DVD+R
    DvdPlusRDualLayer,    // blank DVD+R DL
    DvdRwSequentialData,  // DVD-RW, sequential, holding a closed session
    DvdRwRestricted,      // DVD-RW in restricted overwrite
    DvdPlusRwUnformatted, // DVD+RW as it comes from the box
    DvdPlusRwFormatted,   // DVD+RW formatted
    DvdRom,               // a pressed DVD-ROM
};

// What goes wrong, set by a test before or during a burn.
struct EmulatedFaults {
    int64_t writeErrorSector = -1; // a WRITE covering this sector fails with MEDIUM ERROR 3/0C/00
    int64_t goneAtSector = -1;     // a WRITE covering this sector finds the drive unplugged
    bool readBackDiffers = false;  // every READ answers one byte changed
    int becomingReadyCount = 0;    // so many TEST UNIT READYs answer NOT READY 2/04/01 first
};

class DriveTestbed;

class EmulatedDrive
{
  public:
    ~EmulatedDrive();
    EmulatedDrive(const EmulatedDrive &) = delete;
    EmulatedDrive &operator=(const EmulatedDrive &) = delete;

    const std::string &name() const { return m_name; }    // "sr0"
    std::string node() const { return "/dev/" + m_name; } // as the program sees it
    std::string syspath() const { return m_syspath; }

    // Puts medium into the tray as a changed medium: the next command but INQUIRY answers UNIT
    // ATTENTION 6/28/00 once, and udev sends a "change" uevent.
    void insert(EmulatedMedium medium);
    void setFaults(const EmulatedFaults &faults);
    // The drive's udev entry sends a "change" uevent, as the kernel does on a medium event.
    void change();

    // The sectors written so far (bytes of the medium from sector 0 up to the end recorded).
    std::string readRecorded() const;
    int64_t recordedSectors() const;
    bool ejected() const;                   // the tray was opened by START STOP UNIT
    bool gone() const;                      // a fault unplugged the drive
    int commandCount(uint8_t opcode) const; // how many times the command came
    int blankCount() const { return commandCount(0xA1); }
    EmulatedMedium medium() const;

    struct Target; // the MMC target behind the node

  private:
    friend class DriveTestbed;
    EmulatedDrive() = default;

    DriveTestbed *m_testbed = nullptr;
    std::string m_name;
    std::string m_syspath;
    std::string m_scsiSyspath;
    std::shared_ptr<Target> m_target; // shared with the node's ioctl handler, which outlives us
};

// The one test bed of a test program; drives come and go in it.
class DriveTestbed
{
  public:
    // The test bed of this program, made on first use. Fails the test when the program does not
    // run under umockdev's preload.
    static DriveTestbed &instance();
    static bool underPreload();

    enum class Kind { Writer, Reader };
    // Adds drive srN (N = index) with vendor and model, and sends its "add" uevent.
    std::unique_ptr<EmulatedDrive> add(int index, Kind kind, const std::string &vendor,
                                       const std::string &model, const std::string &serial);
    // Sends the drive's "remove" uevent and takes it out of the test bed (its node included).
    void remove(std::unique_ptr<EmulatedDrive> drive);

    // Another program holds the drive: its exclusive open answers EBUSY (through the tests'
    // own preload) or its lock is held (an open file description lock, which libburn's fcntl
    // lock of the same process runs into).
    // holdLock answers false while the lock cannot be had (this process's libburn is reading
    // the drive): wait for it.
    void holdExclusive(const EmulatedDrive &drive, bool held);
    bool holdLock(const EmulatedDrive &drive, bool held);

    std::string root() const;

  private:
    friend class EmulatedDrive;
    DriveTestbed();
    void *testbed() const; // the UMockdevTestbed
    struct Private;
    std::shared_ptr<Private> d;
};

#endif
