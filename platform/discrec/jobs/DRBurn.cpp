/*
 * Runs one burn of a track on a device and reports it through a status that other threads read
 * under m_statusLock. writeLayout() starts a thread that runs burn(): it checks that the image
 * fits and that a medium is there, grabs the drive, writes, optionally verifies by reading back,
 * then releases and completes. Each failing step records a failure kind through fail() before
 * returning false, and the thread's end callback calls end() and finish() to settle Done or
 * Failed. Properties and the read-back filter are fixed once writeLayout() has run, and the state
 * shown only moves forward through kStateOrder.
 */
#include "DRBurn.h"

#include "DRBurner.h"
#include "DRTrack.h"
#include "LibburnAdapter.h"

#include <chrono>
#include <thread>
#include <vector>

const char kDRStatusStatePreparing[] = "DRStatusStatePreparing";
const char kDRStatusStateSessionOpen[] = "DRStatusStateSessionOpen";
const char kDRStatusStateTrackOpen[] = "DRStatusStateTrackOpen";
const char kDRStatusStateTrackWrite[] = "DRStatusStateTrackWrite";
const char kDRStatusStateTrackClose[] = "DRStatusStateTrackClose";
const char kDRStatusStateSessionClose[] = "DRStatusStateSessionClose";
const char kDRStatusStateFinishing[] = "DRStatusStateFinishing";
const char kDRStatusStateVerifying[] = "DRStatusStateVerifying";
const char kDRStatusStateDone[] = "DRStatusStateDone";
const char kDRStatusStateFailed[] = "DRStatusStateFailed";
const char kDRStatusStateNone[] = "DRStatusStateNone";

namespace
{

using LibburnAdapter::BurnDrive;
using LibburnAdapter::WritePhase;

// The states a burn moves through, in order; a burn never steps back in this list.
const char *const kStateOrder[] = {
    kDRStatusStatePreparing,  kDRStatusStateSessionOpen, kDRStatusStateTrackOpen,
    kDRStatusStateTrackWrite, kDRStatusStateTrackClose,  kDRStatusStateSessionClose,
    kDRStatusStateFinishing,  kDRStatusStateVerifying,   kDRStatusStateDone,
};

// Compares pointers, not text, so only these exact constants rank; a copy with the same characters
// ranks -1. For example, kDRStatusStateTrackWrite ranks 3.
int rankOf(const char *state)
{
    for (size_t i = 0; i < sizeof kStateOrder / sizeof *kStateOrder; ++i)
        if (kStateOrder[i] == state)
            return static_cast<int>(i);
    return -1;
}

// Any phase not listed maps to Preparing, which ranks 0, so setState() ignores it once the burn
// has moved past Preparing.
const char *stateOf(WritePhase phase)
{
    switch (phase) {
    case WritePhase::TrackOpen:
        return kDRStatusStateTrackOpen;
    case WritePhase::TrackWrite:
        return kDRStatusStateTrackWrite;
    case WritePhase::TrackClose:
        return kDRStatusStateTrackClose;
    case WritePhase::SessionClose:
        return kDRStatusStateSessionClose;
    case WritePhase::Finishing:
        return kDRStatusStateFinishing;
    default:
        return kDRStatusStatePreparing;
    }
}

// The burn thread follows libburn closely so that the end of a write is seen at once.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
// A write that libburn refused never leaves idle: after this many polls (a quarter of a second)
// of an idle drive that was never seen busy, the write is over.
constexpr int kIdlePollsOfARefusedWrite = 50;
// Equal to the track's checksum block, so each chunk read back is compared against exactly one
// stored checksum.
constexpr qint64 kVerifyChunk = DRTrack::kChecksumBlockBytes;
constexpr qint64 kSpeedWindowMs = 500;

// Uses the steady clock, so changes to the wall clock cannot make a speed window negative or huge.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The burn is made through a shared_ptr because writeLayout() calls shared_from_this(), which
// needs a burn already held by one.
std::shared_ptr<DRBurn> DRBurn::create(const DRDeviceRef &device)
{
    if (!device || !device->isAttached()) // listed still, but no longer attached
        return nullptr;
    return std::shared_ptr<DRBurn>(new DRBurn(device));
}

DRBurn::DRBurn(const DRDeviceRef &device) : m_device(device) {}

DRBurn::~DRBurn() = default;

DRBurnProperties DRBurn::properties() const
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    return m_properties;
}

