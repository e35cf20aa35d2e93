// An erase: the medium of one burner made blank again on a thread of its own. start() returns as
// soon as the erase has begun; status() gives a snapshot at any time, from any thread.
//
// A real drive is erased through libburn by its device node. A virtual burner of a rewritable
// type ("DVD+RW", "DVD-RW", ...) has its medium file emptied through libburn's write-only
// pseudo-drive, so the same erase call runs; a virtual medium of a write-once type cannot be
// erased and the erase fails.
//
// A running erase holds itself: dropping the last outside reference lets it go on to its end. At
// exit an erase still running stops waiting for the drive and its thread is joined
// (DRJobThread.h).
#ifndef DUPLICATOR_DRERASE_H
#define DUPLICATOR_DRERASE_H

#include "DRDevice.h"
#include "DRJobThread.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

// The erase's own state; the others it shares with a burn (DRBurn.h).
extern const char kDRStatusStateErasing[];

enum class DREraseType { Quick, Complete };

struct DREraseStatusSnapshot {
    std::string state;            // Preparing, Erasing, Done, Failed; None before start()
    double percentComplete = 0.0; // 0.0 to 1.0
    // Times in seconds; hasProgress is false until the erase has begun erasing.
    bool hasProgress = false;
    double elapsed = 0.0;
    double estimated = 0.0;
    double remaining = 0.0;
    QString error; // why the erase failed
};

class DRErase : public std::enable_shared_from_this<DRErase>
{
  public:
    // An erase bound to device; null without a device or when the burner is no longer there.
    static std::shared_ptr<DRErase> create(const DRDeviceRef &device);
    DRErase(const DRErase &) = delete;
    DRErase &operator=(const DRErase &) = delete;

    DREraseType eraseType() const { return m_type.load(); }
    void setEraseType(DREraseType type); // before start() only

    // Starts the erase; false when it was started already (the first start goes on).
    bool start();
    DREraseStatusSnapshot status() const;
    bool isFinished() const { return m_finished.load(); }

  private:
    explicit DRErase(const DRDeviceRef &device);
    bool erase(QString *error);
    // True, with *error, once the process has asked the erase to stop (at exit).
    bool aborted(QString *error) const;
    void setProgress(const char *state, double fraction);
    void finish(bool ok, const QString &error);

    DRDeviceRef m_device;
    std::atomic<DREraseType> m_type{DREraseType::Quick};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_abort{false};
    qint64 m_startMs = 0; // when erasing began, on the erase's thread

    mutable std::mutex m_statusLock;
    DREraseStatusSnapshot m_status;

    DRJobThread m_thread; // last: joined before the rest of the erase goes
};

#endif
