// Every libburn call of the program sits behind this adapter. libburn is started once for the
// process, on first use, and is never shut down (other threads may still hold drives at exit).
#ifndef DUPLICATOR_LIBBURNADAPTER_H
#define DUPLICATOR_LIBBURNADAPTER_H

#include "DRDevice.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class DRTrack;

namespace LibburnAdapter
{

// Starts libburn if that has not happened yet; false when it cannot be started. Thread-safe.
bool initialize();

// The medium of a real drive, read by grabbing the drive without loading its tray, inquiring and
// releasing it again; this waits for the drive. A drive that another program holds reads as busy
// and in transition; a drive libburn cannot find reads as no medium. Never on the GUI thread
// (DriveStatusReader reads on a thread of its own).
DRDeviceStatusInfo readDriveStatus(const QString &devNode);
// Whether another program holds the drive: its exclusive open answers EBUSY (a program or a
// mounted disc has it) or a lock on it is held (another libburn has grabbed it). Grabs nothing
// and waits for no drive.
bool isHeldElsewhere(const QString &devNode);
// How many times a real drive was to be grabbed on the application's main (GUI) thread, which
// must never wait for a drive; such a grab is refused.
int guiThreadGrabs();

// ---- Writing ----

// Where a write stands, in libburn's terms folded to the steps of a burn.
enum class WritePhase {
    Idle,
    Preparing,
    TrackOpen,
    TrackWrite,
    TrackClose,
    SessionClose,
    Finishing
};

class BurnDrive
{
  public:
    // Grabs the drive at address ("/dev/sr0", or "stdio:" + a file); null with *error otherwise.
    // The file of a "stdio:" address (a medium file) must exist and be a regular file, not a
    // symbolic link (nor a pipe or a device, which would hold the write); it is held open from
    // here on,
    // so that the write, the read-back and holdsMediumFile() all reach that one file, however
    // its path is renamed or replaced meanwhile.
    static std::unique_ptr<BurnDrive> grab(const QString &address, QString *error);
    ~BurnDrive(); // releases the drive (without ejecting) unless release() ran
    BurnDrive(const BurnDrive &) = delete;
    BurnDrive &operator=(const BurnDrive &) = delete;

    // Room for data on the medium in bytes, as libburn reckons it; 0 when it cannot say.
    qint64 availableBytes() const;
    // Write speed in kilobytes (1,000 bytes) per second, 0 for the fastest; pseudo-drives keep
    // to it too (the track is fed at that pace, and an abort of the track ends the pace at once).
    void setWriteSpeed(int kbps);

    // Starts writing track as one fixed-size track and returns at once. discAtOnce asks for
    // disc-at-once (session-at-once) writing; media that cannot take it are written the way
    // libburn chooses for them.
    bool startWrite(const std::shared_ptr<DRTrack> &track, bool discAtOnce, QString *error);
    // The phase of the running write and its progress in bytes.
    WritePhase poll(qint64 *bytesDone, qint64 *bytesTotal) const;
    void cancel();
    // Once poll() says the drive is idle: waits until libburn's write thread has let go of the
    // drive too. Reading the medium or giving the drive back must wait for this.
    void waitForWriteEnd();
    // After the write has ended: true when libburn reports it written without error.
    bool wroteWell() const;
    // After a write that did not end well: why the medium file takes no more data, naming the
    // file and the system's reason (a full file system, an immutable file, ...), empty when the
    // file takes data; what is written to find out is taken away again. A real drive: the
    // failures that libburn reported during the write (the drive's error in words, its sense
    // key and code, the sector), empty when it reported none.
    QString mediumWriteError() const;
    // Has a real drive take in the medium's new state after a write, before reading it back.
    void reassess();
    // Reads size bytes at offset of the medium; false on a read error or a short read.
    bool readData(qint64 offset, char *buffer, qint64 size);
    // Gives the drive back, ejecting the medium when asked (a pseudo-drive cannot eject).
    void release(bool eject);
    // A medium file: true when path names the file held since the grab (the same file, not one
    // put in its place), also after release(). A real drive: always true.
    bool holdsMediumFile(const QString &path) const;

  private:
    BurnDrive() = default;
    struct Private;
    std::unique_ptr<Private> d;
};

// Sleeps as long as moving bytes at kbps takes since the last call (state lives in *clock);
// nothing when kbps is 0. The sleep comes in slices of a few milliseconds and ends as soon as
// stop() is true, however slow the pace. A clock that fell behind (the machine was busy) makes
// up a second at most. Start *clock with startSpeedClock first.
struct SpeedClock {
    std::chrono::steady_clock::time_point start;
    qint64 bytes = 0;
};
void startSpeedClock(SpeedClock *clock);
void keepSpeed(SpeedClock *clock, int kbps, qint64 bytes, const std::function<bool()> &stop = {});

// ---- Erasing ----

class EraseDrive
{
  public:
    // Grabs a real drive by its device node; null with *error otherwise.
    static std::unique_ptr<EraseDrive> grabDrive(const QString &devNode, QString *error);
    // Grabs a medium file (a virtual burner's disc.img, which must exist and be a regular file,
    // not a symbolic link) as a write-only pseudo-drive, the one kind of pseudo-drive that libburn
    // erases: erasing empties the file.
    static std::unique_ptr<EraseDrive> grabMediumFile(const QString &path, QString *error);
    ~EraseDrive(); // releases the drive
    EraseDrive(const EraseDrive &) = delete;
    EraseDrive &operator=(const EraseDrive &) = delete;

    // A real drive: libburn sees a rewritable medium that holds data. A medium file: always.
    bool canErase() const;
    // Starts the erase and returns at once; quick erases only the medium's headers. False when
    // libburn refused to start it.
    bool startErase(bool quick);
    // The fraction erased; false once the drive has gone idle again.
    bool poll(double *fraction) const;
    // After poll() answered false: true when the medium reads as blank now (a medium file: it
    // is empty).
    bool erasedWell() const;

  private:
    EraseDrive();
    bool grabAddress(const QByteArray &address, QString *error);
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace LibburnAdapter

#endif
