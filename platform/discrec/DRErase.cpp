/*
 * Runs one erase of the medium in a burner on a detached thread and keeps its progress in a status
 * record that any thread may copy through status(). create refuses a missing or detached device,
 * and the erase type can change only until start. start marks the device busy and launches run,
 * which calls erase for the drive work and then finish to record success or failure. All status
 * fields are written and read under m_statusLock.
 */
#include "DRErase.h"

#include "DRBurn.h"
#include "DRBurner.h"
#include "LibburnAdapter.h"

#include <QDateTime>

#include <chrono>
#include <system_error>
#include <thread>

const char kDRStatusStateErasing[] = "DRStatusStateErasing";

namespace
{

constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr int kStartAttempts = 40; // two seconds of kPollInterval

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

std::shared_ptr<DRErase> DRErase::create(const DRDeviceRef &device)
{
    if (!device || !device->isAttached())
        return nullptr;
    return std::shared_ptr<DRErase>(new DRErase(device));
}

DRErase::DRErase(const DRDeviceRef &device) : m_device(device)
{
    m_status.state = kDRStatusStateNone;
}

void DRErase::setEraseType(DREraseType type)
{
    if (!m_started.load())
        m_type = type;
}

bool DRErase::start()
{
    // exchange lets only the first call go on; any later call returns false and leaves the status
    // as it is.
    if (m_started.exchange(true))
        return false;
    setProgress(kDRStatusStatePreparing, 0.0);
    DRDevice::setBusy(*m_device, true);
    try {
        // The thread holds its own shared_ptr, so the erase outlives every other owner until run
        // ends; shared_from_this needs the shared ownership that create gives.
        std::thread(&DRErase::run, this, shared_from_this()).detach();
    } catch (const std::system_error &) {
        // Without a thread nothing would ever clear the busy mark or end the status, so both
        // happen here.
        DRDevice::setBusy(*m_device, false);
        finish(false, QStringLiteral("no thread for the erase"));
        return false;
    }
    return true;
}

DREraseStatusSnapshot DRErase::status() const
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    return m_status;
}

void DRErase::run(std::shared_ptr<DRErase> self)
{
    QString error;
    const bool ok = erase(&error);
    // The busy mark is cleared before finish, so a poller that sees the final state already finds
    // the burner free.
    DRDevice::setBusy(*m_device, false);
    finish(ok, error);
    self.reset(); // the erase may end here when nobody else holds it
}

bool DRErase::erase(QString *error)
{
    const std::unique_ptr<LibburnAdapter::EraseDrive> drive =
        m_device->burner().grabForErase(error);
    if (!drive)
        return false;
    if (!drive->canErase()) {
        *error = QStringLiteral("the medium cannot be erased");
        return false;
    }

    m_startMs = nowMs();
    setProgress(kDRStatusStateErasing, 0.0);
    // libburn refuses an operation while one that it ran before on the same drive slot is still
    // winding down (an erase that has just ended): try again for a moment.
    bool started = false;
    // At most 40 tries, the first at once, so at most 39 waits of 50 ms (about 1.95 s).
    for (int attempt = 0; attempt < kStartAttempts && !started; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kPollInterval);
        started = drive->startErase(eraseType() == DREraseType::Quick);
    }
    if (!started) {
        *error = QStringLiteral("the burner is busy");
        return false;
    }
    double fraction = 0.0;
    while (drive->poll(&fraction)) {
        setProgress(kDRStatusStateErasing, fraction);
        std::this_thread::sleep_for(kPollInterval);
    }
    if (!drive->erasedWell()) {
        *error = QStringLiteral("the burner did not erase the medium");
        return false;
    }
    return true;
}

void DRErase::setProgress(const char *state, double fraction)
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    m_status.state = state;
    // Clamped into 0..1, so 1.2 is kept as 1.0 and -0.1 as 0.0.
    m_status.percentComplete = std::min(1.0, std::max(0.0, fraction));
    // Timing applies only to the erasing state; while preparing, m_startMs has not yet been set.
    if (state != kDRStatusStateErasing)
        return;
    m_status.hasProgress = true;
    m_status.elapsed = (nowMs() - m_startMs) / 1000.0;
    // The estimate follows the pace so far; before any progress there is none.
    m_status.estimated = fraction > 0.0 ? m_status.elapsed / fraction : 0.0;
    m_status.remaining = fraction > 0.0 ? m_status.estimated - m_status.elapsed : 0.0;
}

void DRErase::finish(bool ok, const QString &error)
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    // On success the estimate becomes the real duration; on failure the timing fields keep their
    // last values.
    if (ok) {
        m_status.state = kDRStatusStateDone;
        m_status.percentComplete = 1.0;
        m_status.elapsed = (nowMs() - m_startMs) / 1000.0;
        m_status.estimated = m_status.elapsed;
        m_status.remaining = 0.0;
    } else {
        m_status.state = kDRStatusStateFailed;
        m_status.error = error;
    }
    m_finished = true;
}
