#include "DRTrack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

extern char **environ;

namespace
{

constexpr int kStreamBytes = 1 << 20;

// Starts program with argv in folder, its standard output on *outFd (our end of a socket),
// its standard error in errFd and, when sortFd is open, the sort list on DRTrack::kSortListFd.
// No shell is involved. The spawn's error number, 0 when started.
int spawnInFolder(const char *program, std::vector<char *> &argv, const QByteArray &dir, int errFd,
                  int sortFd, int *outFd, pid_t *pid)
{
    int fds[2];
    // A local stream socket rather than a pipe: a pipe copies the writer's bytes in and the
    // reader's bytes out under one lock, so genisoimage and the reader wait on each other, where
    // a socket lets both copy at once. Its buffers (up to 1 MiB, as the system allows) ride over
    // short stalls of either side.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return errno;
    int bytes = kStreamBytes;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    if (sortFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, sortFd, DRTrack::kSortListFd);
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());

    // The child starts with default signal actions and nothing blocked, whatever this thread has.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int rc = posix_spawnp(pid, program, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0)
        close(fds[0]);
    else
        *outFd = fds[0];
    return rc;
}

// Starts genisoimage in folder with args, its standard output on *outFd (our end of a socket),
// its standard error in errFd and the sort list sortFd (when open).
//
// For the image itself (streamed), genisoimage's standard output is made unbuffered through
// coreutils' stdbuf: its stdio buffer would otherwise split each 32 KiB it writes into two
// writes, each a system call and a buffer of the socket's. stdbuf replaces itself
// with genisoimage, so the pid is genisoimage's; without stdbuf, genisoimage runs as it is.
pid_t spawnGenisoimage(const QString &folder, const std::vector<std::string> &args, bool streamed,
                       int errFd, int sortFd, int *outFd, QString *error)
{
    static char genisoimage[] = "genisoimage";
    static char stdbuf[] = "stdbuf";
    static char unbuffered[] = "-o0";
    std::vector<char *> argv;
    if (streamed)
        argv = {stdbuf, unbuffered};
    argv.push_back(genisoimage);
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    const QByteArray dir = QFile::encodeName(folder);
    pid_t pid = -1;
    int rc = spawnInFolder(argv[0], argv, dir, errFd, sortFd, outFd, &pid);
    if (rc == ENOENT && streamed) {
        argv.erase(argv.begin(), argv.begin() + 2);
        rc = spawnInFolder(genisoimage, argv, dir, errFd, sortFd, outFd, &pid);
    }
    if (rc != 0) {
        *error = QStringLiteral("genisoimage cannot be started: %1").arg(strerror(rc));
        return -1;
    }
    return pid;
}

// Waits for pid; true when it exited with status 0.
bool reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The last lines genisoimage wrote to standard error, for the reason of a failure.
QString errorText(int fd)
{
    if (fd < 0)
        return QString();
    QByteArray text;
    char chunk[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, n);
    return QString::fromUtf8(text.right(1024)).trimmed();
}

int makeErrorFile()
{
    return memfd_create("genisoimage-stderr", MFD_CLOEXEC);
}

// A file in memory holding list, on a descriptor above the ones a child is given; -1 on failure.
int makeSortListFile(const QByteArray &list)
{
    const int fd = memfd_create("genisoimage-sort", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, DRTrack::kSortListFd + 1);
    close(fd);
    if (high < 0)
        return -1;
    qint64 written = 0;
    while (written < list.size()) {
        const ssize_t n = write(high, list.constData() + written, list.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(high);
            return -1;
        }
        written += n;
    }
    return high;
}

qint64 roundUp(qint64 value, qint64 unit)
{
    return (value + unit - 1) / unit * unit;
}

