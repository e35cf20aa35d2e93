#include "DRTrack.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

std::shared_ptr<DRTrack> DRTrack::trackForRootFolder(const QString &folder,
                                                     const QByteArray &volumeName, QString *error)
{
    QString reason;
    std::shared_ptr<DRTrack> track(new DRTrack);
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir()) {
        reason = QStringLiteral("not a folder: %1").arg(folder);
    } else if (track->m_layout.layOut(info.absoluteFilePath(), volumeNames(volumeName),
                                      &track->m_snapshot, &reason)) {
        track->m_imageBytes = track->m_layout.imageBytes();
    }
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return nullptr;
    }
    return track;
}

std::shared_ptr<DRTrack> DRTrack::trackForImageFile(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isReadable() || info.size() <= 0) {
        if (error)
            *error = QStringLiteral("not a readable image file: %1").arg(path);
        return nullptr;
    }
    std::shared_ptr<DRTrack> track(new DRTrack);
    track->m_imagePath = info.absoluteFilePath();
    // The size is read after the snapshot: a change in between shows as one at the end.
    track->m_snapshot.add(track->m_imagePath);
    track->m_imageBytes = QFileInfo(track->m_imagePath).size();
    return track;
}

DRTrack::~DRTrack()
{
    close(nullptr);
}

qint64 DRTrack::trackBytes() const
{
    return (m_imageBytes + kPaddingBytes - 1) / kPaddingBytes * kPaddingBytes;
}

