#include "LibburnAdapter.h"

#include "DRMediumKind.h"
#include "DRTrack.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <libburn/libburn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// libburn's header puts its C API in namespace burn when it is read as C++.
using namespace burn;

namespace LibburnAdapter
{

namespace
{

// libburn's drive scanning and grabbing are not meant to run on two threads at once.
std::mutex &driveLock()
{
    static std::mutex lock;
    return lock;
}

// Values of libburn's arguments and results, as libburn.h documents them.
enum : int {
    kRoleMmcDrive = 1,      // burn_drive_get_drive_role(): a real MMC drive;
    kRoleWriteOnlyFile = 5, // a file opened write-only, the one pseudo-drive that libburn erases
    kAllowRoles4And5 = 1,   // burn_allow_drive_role_4(), bit 0: for the drives grabbed from now on
    kReadQuietly = 2,       // burn_read_data(), bit 1: no message on a read error;
    kReadOnce = 4,          // bit 2: no second try after one
    kLeaveTray = 0,         // burn_drive_scan_and_grab(): leave the drive as it is;
    kLoadMedium = 1,        // close the tray to load a medium
};
constexpr size_t kProfileNameBytes = 80; // the name that burn_disc_get_profile() fills in

// A wait for what libburn or a drive does on its own: a look every interval, times looks at most.
struct Patience {
    std::chrono::milliseconds interval;
    int times;
};
// Each 10 s: a drive's medium settling after the grab; libburn's write thread ending once the
// drive is idle; a write that libburn refused while an earlier operation wound down, asked again.
constexpr Patience kMediumSettles{std::chrono::milliseconds(100), 100};
constexpr Patience kWriterEnds{std::chrono::milliseconds(5), 2000};
constexpr Patience kWriteRetries{std::chrono::milliseconds(50), 200};

std::atomic<int> g_guiThreadGrabs{0};

// The texts of the failures that libburn has queued since the last call, oldest first, joined by
// "; "; libburn's queue is the process's, so a write takes it empty before it starts.
QString takeFailures()
{
    static std::mutex lock;
    std::lock_guard<std::mutex> g(lock);
    QStringList texts;
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    int code = 0, osErrno = 0;
    while (burn_msgs_obtain(const_cast<char *>("FAILURE"), &code, text, &osErrno, severity) == 1) {
        QString line = QString::fromLocal8Bit(text).trimmed();
        if (osErrno != 0)
            line += QStringLiteral(" (%1)").arg(qt_error_string(osErrno));
        if (!line.isEmpty() && !texts.contains(line))
            texts.append(line);
    }
    return texts.join(QStringLiteral("; "));
}

// A real drive (not a "stdio:" pseudo-drive) to be grabbed on the GUI thread: counted and refused.
bool grabbedOnGuiThread(const QByteArray &address)
{
    if (address.startsWith("stdio:"))
        return false;
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return false;
    ++g_guiThreadGrabs;
    return true;
}

} // namespace

int guiThreadGrabs()
{
    return g_guiThreadGrabs.load();
}

bool isHeldElsewhere(const QString &devNode)
{
    const QByteArray node = QFile::encodeName(devNode);
    // No grab of this process starts meanwhile: it would find the drive held by this look.
    std::lock_guard<std::mutex> g(driveLock());
    const int fd = ::open(node.constData(), O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool locked = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

bool initialize()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = burn_initialize() == 1;
        if (started) {
            // Our own log reports what matters; libburn's messages are not printed. Its failures
            // are queued: a write's failure takes them as its reason (takeFailures).
            burn_msgs_set_severities(const_cast<char *>("FAILURE"), const_cast<char *>("NEVER"),
                                     const_cast<char *>("libburn: "));
        }
    });
    return started;
}

