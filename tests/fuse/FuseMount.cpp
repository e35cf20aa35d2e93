#include "FuseMount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{

bool OnPath(const char *program)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos)
            colon = dirs.size();
        const std::string candidate = dirs.substr(at, colon - at) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        at = colon + 1;
    }
    return false;
}

// What keeps this process from mounting a FUSE file system; "" when nothing does.
std::string FuseMissing()
{
    if (::access("/dev/fuse", F_OK) != 0)
        return "there is no /dev/fuse";
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    ::close(fd);
    if (::geteuid() != 0 && !OnPath("fusermount3"))
        return "fusermount3 is not installed, and only root mounts without it";
    return std::string();
}

std::string ReadAll(int fd)
{
    std::string text;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(chunk, static_cast<size_t>(n));
    return text;
}

// The first line that fd gives, with its line end; less when it ends first.
std::string ReadLine(int fd)
{
    std::string line;
    char c;
    ssize_t n;
    while ((n = ::read(fd, &c, 1)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0 && (line += c, c == '\n'))
            break;
    return line;
}

} // namespace

FuseMount::FuseMount(const std::string &origin, const std::string &mountPoint,
                     const std::vector<std::string> &options)
    : m_mountPoint(mountPoint)
{
    m_why = FuseMissing();
    if (!m_why.empty()) {
        m_usable = false;
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(mountPoint, ec);
    // What the file system says goes to a file beside the mount point.
    const std::string log = mountPoint + ".log";
    const int errors = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int ready[2];
    if (errors < 0 || ::pipe2(ready, O_CLOEXEC) != 0) {
        if (errors >= 0)
            ::close(errors);
        m_why = "no pipe or no log file for duplicator-testfs";
        return;
    }
    std::vector<std::string> args{DUPLICATOR_TESTFS};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--ready-fd", "3", origin, mountPoint});
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The file system ends, and unmounts, with the test program, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            _exit(1);
        ::dup2(errors, 2);
        if (ready[1] == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(ready[1], 3);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(ready[1]);
    ::close(errors);
    const std::string said = pid > 0 ? ReadLine(ready[0]) : std::string();
    ::close(ready[0]);
    if (said == "ready\n") {
        m_pid = pid;
        return;
    }
    const int logFd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    m_why = "duplicator-testfs did not mount " + mountPoint + ": " +
            (logFd >= 0 ? ReadAll(logFd) : std::string());
    if (logFd >= 0)
        ::close(logFd);
    // A mount that this process may not make (a container without the right to mount, a
    // fusermount3 that is not set-uid) is no FUSE to test with either.
    if (m_why.find("ermission denied") != std::string::npos ||
        m_why.find("not permitted") != std::string::npos)
        m_usable = false;
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

FuseMount::~FuseMount()
{
    unmount();
}

void FuseMount::unmount()
{
    if (m_pid <= 0)
        return;
    // SIGTERM ends the file system's loop, and it unmounts on its way out.
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    // Should it have ended without unmounting, the mount goes here.
    if (::umount2(m_mountPoint.c_str(), MNT_DETACH) != 0 && errno == EPERM) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execlp("fusermount3", "fusermount3", "-u", "-z", "-q", m_mountPoint.c_str(),
                     static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
}