bool DRTrack::open(bool checksum, QString *error)
{
    std::lock_guard<std::mutex> lock(m_closeLock);
    if (m_fd >= 0 || m_ring.aborted()) {
        *error = QStringLiteral("the track is open already or was aborted");
        return false;
    }
    m_delivered = 0;
    m_failed = false;
    m_checksum = checksum;
    m_checksums.reset(m_imageBytes);
    if (isFolder()) {
        m_errorFd = GenisoimageLayout::makeErrorFile();
        m_child = m_layout.start(m_errorFd, &m_fd, error);
        if (m_child <= 0)
            return false;
    } else {
        m_fd = ::open(QFile::encodeName(m_imagePath).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            *error = QStringLiteral("%1: %2").arg(m_imagePath, strerror(errno));
            return false;
        }
        posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    m_dvdWatch.reset(m_layout.hasDvdVideo() ? new IsoFolderWatch("VIDEO_TS") : nullptr);
    ReadAheadRing::Source source;
    source.fd = m_fd;
    source.bytes = m_imageBytes;
    // A folder's first chunk is read whole: it holds the volume descriptors, whose names are
    // written in before the bytes go on. Its image ends where it was measured: more bytes mean
    // that the folder changed after the measure, and the disc would end before the file system
    // that was written onto it.
    source.wholeHead = source.endsThere = isFolder();
    return m_ring.start(
        source, [this](qint64 offset, char *data, size_t size) { passChunk(offset, data, size); },
        error);
}

void DRTrack::passChunk(qint64 offset, char *data, size_t size)
{
    if (offset == 0 && isFolder())
        writeVolumeNames(data, static_cast<qint64>(size), m_layout.volumeNames());
    if (m_dvdWatch)
        m_dvdWatch->feed(offset, data, static_cast<qint64>(size));
    if (m_checksum)
        m_checksums.add(data, size);
}

qint64 DRTrack::read(char *buffer, qint64 size)
{
    if (m_failed.load() || m_fd < 0 || m_ring.aborted())
        return -1;
    qint64 delivered = m_delivered.load(std::memory_order_relaxed);
    qint64 done = 0;
    if (delivered < m_imageBytes) {
        const qint64 n = m_ring.take(buffer, std::min<qint64>(size, m_imageBytes - delivered));
        if (n < 0) {
            m_failed = true; // aborted, or the reader stopped short of the image's end
            return -1;
        }
        done += n;
        delivered += n;
    }
    const qint64 zeros = std::min<qint64>(size - done, trackBytes() - delivered);
    if (zeros > 0) {
        memset(buffer + done, 0, zeros);
        done += zeros;
        delivered += zeros;
    }
    m_delivered.store(delivered, std::memory_order_release);
    if (m_ring.aborted())
        return -1;
    return done;
}

namespace
{

// How long genisoimage may take to end on its own once it has ended its output early (its exit
// status is the reason of the failure), and how long it has after SIGTERM before SIGKILL.
constexpr auto kProducerEndsAfterItsOutput = std::chrono::seconds(5);
constexpr auto kProducerStops = std::chrono::milliseconds(500);
constexpr auto kNoTime = std::chrono::milliseconds(0);

} // namespace

bool DRTrack::endProducer(std::chrono::milliseconds ownEnd, int *status)
{
    const auto cut = [this] { return m_ring.aborted(); };
    const bool ended =
        ownEnd > kNoTime && GenisoimageLayout::waitForEnd(m_child, ownEnd, status, cut);
    if (!ended)
        *status = GenisoimageLayout::stop(m_child, kProducerStops);
    m_child = -1;
    return ended;
}

bool DRTrack::close(QString *error)
{
    std::lock_guard<std::mutex> lock(m_closeLock);
    const bool opened = m_ring.isOpen(); // not so when the destructor closes a closed stream
    const bool complete = !m_failed.load() && m_delivered.load() >= m_imageBytes;
    const auto aborted = [this] { return m_ring.aborted(); };
    m_ring.requestStop();
    // A complete image: genisoimage ends its output as it exits, or gives a byte more (the folder
    // grew), which the reader waits for; an abort cuts the wait. Any other stream is cut at once:
    // a reader waiting on genisoimage's output returns, whatever genisoimage does.
    const bool producerEnded =
        complete && m_ring.waitForReader(GenisoimageLayout::kNoTimeLimit, aborted);
    if (!producerEnded && m_fd >= 0 && isFolder())
        ::shutdown(m_fd, SHUT_RD);
    m_ring.join();
    // The reader has ended: what it saw of the image's end is settled.
    const bool endedShort = m_ring.endedShort();
    const bool exact = producerEnded && !m_ring.overran();
    bool ok = exact;
    if (m_fd >= 0) {
        ::close(m_fd); // a genisoimage still writing now ends on a broken connection
        m_fd = -1;
    }
    // genisoimage that has written the image, or has ended its output early, ends on its own and
    // its status tells how; one that is still writing is stopped.
    int status = -1;
    bool ownEnd = false;
    if (m_child > 0) {
        const auto grace = exact        ? GenisoimageLayout::kNoTimeLimit
                           : endedShort ? std::chrono::milliseconds(kProducerEndsAfterItsOutput)
                                        : kNoTime;
        ownEnd = endProducer(grace, &status);
        ok = ok && ownEnd && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // What the disc got is what the folder (or the image file) held when it was measured, and the
    // DVD-Video files lie where the layout put them. A change is the reason of any failure.
    QString change, misplaced;
    if (opened && error) {
        change = m_snapshot.firstChange();
        if (ok && change.isEmpty())
            misplaced = m_layout.misplacedDvdFile(m_dvdWatch.get());
    }
    if (!change.isEmpty() || !misplaced.isEmpty()) {
        ok = false;
        *error = change.isEmpty() ? misplaced : change;
    } else if (!ok && error) {
        const QString complaint = GenisoimageLayout::errorText(m_errorFd);
        const QString ended = ownEnd ? GenisoimageLayout::exitText(status) : QString();
        if (!isFolder())
            *error = QStringLiteral("the image file %1 could not be read whole").arg(m_imagePath);
        else if (exact && m_ring.overran())
            *error = QStringLiteral("the image of %1 came out longer than it was measured: the "
                                    "folder changed during the burn")
                         .arg(m_layout.folder());
        else if (endedShort)
            *error = QStringLiteral("the image of %1 ended before its end: genisoimage %2%3")
                         .arg(m_layout.folder(),
                              ownEnd ? ended : QStringLiteral("closed its output and did not exit"),
                              complaint.isEmpty() ? QString() : QStringLiteral(": ") + complaint);
        else if (ownEnd)
            *error = QStringLiteral("the image of %1 failed: genisoimage %2%3")
                         .arg(m_layout.folder(), ended,
                              complaint.isEmpty() ? QString() : QStringLiteral(": ") + complaint);
        else
            *error = QStringLiteral("the image of %1 failed: %2").arg(m_layout.folder(), complaint);
    }
    if (m_errorFd >= 0) {
        ::close(m_errorFd);
        m_errorFd = -1;
    }
    return ok;
}

void DRTrack::abort()
{
    m_ring.abort();
    // Stop genisoimage so that a read blocked on its output returns; the pid stays reserved until
    // close() reaps it, so the signal cannot reach another process.
    std::unique_lock<std::mutex> lock(m_closeLock, std::try_to_lock);
    if (lock.owns_lock() && m_child > 0)
        kill(m_child, SIGTERM);
}

void DRTrack::waitForWriteStop() const
{
    constexpr auto kSlice = std::chrono::milliseconds(2);
    constexpr int kSlices = 500; // a second
    for (int i = 0; i < kSlices && !m_writeStopped.load(); ++i)
        std::this_thread::sleep_for(kSlice);
}

std::vector<quint32> DRTrack::blockChecksums() const
{
    return m_checksums.blocks();
}

quint32 DRTrack::blockChecksum(const char *data, qint64 size)
{
    return BlockChecksums::of(data, size);
}