DRDeviceStatusInfo readDriveStatus(const QString &devNode)
{
    DRDeviceStatusInfo info;
    info.mediaState = QString::fromLatin1(kDRDeviceMediaStateNone);
    QByteArray address = devNode.toLocal8Bit();
    if (grabbedOnGuiThread(address) || !initialize())
        return info;

    // libburn's grab of a held drive retries for seconds and then reads as no drive: look first.
    const auto held = [&info] {
        info.busy = true;
        info.mediaState = QString::fromLatin1(kDRDeviceMediaStateInTransition);
        return info;
    };
    if (isHeldElsewhere(devNode))
        return held();
    std::lock_guard<std::mutex> g(driveLock());
    burn_drive_info *drives = nullptr;
    const int grabbed = burn_drive_scan_and_grab(&drives, address.data(), kLeaveTray);
    if (grabbed != 1) {
        if (drives)
            burn_drive_info_free(drives);
        if (grabbed < 0) // there, but held by someone else
            return held();
        return info;
    }
    burn_drive *drive = drives[0].drive;

    const burn_disc_status disc = burn_disc_get_status(drive);
    switch (disc) {
    case BURN_DISC_EMPTY:
        break;
    case BURN_DISC_UNREADY:
    case BURN_DISC_UNGRABBED:
        info.mediaState = QString::fromLatin1(kDRDeviceMediaStateInTransition);
        break;
    default: {
        info.mediaState = QString::fromLatin1(kDRDeviceMediaStatePresent);
        info.hasMedia = true;
        DRMediaDescription &m = info.media;
        int profile = DRMediumKind::kNoProfile;
        char profileName[kProfileNameBytes] = {};
        if (burn_disc_get_profile(drive, &profile, profileName) == 1)
            m.type = DRMediumKind::typeName(profile);
        if (m.type.isEmpty())
            m.type = QString::fromLocal8Bit(profileName);
        m.blank = disc == BURN_DISC_BLANK;
        m.erasable = burn_disc_erasable(drive) != 0;
        // Rewritable media written in place take an image from the start even when they hold data.
        m.overwritable = m.blank || DRMediumKind::isOverwritable(profile);
        int capacity = 0;
        const bool haveCapacity = burn_get_read_capacity(drive, &capacity, 0) == 1;
        const qint64 freeBlocks = burn_disc_available_space(drive, nullptr) / DRTrack::kSectorBytes;
        m.blocksFree = disc == BURN_DISC_FULL ? 0 : freeBlocks;
        m.blocksUsed = m.blank ? 0 : (haveCapacity ? capacity : 0);
        m.overwritableSpace = m.overwritable ? freeBlocks : 0;
        break;
    }
    }
    burn_drive_release(drive, 0);
    burn_drive_info_free(drives);
    return info;
}

// ---- Writing ----

