// The writing side of the libburn adapter: one grabbed drive for one burn, a real MMC drive by its
// device node or a virtual burner's medium file through libburn's "stdio:" pseudo-drive.
#ifndef DUPLICATOR_LIBBURNBURN_H
#define DUPLICATOR_LIBBURNBURN_H

#include <QString>

#include <memory>
#include <sys/time.h>

class DRTrack;

namespace LibburnAdapter {

// Where a write stands, in libburn's terms folded to the steps of a burn.
enum class WritePhase { Idle, Preparing, TrackOpen, TrackWrite, TrackClose, SessionClose, Finishing };

class BurnDrive
{
public:
    // Grabs the drive at address ("/dev/sr0", or "stdio:" + a file); null with *error otherwise.
    static std::unique_ptr<BurnDrive> grab(const QString &address, QString *error);
    ~BurnDrive(); // releases the drive (without ejecting) unless release() ran
    BurnDrive(const BurnDrive &) = delete;
    BurnDrive &operator=(const BurnDrive &) = delete;

    bool isPseudoDrive() const; // a "stdio:" drive
    bool isBlank() const;       // libburn sees a blank medium
    // Room for data on the medium in bytes, as libburn reckons it; 0 when it cannot say.
    qint64 availableBytes() const;
    // Write speed in kilobytes (1,000 bytes) per second, 0 for the fastest; pseudo-drives keep
    // to it too.
    void setWriteSpeed(int kbps);

    // Starts writing track as one fixed-size track and returns at once. discAtOnce asks for
    // disc-at-once (session-at-once) writing; media that cannot take it are written the way
    // libburn chooses for them.
    bool startWrite(const std::shared_ptr<DRTrack> &track, bool discAtOnce, QString *error);
    // The phase of the running write and its progress in bytes.
    WritePhase poll(qint64 *bytesDone, qint64 *bytesTotal) const;
    void cancel();
    // After the write has ended: true when libburn reports it written without error.
    bool wroteWell() const;
    // Has a real drive take in the medium's new state after a write, before reading it back.
    void reassess();
    // Reads size bytes at offset of the medium; false on a read error or a short read.
    bool readData(qint64 offset, char *buffer, qint64 size);
    // Gives the drive back, ejecting the medium when asked (a pseudo-drive cannot eject).
    void release(bool eject);

private:
    BurnDrive() = default;
    struct Private;
    std::unique_ptr<Private> d;
};

// Sleeps as long as moving bytes at kbps takes since the last call (state lives in *clock);
// nothing when kbps is 0. Start *clock with startSpeedClock first.
struct SpeedClock {
    struct timeval previous {};
    int correction = 0;
};
void startSpeedClock(SpeedClock *clock);
void keepSpeed(SpeedClock *clock, int kbps, qint64 bytes);

} // namespace LibburnAdapter

#endif