// Ignored once writeLayout() has set m_started; the burn keeps whatever properties it had then.
void DRBurn::setProperties(const DRBurnProperties &properties)
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    if (!m_started.load())
        m_properties = properties;
}

void DRBurn::setReadBackFilter(ReadBackFilter filter)
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    if (!m_started.load())
        m_readBackFilter = std::move(filter);
}

bool DRBurn::writeLayout(const std::shared_ptr<DRTrack> &track)
{
    // The exchange lets only the first call start a burn; any later call returns false and leaves
    // the running burn alone.
    if (m_started.exchange(true))
        return false;
    // A null track fails at once, without a thread, and the burn is finished as Failed.
    if (!track) {
        m_failureKind = BURN_FAILURE_LAYOUT;
        finish(false, QStringLiteral("no layout to write"));
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_statusLock); // abort() may look from another thread
        m_track = track;
    }
    setState(kDRStatusStatePreparing, 0.0);
    // The running burn holds itself, through its done, until it has ended.
    return m_thread.start(
        "burn", m_device, [this](QString *error) { return burn(error); },
        [self = shared_from_this()](bool ok, const QString &error) { self->end(ok, error); },
        [this] { abort(); });
}

DRBurnStatusSnapshot DRBurn::status() const
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    return m_status;
}

// The flag is set before the track is aborted, so the write loop sees it once its read returns.
// The track is copied under the lock so that end() cannot drop it during this call.
void DRBurn::abort()
{
    m_abort = true;
    std::shared_ptr<DRTrack> track;
    {
        std::lock_guard<std::mutex> lock(m_statusLock);
        track = m_track;
    }
    if (track)
        track->abort(); // a read waiting on genisoimage returns at once
}

bool DRBurn::isFinished() const
{
    return m_finished.load();
}

bool DRBurn::takeFailureReport()
{
    // True only for a failed burn, and only once: the exchange makes every later call return
    // false.
    if (status().state != kDRStatusStateFailed)
        return false;
    return !m_failureReported.exchange(true);
}

// A state ranked below the current one is ignored; after Verifying (7), a TrackWrite (3) from a
// late poll changes nothing. A new rank restarts the speed window so one stage's bytes are not
// measured against another's. The same rank only updates the fraction.
void DRBurn::setState(const char *state, double fraction)
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    const int rank = rankOf(state);
    if (rank < m_stateRank)
        return;
    if (rank != m_stateRank) {
        m_speedBytes = 0;
        m_speedStamp = nowMs();
        m_status.currentKPS = 0.0;
    }
    m_stateRank = rank;
    m_status.state = state;
    m_status.percentComplete = fraction;
}

// Bytes per millisecond equals decimal kilobytes per second. For example, 11,000,000 more bytes
// over 500 ms gives 11000 × 1000 / 500 = 22000 KPS, truncated to a whole number; a negative result
// shows 0. A window shorter than kSpeedWindowMs keeps the previous speed.
void DRBurn::setProgress(double fraction, qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    m_status.percentComplete = std::min(1.0, std::max(0.0, fraction));
    const qint64 now = nowMs();
    if (now - m_speedStamp >= kSpeedWindowMs) {
        const double kps = (bytes - m_speedBytes) / 1000.0 * 1000.0 / (now - m_speedStamp);
        m_status.currentKPS = kps > 0 ? static_cast<double>(static_cast<qint64>(kps)) : 0.0;
        m_speedBytes = bytes;
        m_speedStamp = now;
    }
}

// The track is swapped out under the lock, so abort() sees no track from here on, and it is
// released outside the lock.
void DRBurn::end(bool ok, const QString &error)
{
    // Done with the track: it goes now, with its descriptors, unless someone else still holds it,
    // not when the last holder of the burn lets the burn go.
    std::shared_ptr<DRTrack> track;
    {
        std::lock_guard<std::mutex> lock(m_statusLock);
        track.swap(m_track);
    }
    track.reset();
    finish(ok, error);
}

// m_finished is set only after the status is final, so a caller that sees isFinished() true reads
// the last status. With no kind recorded by fail(), a failure counts as BURN_FAILURE_OTHER.
void DRBurn::finish(bool ok, const QString &error)
{
    {
        std::lock_guard<std::mutex> lock(m_statusLock);
        if (ok) {
            m_status.state = kDRStatusStateDone;
            m_status.percentComplete = 1.0;
        } else {
            m_status.state = kDRStatusStateFailed;
            m_status.error = error;
            m_status.failureKind =
                m_failureKind != BURN_FAILURE_NONE ? m_failureKind : BURN_FAILURE_OTHER;
            m_status.neededSectors = m_neededSectors;
            m_status.roomSectors = m_roomSectors;
        }
        m_status.currentKPS = 0.0;
    }
    m_finished = true;
}