namespace
{

// The thread that libburn writes on, as the kernel numbers it; 0 until it first reads.
using WriterThread = std::shared_ptr<std::atomic<long>>;

// A burn_source over a DRTrack: libburn pulls the padded track through it, on its write thread.
// A pseudo-drive's pace is kept here, where an abort of the track is seen at once, rather than by
// libburn, which sleeps a whole buffer's time in one go (a minute at 1 kB/s).
struct TrackSource {
    std::shared_ptr<DRTrack> track;
    WriterThread writer;
    int paceKbps = 0;
    SpeedClock clock;
};

int sourceRead(struct burn_source *source, unsigned char *buffer, int size)
{
    auto *s = static_cast<TrackSource *>(source->data);
    if (s->writer->load(std::memory_order_relaxed) == 0) {
        s->writer->store(syscall(SYS_gettid));
        startSpeedClock(&s->clock);
    }
    const qint64 n = s->track->read(reinterpret_cast<char *>(buffer), size);
    if (n > 0)
        keepSpeed(&s->clock, s->paceKbps, n, [s] { return s->track->aborted(); });
    if (n < 0 || s->track->aborted() || (n == 0 && s->track->failed())) {
        s->track->waitForWriteStop();
        return -1;
    }
    return static_cast<int>(n);
}

off_t sourceSize(struct burn_source *source)
{
    return static_cast<TrackSource *>(source->data)->track->trackBytes();
}

int sourceSetSize(struct burn_source *, off_t)
{
    return 1;
} // the size is fixed by the track

void sourceFree(struct burn_source *source)
{
    delete static_cast<TrackSource *>(source->data);
}

int sourceCancel(struct burn_source *source)
{
    static_cast<TrackSource *>(source->data)->track->abort();
    return 1;
}

struct burn_source *makeSource(const std::shared_ptr<DRTrack> &track, const WriterThread &writer,
                               int paceKbps)
{
    auto *source = static_cast<struct burn_source *>(calloc(1, sizeof(struct burn_source)));
    if (!source)
        return nullptr;
    source->refcount = 1;
    source->read = nullptr; // version 1: read_xt and cancel
    source->get_size = sourceSize;
    source->set_size = sourceSetSize;
    source->free_data = sourceFree;
    source->data = new TrackSource{track, writer, paceKbps, {}};
    source->version = 1;
    source->read_xt = sourceRead;
    source->cancel = sourceCancel;
    return source;
}

// libburn reports the drive idle while its write thread is still winding down, and that thread
// then still puts the drive's transfer buffer back: a read of the medium in that moment loses its
// buffer. Waits until the thread has ended, for 10 seconds at most.
void waitForThreadEnd(long tid)
{
    if (tid <= 0)
        return;
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%ld", tid);
    struct stat info;
    for (int i = 0; i < kWriterEnds.times && stat(path, &info) == 0; ++i)
        std::this_thread::sleep_for(kWriterEnds.interval);
}

// A real drive may still be spinning up its medium after the grab: wait for it to settle, for
// 10 seconds at most (a medium that never settles then reads as whatever libburn says of it).
void waitForMedium(struct burn_drive *drive)
{
    for (int i = 0; i < kMediumSettles.times && burn_disc_get_status(drive) == BURN_DISC_UNREADY;
         ++i)
        std::this_thread::sleep_for(kMediumSettles.interval);
}

// Write-once DVD media that take disc-at-once: DVD-R (sequential), DVD-R DL, DVD+R, DVD+R DL.
bool takesDiscAtOnce(int profile)
{
    using namespace DRMediumKind;
    return profile == kDvdRSequential || profile == kDvdRDualLayerSequential ||
           profile == kDvdRDualLayerJump || profile == kDvdPlusR || profile == kDvdPlusRDualLayer;
}

// Opens the medium file at path with flags: a regular file only. A symbolic link would be written
// through to its target outside the burner, a pipe would hold the write for ever, and opening
// one does not wait for a reader. The descriptor (blocking, close-on-exec), or -1 with *error
// (and *missing set when there is no file at path).
int openMediumFile(const QString &path, int flags, QString *error, bool *missing = nullptr)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int reason = errno;
        if (missing)
            *missing = reason == ENOENT;
        *error = reason == ELOOP ? QStringLiteral("the disc %1 is not a regular file").arg(path)
                                 : QStringLiteral("the disc %1 cannot be opened: %2")
                                       .arg(path, qt_error_string(reason));
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("the disc %1 is not a regular file").arg(path);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

struct BurnDrive::Private {
    struct burn_drive_info *info = nullptr;
    struct burn_drive *drive = nullptr;
    struct burn_disc *disc = nullptr;
    bool pseudo = false;
    bool released = false;
    qint64 trackBytes = 0;
    WriterThread writer = std::make_shared<std::atomic<long>>(0);
    int paceKbps = 0;   // a pseudo-drive's write speed, kept by the track's source
    int mediumFd = -1;  // a medium file, held open from the grab to the end
    QString mediumPath; // the path it was opened by
    ~Private()
    {
        if (mediumFd >= 0)
            ::close(mediumFd);
    }
};

std::unique_ptr<BurnDrive> BurnDrive::grab(const QString &address, QString *error)
{
    if (!initialize()) {
        *error = QStringLiteral("libburn cannot be started");
        return nullptr;
    }
    std::unique_ptr<BurnDrive> drive(new BurnDrive);
    drive->d.reset(new Private);
    drive->d->released = true; // nothing to give back until the grab succeeds
    QByteArray adr = address.toLocal8Bit();
    const QLatin1String stdio("stdio:");
    if (address.startsWith(stdio)) {
        // libburn takes "stdio:/dev/fd/N" as the descriptor itself, not as a path to open.
        drive->d->mediumPath = address.mid(stdio.size());
        drive->d->mediumFd = openMediumFile(drive->d->mediumPath, O_RDWR, error);
        if (drive->d->mediumFd < 0)
            return nullptr;
        adr = "stdio:/dev/fd/" + QByteArray::number(drive->d->mediumFd);
    }
    if (adr.size() >= BURN_DRIVE_ADR_LEN) {
        *error = QStringLiteral("drive address too long: %1").arg(address);
        return nullptr;
    }
    if (grabbedOnGuiThread(adr)) {
        *error = QStringLiteral("the drive %1 is not grabbed on the GUI thread").arg(address);
        return nullptr;
    }
    std::unique_lock<std::mutex> grabLock(driveLock());
    const int grabbed = burn_drive_scan_and_grab(&drive->d->info, adr.data(), kLoadMedium);
    grabLock.unlock();
    if (grabbed != 1) {
        *error = QStringLiteral("the drive %1 cannot be opened").arg(address);
        if (drive->d->info)
            burn_drive_info_free(drive->d->info);
        drive->d->info = nullptr;
        return nullptr;
    }
    drive->d->released = false;
    drive->d->drive = drive->d->info[0].drive;
    drive->d->pseudo = burn_drive_get_drive_role(drive->d->drive) != kRoleMmcDrive;
    waitForMedium(drive->d->drive);
    return drive;
}

BurnDrive::~BurnDrive()
{
    if (d && !d->released)
        release(false);
}

qint64 BurnDrive::availableBytes() const
{
    struct burn_write_opts *opts = burn_write_opts_new(d->drive);
    const off_t bytes = opts ? burn_disc_available_space(d->drive, opts) : 0;
    if (opts)
        burn_write_opts_free(opts);
    return bytes;
}

void BurnDrive::setWriteSpeed(int kbps)
{
    d->paceKbps = d->pseudo ? kbps : 0;
    burn_drive_set_speed(d->drive, 0, d->pseudo ? 0 : kbps);
}

bool BurnDrive::startWrite(const std::shared_ptr<DRTrack> &track, bool discAtOnce, QString *error)
{
    d->writer->store(0);
    if (!d->pseudo)
        takeFailures(); // what is queued now belongs to earlier work
    struct burn_source *source = makeSource(track, d->writer, d->paceKbps);
    if (!source) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    // The track reads the image ahead on a thread of its own, so it serves as the fifo that keeps
    // a real drive's buffer full; libburn's fifo would only slow a pseudo-drive down.
    d->disc = burn_disc_create();
    struct burn_session *session = burn_session_create();
    struct burn_track *burnTrack = burn_track_create();
    burn_disc_add_session(d->disc, session, BURN_POS_END);
    burn_track_define_data(burnTrack, 0, 0, 0, BURN_MODE1);
    const bool sourceOk = burn_track_set_source(burnTrack, source) == BURN_SOURCE_OK;
    burn_session_add_track(session, burnTrack, BURN_POS_END);
    burn_source_free(source);
    burn_track_free(burnTrack);
    burn_session_free(session);
    if (!sourceOk) {
        *error = QStringLiteral("the track source was refused");
        return false;
    }
    d->trackBytes = track->trackBytes();

    struct burn_write_opts *opts = burn_write_opts_new(d->drive);
    burn_write_opts_set_perform_opc(opts, 0);
    burn_write_opts_set_multi(opts, 0);
    burn_write_opts_set_underrun_proof(opts, 1);
    // A pseudo-drive's medium is an ordinary file: the kernel writes it back like any other.
    if (d->pseudo)
        burn_write_opts_set_stdio_fsync(opts, -1);
    char reasons[BURN_REASONS_LEN] = {0};
    int profile = DRMediumKind::kNoProfile;
    char profileName[kProfileNameBytes] = {0};
    burn_disc_get_profile(d->drive, &profile, profileName);
    bool typeSet = false;
    if (discAtOnce && (d->pseudo || takesDiscAtOnce(profile))) {
        burn_write_opts_set_write_type(opts, BURN_WRITE_SAO, BURN_BLOCK_SAO);
        typeSet = burn_precheck_write(opts, d->disc, reasons, 0) > 0;
    }
    if (!typeSet && burn_write_opts_auto_write_type(opts, d->disc, reasons, 0) == BURN_WRITE_NONE) {
        burn_write_opts_free(opts);
        *error =
            QStringLiteral("the medium cannot be written: %1").arg(QString::fromLocal8Bit(reasons));
        return false;
    }
    // libburn refuses a write while the worker thread of the drive's previous erase is still
    // winding down; such a refusal leaves the drive idle, and the write is asked for again. A
    // small track can be written whole before the status is read, so a write that took any of
    // the track's bytes counts as started even when the drive is idle again: asking again would
    // write the track a second time from its exhausted source.
    bool started = false;
    for (int attempt = 0; attempt < kWriteRetries.times && !started; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kWriteRetries.interval);
        burn_disc_write(opts, d->disc);
        started = burn_drive_get_status(d->drive, nullptr) != BURN_DRIVE_IDLE ||
                  track->bytesDelivered() > 0;
    }
    burn_write_opts_free(opts);
    if (!started)
        *error = QStringLiteral("the drive refused the write");
    return started;
}

