// A burn: one track written to the medium of one burner on a thread of its own, then read back and
// compared when verification is on, then ejected or left in place. writeLayout() returns as soon
// as the burn has been started; status() gives a snapshot at any time, from any thread.
//
// A real drive is written through libburn by its device node. A virtual burner's medium file
// (disc.img in its folder) is written through libburn's "stdio:" pseudo-drive, so the same write
// path runs; its optional "speed" file (kilobytes per second) holds the write and read-back to
// that speed, as a real drive would be; ejecting renames disc.img to ejected.img. The medium file
// is held open from the start of the burn: one that is put in its place meanwhile fails the burn.
//
// A running burn holds itself: dropping the last outside reference lets it go on to its end. At
// exit a burn still running is aborted and its thread joined (DRJobThread.h).
#ifndef DUPLICATOR_DRBURN_H
#define DUPLICATOR_DRBURN_H

#include "DRDevice.h"
#include "DRJobThread.h"
#include "DRShared.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class DRBurner;
class DRTrack;
namespace LibburnAdapter
{
class BurnDrive;
}

// The states of a burn, in the order in which a burn passes through them.
extern const char kDRStatusStatePreparing[];
extern const char kDRStatusStateSessionOpen[];
extern const char kDRStatusStateTrackOpen[];
extern const char kDRStatusStateTrackWrite[];
extern const char kDRStatusStateTrackClose[];
extern const char kDRStatusStateSessionClose[];
extern const char kDRStatusStateFinishing[];
extern const char kDRStatusStateVerifying[];
extern const char kDRStatusStateDone[];
extern const char kDRStatusStateFailed[];
extern const char kDRStatusStateNone[];

// Burn properties. A new burn has the platform defaults: disc-at-once, verify, eject.
struct DRBurnProperties {
    bool discAtOnce = true;
    bool verify = true;
    bool eject = true; // false: leave the disc in the burner
    int udfWriteVersion = 0x0102;
};

struct DRBurnStatusSnapshot {
    std::string state = kDRStatusStateNone;
    double percentComplete = 0.0; // fraction of the current step, 0.0 to 1.0
    double currentKPS = 0.0;      // kilobytes (1,000 bytes) per second
    QString error;                // why the burn failed
    // Of a failed burn: the kind of its failure (BURN_FAILURE_*), and for a disc too small the
    // sectors the track needs and the sectors the disc has.
    int failureKind = BURN_FAILURE_NONE;
    qint64 neededSectors = 0;
    qint64 roomSectors = 0;
};

class DRBurn : public std::enable_shared_from_this<DRBurn>
{
  public:
    // A burn bound to device; null without a device or when the burner is no longer there.
    static std::shared_ptr<DRBurn> create(const DRDeviceRef &device);
    ~DRBurn();
    DRBurn(const DRBurn &) = delete;
    DRBurn &operator=(const DRBurn &) = delete;

    DRBurnProperties properties() const;
    void setProperties(const DRBurnProperties &properties); // before writeLayout only

    // Starts the burn of track; false when a burn was started already or no thread can run. A
    // null track (an image that gave no layout) makes a burn that has failed at once.
    bool writeLayout(const std::shared_ptr<DRTrack> &track);
    DRBurnStatusSnapshot status() const;
    // Asks the burn to stop; it ends as failed within a fraction of a second.
    void abort();
    // True once the burn is done or has failed.
    bool isFinished() const;
    // Once the burn has failed: true for the first caller only, so that of the threads that
    // poll the burn exactly one reports its failure.
    bool takeFailureReport();

    // Sees every block read back during verification before it is compared; a test uses it to
    // stand for a medium that gives back other bytes than were written.
    using ReadBackFilter = std::function<void(qint64 offset, char *data, qint64 size)>;
    void setReadBackFilter(ReadBackFilter filter);

  private:
    explicit DRBurn(const DRDeviceRef &device);
    // On the burn's thread once burn() has returned and the burner is marked free again.
    void end(bool ok, const QString &error);
    // The burn's steps: check the medium, write, verify, finish (give the drive back, eject).
    bool burn(QString *error);
    // Streams the track to the drive and follows the write to its end.
    bool write(LibburnAdapter::BurnDrive &drive, int kbps, const DRBurnProperties &props,
               QString *error);
    bool verify(LibburnAdapter::BurnDrive &drive, int kbps, QString *error);
    // Notes why the burn fails, for finish(); returns false for the caller to return.
    bool fail(int kind, const QString &why, QString *error);
    bool failTooSmall(qint64 neededSectors, qint64 roomSectors, const QString &why, QString *error);
    // Once the medium is known, before anything is written: the track fits the room that the
    // burner reports for it.
    bool checkFits(const DRBurner &burner, qint64 trackBytes, QString *error);
    void setState(const char *state, double fraction);
    void setProgress(double fraction, qint64 bytes);
    void finish(bool ok, const QString &error);

    DRDeviceRef m_device;
    DRBurnProperties m_properties;
    std::shared_ptr<DRTrack> m_track; // from writeLayout until the burn is done with it
    ReadBackFilter m_readBackFilter;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_failureReported{false};

    mutable std::mutex m_statusLock;
    DRBurnStatusSnapshot m_status;
    int m_failureKind = BURN_FAILURE_NONE; // on the burn's thread until finish()
    qint64 m_neededSectors = 0;
    qint64 m_roomSectors = 0;
    int m_stateRank = -1;
    qint64 m_speedBytes = 0;
    qint64 m_speedStamp = 0;

    DRJobThread m_thread; // last: joined before the rest of the burn goes
};

#endif
