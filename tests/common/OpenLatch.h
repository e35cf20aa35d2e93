// A stand-in xdg-open, first on PATH while the latch lives, that holds until the test releases
// it: the test can then look at the program while the opener is still running, as a browser
// keeps xdg-open running when xdg-open started it. The stand-in notes its process id, its
// argument count and its argument, waits for the release and ends with the given exit status.
// A caller that waits for it on its own thread gets it back after about 20 s all the same, so
// that a blocked program ends its test with a failure instead of a hang.
#ifndef DUPLICATOR_TESTS_OPENLATCH_H
#define DUPLICATOR_TESTS_OPENLATCH_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <fstream>
#include <string>

#include <sys/types.h>
#include <unistd.h>

// The fields of /proc/<pid>/stat after the program's name, from the state on; empty when there is
// no such process.
inline QList<QByteArray> ProcessStat(pid_t pid)
{
    // Read as a stream: files under /proc report a size of 0, which QFile takes at its word.
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    const QByteArray stat = QByteArray::fromStdString(line);
    const int close = stat.lastIndexOf(')'); // the name in parentheses may hold spaces
    return close < 0 ? QList<QByteArray>() : stat.mid(close + 2).split(' ');
}

// The state letter of process pid ('R', 'S', 'Z', ...), 0 when there is no such process.
inline char ProcessState(pid_t pid)
{
    const QList<QByteArray> fields = ProcessStat(pid);
    return fields.isEmpty() || fields[0].isEmpty() ? 0 : fields[0].at(0);
}

// The children of this test program that exist (running, or ended and not collected), or only
// those that have ended and were never collected.
inline QList<pid_t> ChildProcesses(bool zombiesOnly = false)
{
    QList<pid_t> children;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toLong(&number));
        const QList<QByteArray> fields = number ? ProcessStat(pid) : QList<QByteArray>();
        if (fields.size() > 1 && fields[1].toLong() == getpid() &&
            (!zombiesOnly || fields[0] == "Z"))
            children.append(pid);
    }
    return children;
}

class OpenLatch
{
  public:
    explicit OpenLatch(int exitStatus = 0)
    {
        const QByteArray dir = QFile::encodeName(m_dir.path());
        const QString script = m_dir.path() + "/xdg-open";
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("#!/bin/sh\n"
                       "d='" +
                       dir +
                       "'\n"
                       "printf '%s\\n%s' \"$#\" \"$1\" > \"$d/argument\"\n"
                       "echo $$ > \"$d/pid.part\" && mv \"$d/pid.part\" \"$d/pid\"\n"
                       "n=0\n"
                       "while [ ! -e \"$d/release\" ] && [ $n -lt 400 ]; do\n"
                       "  sleep 0.05; n=$((n + 1))\n"
                       "done\n"
                       "exit " +
                       QByteArray::number(exitStatus) + "\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", dir + ":" + m_oldPath);
    }
    ~OpenLatch()
    {
        Release();
        qputenv("PATH", m_oldPath);
    }
    OpenLatch(const OpenLatch &) = delete;
    OpenLatch &operator=(const OpenLatch &) = delete;

    // The stand-in has begun and noted its process id and argument.
    bool Started() const { return Pid() > 0; }
    pid_t Pid() const { return pid_t(Read("pid").trimmed().toLong()); }
    // Its argument count, a line break, and its first argument.
    QByteArray Arguments() const { return Read("argument"); }
    // Started and not ended: its process exists and is not a zombie.
    bool Running() const
    {
        const char state = ProcessState(Pid());
        return Started() && state != 0 && state != 'Z';
    }
    // Started, ended and collected by its parent: its process is gone.
    bool Reaped() const { return Started() && ProcessState(Pid()) == 0; }
    void Release()
    {
        QFile file(m_dir.path() + "/release");
        file.open(QIODevice::WriteOnly);
    }

  private:
    QByteArray Read(const char *name) const
    {
        QFile file(m_dir.path() + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

#endif