// A null why keeps the message the failed callee already put in *error. The method always returns
// false, so callers can write return fail(...).
bool DRBurn::fail(int kind, const QString &why, QString *error)
{
    m_failureKind = kind;
    if (!why.isNull())
        *error = why;
    return false;
}

bool DRBurn::failTooSmall(qint64 neededSectors, qint64 roomSectors, const QString &why,
                          QString *error)
{
    m_neededSectors = neededSectors;
    m_roomSectors = roomSectors;
    return fail(BURN_FAILURE_DISC_TOO_SMALL, why, error);
}

// needed rounds up to whole sectors: one byte past a whole sector needs one sector more. The check
// passes when there is no medium or the room is unknown (0 or less), leaving the decision to
// checkRoom() once the drive is grabbed.
bool DRBurn::checkFits(const DRBurner &burner, qint64 trackBytes, QString *error)
{
    // A drive's status is an inquiry that would grab it: its room is known once it is grabbed.
    if (!burner.readableWhileBusy())
        return true;
    const DRDeviceStatusInfo status = burner.readStatus();
    const qint64 room = status.media.roomSectors();
    const qint64 needed = (trackBytes + DRTrack::kSectorBytes - 1) / DRTrack::kSectorBytes;
    if (!status.hasMedia || room <= 0 || needed <= room)
        return true;
    return failTooSmall(needed, room,
                        QStringLiteral("the image (%1 sectors) does not fit the disc (%2 sectors)")
                            .arg(needed)
                            .arg(room),
                        error);
}

// The cheap checks come before the drive is grabbed, and an abort is looked at once more just
// before grabbing. Verification runs while the drive is still held, before release().
bool DRBurn::burn(QString *error)
{
    const DRBurnProperties props = properties();
    const DRBurner &burner = m_device->burner();
    const qint64 trackBytes = m_track->trackBytes();
    if (!checkFits(burner, trackBytes, error))
        return false;
    if (!burner.checkMedium(trackBytes, error))
        return fail(BURN_FAILURE_NO_DISC, QString(), error);
    if (m_abort.load())
        return fail(BURN_FAILURE_ABORTED, QStringLiteral("aborted"), error);
    std::unique_ptr<BurnDrive> drive = BurnDrive::grab(burner.writeAddress(), error);
    if (!drive)
        return fail(BURN_FAILURE_DRIVE, QString(), error);
    if (!burner.checkRoom(*drive, trackBytes, error)) {
        // The value named sectors is the byte size of one sector, and both counts are rounded from
        // it.
        const qint64 sectors = DRTrack::kSectorBytes;
        return failTooSmall((trackBytes + sectors - 1) / sectors, drive->availableBytes() / sectors,
                            QString(), error);
    }

    const int kbps = burner.writeSpeed();
    if (!write(*drive, kbps, props, error))
        return false;
    setState(kDRStatusStateFinishing, 1.0);
    if (props.verify && !verify(*drive, kbps, error))
        return false;
    drive->release(props.eject);
    if (!burner.completeBurn(*drive, props.eject, error))
        return fail(BURN_FAILURE_OTHER, QString(), error);
    return true;
}

