#include "GenisoimageLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

constexpr int kStreamBytes = 1 << 20;

// Starts program with argv in folder, its standard output on *outFd (our end of a socket),
// its standard error in errFd and, when sortFd is open, the sort list on kSortListFd.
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
        posix_spawn_file_actions_adddup2(&actions, sortFd, GenisoimageLayout::kSortListFd);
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

// A file in memory holding list, on a descriptor above the ones a child is given; -1 on failure.
int makeSortListFile(const QByteArray &list)
{
    const int fd = memfd_create("genisoimage-sort", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, GenisoimageLayout::kSortListFd + 1);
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

GenisoimageLayout::~GenisoimageLayout()
{
    if (m_sortListFd >= 0)
        ::close(m_sortListFd);
}

int GenisoimageLayout::makeErrorFile()
{
    return memfd_create("genisoimage-stderr", MFD_CLOEXEC);
}

QString GenisoimageLayout::errorText(int fd)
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

bool GenisoimageLayout::reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool GenisoimageLayout::waitForEnd(pid_t pid, std::chrono::milliseconds timeout, int *status,
                                   const std::function<bool()> &cut)
{
    // Looked at in short slices, so that a cut asked meanwhile (an abort) is seen at once.
    constexpr auto kSlice = std::chrono::milliseconds(10);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 && errno != EINTR)
            return false; // not a child of ours (any more)
        if ((cut && cut()) ||
            (timeout != kNoTimeLimit && std::chrono::steady_clock::now() - start >= timeout))
            return false;
        std::this_thread::sleep_for(kSlice);
    }
}

std::mutex GenisoimageLayout::s_unreapedLock;
std::vector<pid_t> GenisoimageLayout::s_unreaped;

int GenisoimageLayout::stop(pid_t pid, std::chrono::milliseconds grace)
{
    reapEnded();
    // A stopped process takes SIGTERM only once it runs again; SIGKILL ends it whatever it does.
    constexpr auto kKilledEnds = std::chrono::seconds(10);
    int status = -1;
    kill(pid, SIGTERM);
    if (waitForEnd(pid, grace, &status))
        return status;
    kill(pid, SIGKILL);
    if (waitForEnd(pid, kKilledEnds, &status))
        return status;
    // Still in the kernel (a read of a hung file system that SIGKILL cannot break yet): it is
    // reaped by a later stop once it has ended; until then its pid stays reserved.
    std::lock_guard<std::mutex> lock(s_unreapedLock);
    s_unreaped.push_back(pid);
    return -1;
}

void GenisoimageLayout::reapEnded()
{
    std::lock_guard<std::mutex> lock(s_unreapedLock);
    s_unreaped.erase(std::remove_if(s_unreaped.begin(), s_unreaped.end(),
                                    [](pid_t pid) {
                                        int ignored;
                                        const pid_t done = waitpid(pid, &ignored, WNOHANG);
                                        return done == pid || (done < 0 && errno == ECHILD);
                                    }),
                     s_unreaped.end());
}

QString GenisoimageLayout::exitText(int status)
{
    if (status != -1 && WIFEXITED(status))
        return QStringLiteral("exited with status %1").arg(WEXITSTATUS(status));
    if (status != -1 && WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char *name = sigdescr_np(signal);
        return name ? QStringLiteral("was killed by signal %1 (%2)")
                          .arg(signal)
                          .arg(QString::fromUtf8(name))
                    : QStringLiteral("was killed by signal %1").arg(signal);
    }
    return QStringLiteral("did not end");
}

pid_t GenisoimageLayout::start(int errFd, int *outFd, QString *error) const
{
    return spawnGenisoimage(m_folder, genisoimageArguments(false), true, errFd, m_sortListFd, outFd,
                            error);
}

std::vector<std::string> GenisoimageLayout::genisoimageArguments(bool printSize) const
{
    std::vector<std::string> args;
    if (printSize)
        args.push_back("-print-size");
    // -f: a link in the folder is burnt as what it points at, as its user sees it.
    // -joliet-long: Joliet names of up to 103 characters, rather than 64 that cut longer ones
    // (and fail the layout for two that share their first 64); UDF keeps its own longer names.
    // -D: folders deeper than ISO 9660's eight levels stay, rather than being dropped from every
    // tree; a DVD player reads VIDEO_TS, at the first level, through UDF.
    args.insert(args.end(),
                {"-quiet", "-input-charset", "utf-8", "-udf", "-J", "-joliet-long", "-D", "-f"});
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
           file.resize(sectors * GenisoimageLayout::kSectorBytes);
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

bool GenisoimageLayout::writeSortList(QString *error)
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

bool GenisoimageLayout::measure(qint64 *sectors, QString *error) const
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

bool GenisoimageLayout::planGrafts(FileSnapshot *snapshot, QString *error)
{
    m_grafts.clear();
    m_dvdFiles.clear();
    // The snapshot is taken before genisoimage measures the folder: a change from here on fails
    // the stream.
    m_videoTs = dvdFolderName(m_folder, QStringLiteral("VIDEO_TS"));
    if (m_videoTs.isEmpty()) {
        snapshot->add(m_folder);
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
    snapshot->add(videoTs);
    const QString audioTs = dvdFolderName(m_folder, QStringLiteral("AUDIO_TS"));
    if (!audioTs.isEmpty()) {
        graft(QStringLiteral("AUDIO_TS/"), audioTs);
        snapshot->add(m_folder + QLatin1Char('/') + audioTs);
    }
    return true;
}

bool GenisoimageLayout::layOut(const QString &folder, const VolumeNames &names,
                               FileSnapshot *snapshot, QString *error)
{
    m_folder = folder;
    m_volumeNames = names;
    if (!planGrafts(snapshot, error))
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
    const qint64 blockSectors = kBlockBytes / kSectorBytes;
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

QString GenisoimageLayout::misplacedDvdFile(const IsoFolderWatch *watch) const
{
    if (m_dvdFiles.empty())
        return QString();
    if (!watch || !watch->done())
        return QStringLiteral("the image of %1 holds no VIDEO_TS folder where its directory "
                              "points")
            .arg(m_folder);
    const std::map<QByteArray, IsoFolderWatch::File> &placed = watch->files();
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
