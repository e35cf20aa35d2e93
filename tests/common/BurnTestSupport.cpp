/*
 * Runs external programs and captures their output, builds virtual burner and DVD-shaped folders
 * on disk, holds a burn's layout step through a wrapper script on PATH, and reads ISO images
 * through isoinfo. RunProgram is the common path: JolietFiles and ExtractFile call it, and because
 * it resolves the program through PATH in the current environment, a LayoutGate alive at the time
 * sends any genisoimage it starts to the wrapper. The gate's state lives in two files, the gate
 * and its .reached marker, which the wrapper script and Reached/Release read or change.
 */
#include "BurnTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>

std::string RunProgram(const std::string &program, const std::vector<std::string> &args,
                       int *status, bool withErrors)
{
    // posix_spawn rather than QProcess: a child that runs library code in the parent's memory
    // (as QProcess's does) confuses ThreadSanitizer's view of the parent.
    int fds[2];
    // The close-on-exec read end never reaches the child; the copies of the write end that dup2
    // puts on 1 and 2 lose the flag, so only those stay open in it.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::string();
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (withErrors)
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH, and environ passes the current environment, so a PATH changed by
    // qputenv (as LayoutGate does) is what the child sees.
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end before reading, or read never sees end of file once the
    // child exits.
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char chunk[65536];
        ssize_t n;
        // Reads everything before waitpid so a child writing more than the pipe holds is never
        // left blocked; EINTR retries the read, while end of file or any other error ends it.
        while ((n = read(fds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                out.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    int wstatus = 0;
    if (rc == 0)
        waitpid(pid, &wstatus, 0);
    if (status)
        *status = rc == 0 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return out;
}

static void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // An open failure is ignored; the caller gets no sign that the file is missing.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

QString MakeVirtualBurner(const QString &root, const QString &name, long long capacity,
                          long long speedKBps)
{
    const QString folder = root + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    writeText(folder + QStringLiteral("/disc.img"), QByteArray());
    // E.g. capacity 4700000000 writes the text "4700000000\n"; zero or a negative value writes no
    // file.
    if (capacity > 0)
        writeText(folder + QStringLiteral("/capacity"), QByteArray::number(capacity) + '\n');
    if (speedKBps > 0)
        writeText(folder + QStringLiteral("/speed"), QByteArray::number(speedKBps) + '\n');
    return folder;
}

void MakeDvdLikeFolder(const QString &folder, long long bytesPerFile)
{
    QDir().mkpath(folder + QStringLiteral("/VIDEO_TS"));
    QDir().mkpath(folder + QStringLiteral("/AUDIO_TS"));
    const char *names[] = {"VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP", "VTS_01_0.IFO",
                           "VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_01_0.BUP"};
    // A fixed seed gives the same bytes on every run, and the files still differ from each other
    // because the generator keeps advancing across them.
    QRandomGenerator random(42);
    for (const char *name : names) {
        QByteArray data(bytesPerFile, Qt::Uninitialized);
        for (long long i = 0; i + 4 <= bytesPerFile; i += 4) {
            const quint32 v = random.generate();
            memcpy(data.data() + i, &v, 4);
        }
        writeText(folder + QStringLiteral("/VIDEO_TS/") + QLatin1String(name), data);
    }
}

LayoutGate::LayoutGate(const QString &folder)
    : m_gate(folder + QStringLiteral("/layout.gate")), m_path(qgetenv("PATH"))
{
    const QString bin = folder + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QByteArray gate = QFile::encodeName(m_gate);
    // Looked up before PATH is changed below, so the wrapper execs the real genisoimage rather
    // than itself.
    const QByteArray real =
        QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("genisoimage")));
    // Only when the first argument is -print-size does the script create gate.reached and poll
    // every 10 ms while the gate file exists; every call then execs the real program with all its
    // arguments.
    writeText(bin + QStringLiteral("/genisoimage"),
              "#!/bin/sh\nif [ \"$1\" = -print-size ]; then\n  : > '" + gate +
                  ".reached'\n  while [ -e '" + gate + "' ]; do sleep 0.01; done\nfi\nexec '" +
                  real + "' \"$@\"\n");
    QFile::setPermissions(bin + QStringLiteral("/genisoimage"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The gate file exists before PATH points at the wrapper, so no size run can slip past it.
    writeText(m_gate, QByteArray());
    qputenv("PATH", QFile::encodeName(bin) + ':' + m_path);
}

LayoutGate::~LayoutGate()
{
    // Releasing first lets any waiting size run leave its loop before the wrapper's folder drops
    // off PATH.
    Release();
    qputenv("PATH", m_path);
}

bool LayoutGate::Reached() const
{
    // The .reached marker is never removed, so once a size run has arrived this stays true until
    // Release removes the gate.
    return QFileInfo::exists(m_gate) && QFileInfo::exists(m_gate + QStringLiteral(".reached"));
}

void LayoutGate::Release() const
{
    QFile::remove(m_gate);
}

std::vector<std::string> JolietFiles(const QString &image)
{
    const std::string out = RunProgram("isoinfo", {"-J", "-f", "-i", image.toStdString()});
    std::vector<std::string> files;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        // A last line without a newline still counts; empty lines, e.g. the middle of "a\n\nb",
        // are dropped.
        if (end == std::string::npos)
            end = out.size();
        if (end > start)
            files.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    // Sorted so that tests can compare listings whatever order isoinfo prints them in.
    std::sort(files.begin(), files.end());
    return files;
}

QByteArray ExtractFile(const QString &image, const std::string &jolietPath)
{
    // -x writes the file's bytes to standard output; standard error goes to /dev/null, so a
    // missing file gives empty bytes.
    return QByteArray::fromStdString(
        RunProgram("isoinfo", {"-J", "-i", image.toStdString(), "-x", jolietPath}));
}