bool DRBurn::write(BurnDrive &drive, int kbps, const DRBurnProperties &props, QString *error)
{
    drive.setWriteSpeed(kbps);
    // If the track cannot be opened, nothing has been written, so this counts as the image ending
    // rather than a drive fault.
    if (!m_track->open(props.verify, error))
        return fail(BURN_FAILURE_IMAGE_ENDED, QString(), error);
    // The track is closed here because the loop below, which closes it otherwise, is never
    // reached.
    if (!drive.startWrite(m_track, props.discAtOnce, error)) {
        m_track->close(nullptr);
        return fail(BURN_FAILURE_DRIVE, QString(), error);
    }

    // Follow the write until libburn is idle again; stop it on an abort, when the burner goes or
    // when the image stream cannot go on: libburn would write the rest of the track as zeros.
    bool cancelled = false, gone = false, streamFailed = false;
    bool seenBusy = false;
    int idlePolls = 0;
    // Ends once libburn is idle after having been busy, or after 50 idle polls of 5 ms each (250
    // ms) when it never became busy.
    for (;;) {
        qint64 done = 0, total = 0;
        const WritePhase phase = drive.poll(&done, &total);
        if (phase == WritePhase::Idle) {
            if (seenBusy || ++idlePolls > kIdlePollsOfARefusedWrite)
                break;
        } else {
            seenBusy = true;
            setState(stateOf(phase), 0.0);
            if (phase == WritePhase::TrackWrite && total > 0)
                setProgress(static_cast<double>(done) / total, done);
        }
        // Only the first cause is acted on: the drive is cancelled and the track is stopped and
        // aborted once. The loop still polls until libburn is idle.
        if (!cancelled && !gone && !streamFailed) {
            if (m_abort.load())
                cancelled = true;
            else if (!m_device->isAttached())
                gone = true;
            else if (m_track->failed())
                streamFailed = true;
            if (cancelled || gone || streamFailed) {
                drive.cancel();
                m_track->writeStopped();
                m_track->abort();
            }
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // The causes are ranked in this order: abort, burner gone, medium error, stream failure, bad
    // write.
    drive.waitForWriteEnd();
    QString streamError;
    const bool streamed = m_track->close(&streamError);
    // An abort ends the track's stream, and so libburn's write, at once: the write may have
    // ended before the loop above looked at the abort.
    if (cancelled || (m_abort.load() && !(streamed && drive.wroteWell())))
        return fail(BURN_FAILURE_ABORTED, QStringLiteral("aborted"), error);
    if (gone)
        return fail(BURN_FAILURE_BURNER_GONE,
                    QStringLiteral("the burner %1 went away during the burn").arg(m_device->path()),
                    error);
    // A medium that refused the data also ends the stream early; its reason comes first.
    const bool wroteWell = drive.wroteWell();
    const QString mediumError = wroteWell ? QString() : drive.mediumWriteError();
    if (!mediumError.isEmpty())
        return fail(BURN_FAILURE_DRIVE, mediumError, error);
    if (!streamed)
        return fail(BURN_FAILURE_IMAGE_ENDED, streamError, error);
    if (!wroteWell)
        return fail(BURN_FAILURE_DRIVE, QStringLiteral("the write failed"), error);
    return true;
}

bool DRBurn::verify(BurnDrive &drive, int kbps, QString *error)
{
    setState(kDRStatusStateVerifying, 0.0);
    ReadBackFilter filter;
    {
        std::lock_guard<std::mutex> lock(m_statusLock);
        filter = m_readBackFilter;
    }
    drive.reassess();
    // Only the image's own bytes are compared, never the padding after it.
    const qint64 imageBytes = m_track->imageBytes();
    const std::vector<quint32> written = m_track->blockChecksums();
    if (static_cast<qint64>(written.size()) != (imageBytes + kVerifyChunk - 1) / kVerifyChunk) {
        return fail(BURN_FAILURE_OTHER, QStringLiteral("the image was not checksummed whole"),
                    error);
    }
    std::vector<char> buffer(kVerifyChunk);
    LibburnAdapter::SpeedClock clock;
    LibburnAdapter::startSpeedClock(&clock);
    for (qint64 offset = 0; offset < imageBytes; offset += kVerifyChunk) {
        if (m_abort.load())
            return fail(BURN_FAILURE_ABORTED, QStringLiteral("aborted"), error);
        if (!m_device->isAttached())
            return fail(
                BURN_FAILURE_BURNER_GONE,
                QStringLiteral("the burner %1 went away during verification").arg(m_device->path()),
                error);
        // Only the last chunk is shorter; with an image of 2.5 chunks, it reads half a chunk.
        const qint64 size = std::min(kVerifyChunk, imageBytes - offset);
        if (!drive.readData(offset, buffer.data(), size))
            return fail(BURN_FAILURE_DRIVE,
                        QStringLiteral("the disc cannot be read back at byte %1").arg(offset),
                        error);
        // The filter changes the bytes read back before they are checksummed, so the comparison is
        // made on the filtered bytes.
        if (filter)
            filter(offset, buffer.data(), size);
        if (DRTrack::blockChecksum(buffer.data(), size) != written[offset / kVerifyChunk])
            return fail(
                BURN_FAILURE_DRIVE,
                QStringLiteral("the disc does not hold what was written (at byte %1)").arg(offset),
                error);
        // Called with the write speed and an abort check after each chunk, before the progress is
        // updated.
        LibburnAdapter::keepSpeed(&clock, kbps, size, [this] { return m_abort.load(); });
        setProgress(static_cast<double>(offset + size) / imageBytes, offset + size);
    }
    return true;
}