WritePhase BurnDrive::poll(qint64 *bytesDone, qint64 *bytesTotal) const
{
    struct burn_progress progress;
    memset(&progress, 0, sizeof progress);
    const enum burn_drive_status status = burn_drive_get_status(d->drive, &progress);
    *bytesTotal = d->trackBytes;
    *bytesDone = 0;
    switch (status) {
    case BURN_DRIVE_IDLE:
        return WritePhase::Idle;
    case BURN_DRIVE_SPAWNING:
    case BURN_DRIVE_GRABBING:
        return WritePhase::Preparing;
    case BURN_DRIVE_WRITING_LEADIN:
    case BURN_DRIVE_WRITING_PREGAP:
        return WritePhase::TrackOpen;
    case BURN_DRIVE_WRITING:
        *bytesDone = std::min<qint64>(static_cast<qint64>(progress.sector) * DRTrack::kSectorBytes,
                                      d->trackBytes);
        return WritePhase::TrackWrite;
    case BURN_DRIVE_CLOSING_TRACK:
        *bytesDone = d->trackBytes;
        return WritePhase::TrackClose;
    case BURN_DRIVE_CLOSING_SESSION:
    case BURN_DRIVE_WRITING_LEADOUT:
        *bytesDone = d->trackBytes;
        return WritePhase::SessionClose;
    default:
        *bytesDone = d->trackBytes;
        return WritePhase::Finishing;
    }
}

