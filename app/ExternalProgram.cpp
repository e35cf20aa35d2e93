#include "ExternalProgram.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

extern char **environ;

namespace
{

const char kOpenCommand[] = "xdg-open";

// Without a pidfd, how often an opener is looked at until it has ended.
constexpr int kCollectPollMs = 250;

// glibc 2.36's <sys/pidfd.h> lacks C linkage for C++, so the call is made directly. The
// descriptor is closed on exec.
int OpenPidfd(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Starts program with argument as its one argument: 0 with *pid set, or the error number.
// posix_spawnp reports a program that cannot be executed (missing, not executable) as an error.
int Spawn(const QString &program, const QString &argument, pid_t *pid)
{
    const QByteArray file = QFile::encodeName(program);
    const QByteArray arg = argument.toUtf8();
    char *argv[] = {const_cast<char *>(file.constData()), const_cast<char *>(arg.constData()),
                    nullptr};
    return posix_spawnp(pid, file.constData(), nullptr, nullptr, argv, environ);
}

void LogOpenLine(const QByteArray &target, const char *what)
{
    std::printf("%s \"%s\" %s\n", kOpenCommand, target.constData(), what);
    std::fflush(stdout);
}

void LogOpenEnd(const QByteArray &target, int status)
{
    char what[64];
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return;
    if (WIFEXITED(status))
        std::snprintf(what, sizeof what, "failed with exit status %d", WEXITSTATUS(status));
    else
        std::snprintf(what, sizeof what, "was ended by signal %d", WTERMSIG(status));
    LogOpenLine(target, what);
}

// Collects one started opener when it ends, from the event loop of the thread that started it:
// its pidfd becomes readable then. Without pidfds (kernels before 5.3) the end is looked for a
// few times a second. The watch belongs to the application; should the application go first,
// the opener runs on and is collected by the system once the program has ended.
class OpenerWatch : public QObject
{
  public:
    OpenerWatch(pid_t pid, QByteArray target)
        : QObject(QCoreApplication::instance()), m_pid(pid), m_target(std::move(target)),
          m_pidfd(OpenPidfd(pid))
    {
        if (m_pidfd >= 0) {
            m_notifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &OpenerWatch::Collect);
        } else {
            m_timer = new QTimer(this);
            connect(m_timer, &QTimer::timeout, this, &OpenerWatch::Collect);
            m_timer->start(kCollectPollMs);
        }
    }
    ~OpenerWatch() override
    {
        if (m_pidfd >= 0)
            close(m_pidfd);
    }

  private:
    void Collect()
    {
        int status = 0;
        pid_t ended;
        do
            ended = waitpid(m_pid, &status, WNOHANG);
        while (ended < 0 && errno == EINTR);
        if (ended == 0)
            return; // still running
        if (ended == m_pid)
            LogOpenEnd(m_target, status);
        if (m_notifier)
            m_notifier->setEnabled(false);
        if (m_timer)
            m_timer->stop();
        deleteLater();
    }

    pid_t m_pid;
    QByteArray m_target;
    int m_pidfd;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace

void RunProgramAndWait(const QString &program, const QString &argument)
{
    if (program.isEmpty())
        return;
    pid_t pid = 0;
    if (Spawn(program, argument, &pid) != 0)
        return; // nothing was started, so nothing is left to wait for
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void RunOpenCommand(const QString &target)
{
    const QByteArray bytes = target.toUtf8();
    pid_t pid = 0;
    const int error = Spawn(QString::fromLatin1(kOpenCommand), target, &pid);
    if (error != 0) {
        const QByteArray what = QByteArray("could not be started: ") + std::strerror(error);
        LogOpenLine(bytes, what.constData());
        return;
    }
    new OpenerWatch(pid, bytes);
}
