#include "DRErase.h"

#include "DRBurn.h"
#include "DRBurner.h"
#include "LibburnAdapter.h"

#include <QDateTime>

#include <chrono>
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
    if (m_started.exchange(true))
        return false;
    setProgress(kDRStatusStatePreparing, 0.0);
    // The running erase holds itself, through its done, until it has ended.
    return m_thread.start(
        "erase", m_device, [this](QString *error) { return erase(error); },
        [self = shared_from_this()](bool ok, const QString &error) { self->finish(ok, error); },
        [this] { m_abort = true; });
}

DREraseStatusSnapshot DRErase::status() const
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    return m_status;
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
    if (aborted(error))
        return false;

    m_startMs = nowMs();
    setProgress(kDRStatusStateErasing, 0.0);
    // libburn refuses an operation while one that it ran before on the same drive slot is still
    // winding down (an erase that has just ended): try again for a moment.
    bool started = false;
    for (int attempt = 0; attempt < kStartAttempts && !started; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kPollInterval);
        if (aborted(error))
            return false;
        started = drive->startErase(eraseType() == DREraseType::Quick);
    }
    if (!started) {
        *error = QStringLiteral("the burner is busy");
        return false;
    }
    // The drive erases on its own once it has begun; at exit this stops waiting for it.
    double fraction = 0.0;
    while (drive->poll(&fraction)) {
        setProgress(kDRStatusStateErasing, fraction);
        std::this_thread::sleep_for(kPollInterval);
        if (aborted(error))
            return false;
    }
    if (!drive->erasedWell()) {
        *error = QStringLiteral("the burner did not erase the medium");
        return false;
    }
    return true;
}

bool DRErase::aborted(QString *error) const
{
    if (!m_abort.load())
        return false;
    *error = QStringLiteral("aborted");
    return true;
}

void DRErase::setProgress(const char *state, double fraction)
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    m_status.state = state;
    m_status.percentComplete = std::min(1.0, std::max(0.0, fraction));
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