void BurnDrive::cancel()
{
    burn_drive_cancel(d->drive);
}

void BurnDrive::waitForWriteEnd()
{
    waitForThreadEnd(d->writer->load());
}

bool BurnDrive::wroteWell() const
{
    return burn_drive_wrote_well(d->drive) == 1;
}

QString BurnDrive::mediumWriteError() const
{
    const int fd = d->mediumFd;
    if (fd < 0) {
        const QString failures = takeFailures();
        return failures.isEmpty() ? QString()
                                  : QStringLiteral("the drive reported: %1").arg(failures);
    }
    struct stat info;
    if (fstat(fd, &info) != 0)
        return QStringLiteral("the disc %1 cannot be written: %2")
            .arg(d->mediumPath, qt_error_string(errno));
    // Writes at the file's end (a device: where it stands), as the write did: a track block,
    // more than what the file's last allocated block may still take in.
    const bool regular = S_ISREG(info.st_mode);
    static const char zeros[DRTrack::kPaddingBytes] = {};
    qint64 done = 0;
    int reason = 0;
    while (done < static_cast<qint64>(sizeof zeros)) {
        const ssize_t n = regular
                              ? pwrite(fd, zeros + done, sizeof zeros - done, info.st_size + done)
                              : write(fd, zeros + done, sizeof zeros - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (regular && done > 0 && ftruncate(fd, info.st_size) != 0 && reason == 0)
        reason = errno;
    if (reason == 0)
        return QString();
    return QStringLiteral("the disc %1 cannot be written: %2")
        .arg(d->mediumPath, qt_error_string(reason));
}

bool BurnDrive::holdsMediumFile(const QString &path) const
{
    if (d->mediumFd < 0)
        return true;
    struct stat held, named;
    return fstat(d->mediumFd, &held) == 0 &&
           stat(QFile::encodeName(path).constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

bool BurnDrive::readData(qint64 offset, char *buffer, qint64 size)
{
    off_t count = 0;
    const int rc = burn_read_data(d->drive, offset, buffer, size, &count, kReadQuietly | kReadOnce);
    return rc == 1 && count == size;
}

void BurnDrive::reassess()
{
    if (!d->pseudo)
        burn_drive_re_assess(d->drive, 0);
}

void BurnDrive::release(bool eject)
{
    if (d->released)
        return;
    waitForWriteEnd();
    d->released = true;
    if (d->disc) {
        burn_disc_free(d->disc);
        d->disc = nullptr;
    }
    std::lock_guard<std::mutex> g(driveLock());
    burn_drive_release(d->drive, eject && !d->pseudo ? 1 : 0);
    burn_drive_info_free(d->info);
    d->info = nullptr;
    d->drive = nullptr;
}

void startSpeedClock(SpeedClock *clock)
{
    clock->start = std::chrono::steady_clock::now();
    clock->bytes = 0;
}

void keepSpeed(SpeedClock *clock, int kbps, qint64 bytes, const std::function<bool()> &stop)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kSlice = std::chrono::milliseconds(20);
    constexpr auto kMostBacklog = std::chrono::seconds(1);
    if (kbps <= 0)
        return;
    clock->bytes += bytes;
    // kbps kilobytes (1,000 bytes) a second: each byte takes 1,000 / kbps microseconds.
    Clock::time_point due = clock->start + std::chrono::microseconds(clock->bytes * 1000 / kbps);
    Clock::time_point now = Clock::now();
    if (now - due > kMostBacklog) {
        clock->start += now - due - kMostBacklog;
        due = now - kMostBacklog;
    }
    while (now < due && !(stop && stop())) {
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, kSlice));
        now = Clock::now();
    }
}

// ---- Erasing ----

struct EraseDrive::Private {
    burn_drive_info *info = nullptr;
    burn_drive *drive = nullptr;
    int fd = -1;        // the medium file's descriptor of a pseudo-drive
    QString mediumPath; // empty for a real drive
};

EraseDrive::EraseDrive() : d(std::make_unique<Private>()) {}

// Grabs address; false with *error when libburn cannot.
bool EraseDrive::grabAddress(const QByteArray &address, QString *error)
{
    if (!initialize()) {
        *error = QStringLiteral("libburn cannot be started");
        return false;
    }
    if (grabbedOnGuiThread(address)) {
        *error = QStringLiteral("the burner is not grabbed on the GUI thread");
        return false;
    }
    {
        std::lock_guard<std::mutex> g(driveLock());
        // Lets a descriptor opened write-only become a write-only pseudo-drive; other addresses
        // keep their usual roles.
        static std::once_flag roles;
        std::call_once(roles, [] { burn_allow_drive_role_4(kAllowRoles4And5); });
        QByteArray adr = address;
        if (burn_drive_scan_and_grab(&d->info, adr.data(), kLoadMedium) != 1 || !d->info) {
            *error = QStringLiteral("the burner cannot be opened (%1)")
                         .arg(QString::fromLocal8Bit(address));
            return false;
        }
    }
    d->drive = d->info[0].drive;
    waitForMedium(d->drive);
    return true;
}

std::unique_ptr<EraseDrive> EraseDrive::grabDrive(const QString &devNode, QString *error)
{
    std::unique_ptr<EraseDrive> drive(new EraseDrive);
    if (!drive->grabAddress(devNode.toLocal8Bit(), error))
        return nullptr;
    return drive;
}

std::unique_ptr<EraseDrive> EraseDrive::grabMediumFile(const QString &path, QString *error)
{
    std::unique_ptr<EraseDrive> drive(new EraseDrive);
    drive->d->mediumPath = path;
    bool missing = false;
    drive->d->fd = openMediumFile(path, O_WRONLY, error, &missing);
    if (drive->d->fd < 0) {
        if (missing)
            *error = QStringLiteral("no disc in the burner");
        return nullptr;
    }
    const QByteArray address = "stdio:/dev/fd/" + QByteArray::number(drive->d->fd);
    if (!drive->grabAddress(address, error))
        return nullptr;
    if (burn_drive_get_drive_role(drive->d->drive) != kRoleWriteOnlyFile) {
        *error = QStringLiteral("the medium file cannot be erased");
        return nullptr;
    }
    return drive;
}

EraseDrive::~EraseDrive()
{
    if (d->drive) {
        std::lock_guard<std::mutex> g(driveLock());
        burn_drive_release(d->drive, 0);
    }
    if (d->info)
        burn_drive_info_free(d->info);
    if (d->fd >= 0)
        ::close(d->fd);
}

bool EraseDrive::canErase() const
{
    if (!d->mediumPath.isEmpty())
        return true;
    const burn_disc_status disc = burn_disc_get_status(d->drive);
    return burn_disc_erasable(d->drive) && (disc == BURN_DISC_FULL || disc == BURN_DISC_APPENDABLE);
}

bool EraseDrive::startErase(bool quick)
{
    burn_disc_erase(d->drive, quick ? 1 : 0);
    // A started erase is busy at once (or, on a medium file, may be over already); an erase that
    // libburn refused leaves the drive idle and the medium as it was.
    return burn_drive_get_status(d->drive, nullptr) != BURN_DRIVE_IDLE || erasedWell();
}

bool EraseDrive::poll(double *fraction) const
{
    burn_progress progress{};
    const burn_drive_status state = burn_drive_get_status(d->drive, &progress);
    if (state == BURN_DRIVE_IDLE) {
        *fraction = 1.0;
        return false;
    }
    *fraction =
        progress.sectors > 0 ? static_cast<double>(progress.sector) / progress.sectors : 0.0;
    return true;
}

bool EraseDrive::erasedWell() const
{
    if (!d->mediumPath.isEmpty())
        return QFileInfo(d->mediumPath).size() == 0;
    return burn_disc_get_status(d->drive) == BURN_DISC_BLANK;
}

} // namespace LibburnAdapter