// path with the characters that a graft point reads as its own (the '=' between the two paths and
// the escape itself) escaped.
std::string graftEscaped(const QByteArray &path)
{
    std::string out;
    for (const char c : path) {
        if (c == '=' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::vector<std::string> DRTrack::genisoimageArguments(bool printSize) const
{
    std::vector<std::string> args;
    if (printSize)
        args.push_back("-print-size");
    // -f: a link in the folder is burnt as what it points at, as its user sees it.
    args.insert(args.end(), {"-quiet", "-input-charset", "utf-8", "-udf", "-J", "-f"});
    if (!m_volumeNames.isEmpty()) {
        args.push_back("-V");
        args.push_back(m_volumeNames.udf.toStdString());
    }
    if (m_sortListFd >= 0) {
        args.push_back("-sort");
        args.push_back("/dev/fd/" + std::to_string(kSortListFd));
    }
    std::vector<QByteArray> pads = m_gapFiles;
    pads.push_back(m_tailFile);
    pads.erase(std::remove(pads.begin(), pads.end(), QByteArray()), pads.end());
    if (!pads.empty() || !m_grafts.empty())
        args.push_back("-graft-points");
    // Hidden from the ISO 9660 and Joliet trees, and so from UDF's too; their data is still
    // written where the sort list puts it.
    for (const QByteArray &pad : pads)
        args.insert(args.end(), {"-hide", pad.toStdString(), "-hide-joliet", pad.toStdString()});
    if (m_grafts.empty())
        args.push_back(".");
    for (const auto &[disc, local] : m_grafts)
        args.push_back(graftEscaped(disc) + '=' + graftEscaped(local));
    for (const QByteArray &pad : pads)
        args.push_back(QFileInfo(QString::fromLatin1(pad)).fileName().toStdString() + '=' +
                       pad.toStdString());
    return args;
}

namespace
{

// A sparse file of sectors zero sectors at path; false when it cannot be made.
bool writePadFile(const QString &path, qint64 sectors)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.resize(sectors * DRTrack::kSectorBytes);
}

// The folder for the padding files. Their paths reach genisoimage as sort-list names, graft points
// and -hide patterns, so they keep to characters that none of these reads as special.
std::unique_ptr<QTemporaryDir> makePadDir()
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._-]+$"));
    QString base = QDir::tempPath();
    if (!plain.match(base).hasMatch())
        base = QStringLiteral("/tmp");
    auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/duplicator-pad-XXXXXX"));
    if (!dir->isValid() || !plain.match(dir->path()).hasMatch())
        return nullptr;
    return dir;
}

} // namespace

bool DRTrack::writeSortList(QString *error)
{
    // genisoimage writes higher weights first: the DVD-Video files and their gaps in order, then
    // every other file (weight 0), then the tail.
    QByteArray list;
    int weight = 0;
    for (size_t i = 0; i < m_dvdFiles.size(); ++i)
        weight += m_gapFiles[i].isEmpty() ? 1 : 2;
    for (size_t i = 0; i < m_dvdFiles.size(); ++i) {
        if (!m_gapFiles[i].isEmpty())
            list += m_gapFiles[i] + ' ' + QByteArray::number(weight--) + '\n';
        // The paths as genisoimage was given them. Names of the DVD-Video pattern only, in a
        // folder of that name: no line holds a line break or a character of a pattern.
        list += "./" + QFile::encodeName(m_videoTs + QLatin1Char('/') + m_dvdFiles[i].name) + ' ' +
                QByteArray::number(weight--) + '\n';
    }
    if (!m_tailFile.isEmpty())
        list += m_tailFile + " -1\n";
    if (m_sortListFd >= 0)
        ::close(m_sortListFd);
    m_sortListFd = -1;
    if (list.isEmpty())
        return true;
    // The list is kept in memory: no file to remove, and nothing that waits on the file system of
    // the temporary folder while it is busy writing out an earlier image.
    m_sortListFd = makeSortListFile(list);
    if (m_sortListFd < 0)
        *error = QStringLiteral("the sort list cannot be written");
    return m_sortListFd >= 0;
}

