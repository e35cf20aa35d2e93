#include "ExternalProgram.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

void RunProgramAndWait(const QString &program, const QString &argument)
{
    if (program.isEmpty())
        return;
    const QByteArray file = QFile::encodeName(program);
    const QByteArray arg = argument.toUtf8();
    char *argv[] = {const_cast<char *>(file.constData()), const_cast<char *>(arg.constData()),
                    nullptr};
    pid_t pid = 0;
    // posix_spawnp reports a program that cannot be executed (missing, not executable) as an error,
    // so nothing is left to wait for then.
    if (posix_spawnp(&pid, file.constData(), nullptr, nullptr, argv, environ) != 0)
        return;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}