bool DRTrack::measure(qint64 *sectors, QString *error) const
{
    // The size comes from the same arguments as the image itself, so the two agree.
    const int errFd = makeErrorFile();
    int outFd = -1;
    const pid_t pid = spawnGenisoimage(m_folder, genisoimageArguments(true), false, errFd,
                                       m_sortListFd, &outFd, error);
    bool ok = false;
    if (pid > 0) {
        QByteArray out;
        char chunk[256];
        ssize_t n;
        while ((n = ::read(outFd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                out.append(chunk, n);
        ::close(outFd);
        bool numeric = false;
        *sectors = out.trimmed().toLongLong(&numeric);
        ok = reap(pid) && numeric && *sectors > 0;
        if (!ok)
            *error =
                QStringLiteral("genisoimage cannot lay out %1: %2").arg(m_folder, errorText(errFd));
    }
    if (errFd >= 0)
        ::close(errFd);
    return ok;
}

bool DRTrack::planGrafts(QString *error)
{
    m_grafts.clear();
    m_dvdFiles.clear();
    // The snapshot is taken before genisoimage measures the folder: a change from here on fails
    // the stream.
    m_videoTs = dvdFolderName(m_folder, QStringLiteral("VIDEO_TS"));
    if (m_videoTs.isEmpty()) {
        m_snapshot.add(m_folder);
        return true;
    }
    const QString videoTs = m_folder + QLatin1Char('/') + m_videoTs;
    const QByteArray badName = nameNotUtf8(videoTs);
    if (!badName.isEmpty()) {
        *error = QStringLiteral("%1/%2 cannot be burnt: its name is not UTF-8")
                     .arg(videoTs, QString::fromUtf8(badName));
        return false;
    }
    m_dvdFiles = dvdVideoLayout(videoTs);
    std::set<QString> laidOut;
    for (const DvdVideoFile &file : m_dvdFiles)
        laidOut.insert(file.name);
    const auto graft = [&](const QString &disc, const QString &local) {
        m_grafts.emplace_back(QFile::encodeName(disc),
                              QFile::encodeName(QStringLiteral("./") + local));
    };
    const QDir dir(videoTs);
    for (const QFileInfo &entry : dir.entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString name = entry.fileName();
        const QString local = m_videoTs + QLatin1Char('/') + name;
        if (isDvdVideoFileName(name)) {
            // A player needs every one of them: one that cannot be read fails the burn here
            // rather than leaving the disc without it.
            if (!entry.isFile() || !entry.isReadable()) {
                *error = QStringLiteral("%1 cannot be burnt: it is not a readable file")
                             .arg(entry.filePath());
                return false;
            }
            // Of one name in two cases the layout took one; the disc has room for that one alone.
            if (laidOut.count(name))
                graft(QStringLiteral("VIDEO_TS/") + name.toUpper(), local);
        } else if (entry.isDir()) {
            graft(QStringLiteral("VIDEO_TS/") + name + QLatin1Char('/'), local);
        } else if (entry.isFile()) {
            graft(QStringLiteral("VIDEO_TS/") + name, local);
        } // a dangling link, a pipe or a device holds nothing to burn
    }
    if (m_grafts.empty()) // the disc still gets the (empty) folder
        graft(QStringLiteral("VIDEO_TS/"), m_videoTs);
    m_snapshot.add(videoTs);
    const QString audioTs = dvdFolderName(m_folder, QStringLiteral("AUDIO_TS"));
    if (!audioTs.isEmpty()) {
        graft(QStringLiteral("AUDIO_TS/"), audioTs);
        m_snapshot.add(m_folder + QLatin1Char('/') + audioTs);
    }
    return true;
}

bool DRTrack::layOut(QString *error)
{
    if (!planGrafts(error))
        return false;
    m_gapFiles.assign(m_dvdFiles.size(), QByteArray());
    for (size_t i = 0; i < m_dvdFiles.size(); ++i) {
        if (m_dvdFiles[i].gapBefore == 0)
            continue;
        if (!m_padDir && !(m_padDir = makePadDir())) {
            *error = QStringLiteral("no temporary folder for the padding of %1").arg(m_folder);
            return false;
        }
        const QString pad = m_padDir->filePath(QStringLiteral("duplicator-gap-%1").arg(i));
        if (!writePadFile(pad, m_dvdFiles[i].gapBefore)) {
            *error = QStringLiteral("the padding file %1 cannot be written").arg(pad);
            return false;
        }
        m_gapFiles[i] = QFile::encodeName(pad);
    }
    qint64 sectors = 0;
    if (!writeSortList(error) || !measure(&sectors, error))
        return false;
    // A tail of t sectors lengthens the image by t sectors; a few rounds settle any other change.
    const qint64 blockSectors = kPaddingBytes / kSectorBytes;
    qint64 tail = 0;
    for (int round = 0; round < 3 && sectors % blockSectors != 0; ++round) {
        tail += blockSectors - sectors % blockSectors;
        if (!m_padDir && !(m_padDir = makePadDir()))
            break; // the zeros after the image pad it instead
        const QString pad = m_padDir->filePath(QStringLiteral("duplicator-tail"));
        if (!writePadFile(pad, tail))
            break;
        m_tailFile = QFile::encodeName(pad);
        if (!writeSortList(error) || !measure(&sectors, error))
            return false;
    }
    m_imageBytes = sectors * kSectorBytes;
    return true;
}

std::shared_ptr<DRTrack> DRTrack::trackForRootFolder(const QString &folder,
                                                     const QByteArray &volumeName, QString *error)
{
    QString reason;
    std::shared_ptr<DRTrack> track(new DRTrack);
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir()) {
        reason = QStringLiteral("not a folder: %1").arg(folder);
    } else {
        track->m_folder = info.absoluteFilePath();
        track->m_volumeNames = volumeNames(volumeName);
        track->layOut(&reason);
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
    if (m_sortListFd >= 0)
        ::close(m_sortListFd);
}

qint64 DRTrack::trackBytes() const
{
    return roundUp(m_imageBytes, kPaddingBytes);
}

bool DRTrack::open(bool checksum, QString *error)
{
    std::lock_guard<std::mutex> lock(m_closeLock);
    if (m_fd >= 0 || m_aborted.load()) {
        *error = QStringLiteral("the track is open already or was aborted");
        return false;
    }
    m_delivered = 0;
    m_failed = false;
    {
        std::lock_guard<std::mutex> hashLock(m_hashLock);
        m_checksum = checksum;
        m_blockChecksums.clear();
    }
    m_blockCrc = crc32(0, nullptr, 0);
    m_blockFill = 0;
    m_hashed = 0;
    if (isFolder()) {
        m_errorFd = makeErrorFile();
        m_child = spawnGenisoimage(m_folder, genisoimageArguments(false), true, m_errorFd,
                                   m_sortListFd, &m_fd, error);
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
    m_ring.assign(kChunks, Chunk());
    for (Chunk &chunk : m_ring)
        chunk.bytes.resize(kChunkBytes);
    m_fillIndex = m_takeIndex = m_takeOffset = m_takeSize = 0;
    m_takeData = nullptr;
    m_readerDone = m_stopReader = m_overrun = false;
    m_dvdWatch.reset(m_dvdFiles.empty() ? nullptr : new IsoFolderWatch("VIDEO_TS"));
    try {
        m_reader = std::thread(&DRTrack::readAhead, this);
    } catch (const std::system_error &) {
        *error = QStringLiteral("no thread to read the image");
        return false;
    }
    return true;
}

void DRTrack::readAhead()
{
    qint64 left = m_imageBytes;
    while (left > 0) {
        Chunk *chunk;
        {
            std::unique_lock<std::mutex> lock(m_ringLock);
            m_emptied.wait(lock, [&] { return m_stopReader || m_ring[m_fillIndex].size == 0; });
            if (m_stopReader)
                break;
            chunk = &m_ring[m_fillIndex];
        }
        // The chunk is free: read() does not touch it until it is marked filled.
        const qint64 offset = m_imageBytes - left;
        const size_t want = static_cast<size_t>(std::min<qint64>(left, kChunkBytes));
        // A folder's first chunk is read whole: it holds the volume descriptors, whose names are
        // written in before the bytes go on.
        const bool head = offset == 0 && isFolder();
        size_t got = 0;
        ssize_t n;
        do {
            n = ::read(m_fd, chunk->bytes.data() + got, want - got);
            if (n > 0)
                got += static_cast<size_t>(n);
        } while ((n < 0 && errno == EINTR) || (head && n > 0 && got < want));
        if (got == 0)
            break; // the image ended early or cannot be read
        if (head)
            writeVolumeNames(chunk->bytes.data(), static_cast<qint64>(got), m_volumeNames);
        if (m_dvdWatch)
            m_dvdWatch->feed(offset, chunk->bytes.data(), static_cast<qint64>(got));
        if (m_checksum)
            addToChecksums(chunk->bytes.data(), got);
        left -= static_cast<qint64>(got);
        {
            std::lock_guard<std::mutex> lock(m_ringLock);
            chunk->size = got;
            m_fillIndex = (m_fillIndex + 1) % m_ring.size();
            m_filled.notify_one();
        }
        if (n <= 0)
            break;
    }
    // A folder's image ends where it was measured: more bytes mean that the folder changed after
    // the measure, and the disc would end before the file system that was written onto it.
    bool overrun = false;
    if (left == 0 && isFolder()) {
        char extra;
        ssize_t n;
        do
            n = ::read(m_fd, &extra, 1);
        while (n < 0 && errno == EINTR);
        overrun = n != 0;
    }
    std::lock_guard<std::mutex> lock(m_ringLock);
    m_overrun = overrun;
    m_readerDone = true;
    m_filled.notify_one();
}

void DRTrack::addToChecksums(const char *data, size_t size)
{
    // The bytes are still in the cache: the checksum costs little here.
    while (size > 0) {
        const size_t n = std::min<size_t>(size, kChecksumBlockBytes - m_blockFill);
        m_blockCrc = crc32(m_blockCrc, reinterpret_cast<const Bytef *>(data), static_cast<uInt>(n));
        m_blockFill += n;
        m_hashed += static_cast<qint64>(n);
        data += n;
        size -= n;
        if (m_blockFill == static_cast<size_t>(kChecksumBlockBytes) || m_hashed == m_imageBytes)
            closeChecksumBlock();
    }
}

void DRTrack::closeChecksumBlock()
{
    std::lock_guard<std::mutex> lock(m_hashLock);
    m_blockChecksums.push_back(static_cast<quint32>(m_blockCrc));
    m_blockCrc = crc32(0, nullptr, 0);
    m_blockFill = 0;
}

qint64 DRTrack::read(char *buffer, qint64 size)
{
    if (m_failed || m_fd < 0 || m_aborted.load(std::memory_order_relaxed))
        return -1;
    // libburn asks for one sector at a time: the ring's lock is taken only to take a new chunk
    // or to give back an emptied one, never for a read within the chunk held.
    qint64 delivered = m_delivered.load(std::memory_order_relaxed);
    qint64 done = 0;
    while (done < size) {
        if (delivered < m_imageBytes) {
            if (!m_takeData) {
                std::unique_lock<std::mutex> lock(m_ringLock);
                m_filled.wait(lock, [&] {
                    return m_aborted.load() || m_ring[m_takeIndex].size > 0 || m_readerDone;
                });
                Chunk &chunk = m_ring[m_takeIndex];
                if (m_aborted.load() || chunk.size == 0) {
                    m_failed = true; // aborted, or the reader stopped short of the image's end
                    return -1;
                }
                m_takeData = chunk.bytes.data();
                m_takeSize = chunk.size;
                m_takeOffset = 0;
            }
            const qint64 n = std::min<qint64>(size - done, m_takeSize - m_takeOffset);
            memcpy(buffer + done, m_takeData + m_takeOffset, n);
            m_takeOffset += n;
            done += n;
            delivered += n;
            if (m_takeOffset == m_takeSize) {
                std::lock_guard<std::mutex> lock(m_ringLock);
                m_ring[m_takeIndex].size = 0;
                m_takeData = nullptr;
                m_takeIndex = (m_takeIndex + 1) % m_ring.size();
                m_emptied.notify_one();
            }
        } else {
            const qint64 n = std::min<qint64>(size - done, trackBytes() - delivered);
            if (n <= 0)
                break;
            memset(buffer + done, 0, n);
            done += n;
            delivered += n;
        }
    }
    m_delivered.store(delivered, std::memory_order_release);
    if (m_aborted.load(std::memory_order_relaxed))
        return -1;
    return done;
}

void DRTrack::stopProducer()
{
    if (m_child > 0) {
        kill(m_child, SIGTERM);
        reap(m_child);
        m_child = -1;
    }
}

bool DRTrack::close(QString *error)
{
    std::lock_guard<std::mutex> lock(m_closeLock);
    const bool opened = !m_ring.empty(); // not so when the destructor closes a closed stream
    const bool complete = !m_failed && m_delivered.load() >= m_imageBytes;
    if (m_reader.joinable()) {
        {
            std::lock_guard<std::mutex> ring(m_ringLock);
            m_stopReader = true;
            m_emptied.notify_one();
        }
        if (!complete && m_child > 0)
            kill(m_child, SIGTERM); // a reader waiting on genisoimage's output gets its end
        m_reader.join();
    }
    // The reader has ended: what it saw of the image's end is settled.
    const bool exact = complete && !m_overrun;
    bool ok = exact;
    if (m_fd >= 0) {
        ::close(m_fd); // a genisoimage still writing now ends on a broken connection
        m_fd = -1;
    }
    if (m_child > 0) {
        if (exact) {
            ok = reap(m_child);
            m_child = -1;
        } else {
            stopProducer();
        }
    }
    // What the disc got is what the folder (or the image file) held when it was measured, and the
    // DVD-Video files lie where the layout put them. A change is the reason of any failure.
    QString change, misplaced;
    if (opened && error) {
        change = m_snapshot.firstChange();
        if (ok && change.isEmpty())
            misplaced = misplacedDvdFile();
    }
    if (!change.isEmpty() || !misplaced.isEmpty()) {
        ok = false;
        *error = change.isEmpty() ? misplaced : change;
    } else if (!ok && error) {
        if (!isFolder())
            *error = QStringLiteral("the image file %1 could not be read whole").arg(m_imagePath);
        else if (complete && m_overrun)
            *error = QStringLiteral("the image of %1 came out longer than it was measured: the "
                                    "folder changed during the burn")
                         .arg(m_folder);
        else
            *error =
                QStringLiteral("the image of %1 failed: %2").arg(m_folder, errorText(m_errorFd));
    }
    if (m_errorFd >= 0) {
        ::close(m_errorFd);
        m_errorFd = -1;
    }
    m_ring.clear();
    m_ring.shrink_to_fit();
    return ok;
}

QString DRTrack::misplacedDvdFile() const
{
    if (m_dvdFiles.empty())
        return QString();
    if (!m_dvdWatch || !m_dvdWatch->done())
        return QStringLiteral("the image of %1 holds no VIDEO_TS folder where its directory "
                              "points")
            .arg(m_folder);
    const std::map<QByteArray, IsoFolderWatch::File> &placed = m_dvdWatch->files();
    qint64 cursor = 0; // sectors from the first file, as laid out
    qint64 base = -1;  // the image's sector of the layout's sector 0
    for (const DvdVideoFile &file : m_dvdFiles) {
        cursor += file.gapBefore;
        const QString path = m_folder + QLatin1Char('/') + m_videoTs + QLatin1Char('/') + file.name;
        const auto it = placed.find(QFile::encodeName(file.name.toUpper()));
        if (it == placed.end())
            return QStringLiteral("%1 is missing from the image").arg(path);
        if (it->second.bytes != file.bytes)
            return QStringLiteral("%1 went into the image with %2 bytes, not the %3 it was laid "
                                  "out with")
                .arg(path)
                .arg(it->second.bytes)
                .arg(file.bytes);
        if (file.bytes > 0 && base < 0)
            base = it->second.sector - cursor;
        else if (file.bytes > 0 && it->second.sector - base != cursor)
            return QStringLiteral("%1 lies at sector %2 of the DVD-Video in the image, not at "
                                  "sector %3 where its IFO wants it")
                .arg(path)
                .arg(it->second.sector - base)
                .arg(cursor);
        cursor += file.sectors;
    }
    return QString();
}

void DRTrack::abort()
{
    m_aborted = true;
    {
        std::lock_guard<std::mutex> ring(m_ringLock);
        m_filled.notify_all();
    }
    // Stop genisoimage so that a read blocked on its output returns; the pid stays reserved until
    // close() reaps it, so the signal cannot reach another process.
    std::unique_lock<std::mutex> lock(m_closeLock, std::try_to_lock);
    if (lock.owns_lock() && m_child > 0)
        kill(m_child, SIGTERM);
}

std::vector<quint32> DRTrack::blockChecksums() const
{
    std::lock_guard<std::mutex> lock(m_hashLock);
    return m_blockChecksums;
}

quint32 DRTrack::blockChecksum(const char *data, qint64 size)
{
    return static_cast<quint32>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data),
                                      static_cast<uInt>(size)));
}
