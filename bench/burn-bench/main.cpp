// Burns a folder to burner 0 the way the program does: the device listener, CVInit_burner,
// CVBurnFolderEx with the options 0, 1, 1 (0, 0, 1 with --no-verify) and CVGetBurnStatus until the
// burn is done or has failed. The status is polled every 5 ms rather than every second, so that
// the time measured is the burn's and not the poll's.
//
// Exit status: 0 done, 1 failed, 2 bad arguments or no burner within 10 seconds.
#include "Corvane.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <thread>

namespace
{

const char *stateName(int state)
{
    static const char *const kNames[] = {"none",      "preparing", "writing", "closing",
                                         "verifying", "done",      "failed"};
    return state >= 0 && state <= BURN_STATE_FAILED ? kNames[state] : "?";
}

qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4 || (argc == 4 && strcmp(argv[3], "--no-verify") != 0)) {
        fprintf(stderr, "usage: %s FOLDER NAME [--no-verify]\n", argv[0]);
        return 2;
    }
    const bool verify = argc < 4;
    QCoreApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();

    CVInit_listener();
    QDeadlineTimer deadline(10000);
    while (CVGetDRDeviceCount() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (CVGetDRDeviceCount() == 0) {
        fprintf(stderr, "burn-bench: no burner listed within 10 seconds\n");
        CVUninit_listener();
        return 2;
    }
    DR_DeviceInfo info = {};
    CVGetDeviceInfo(0, &info);
    printf("burner 0: %s (%s)\n", info.szName, info.szInterconnect);

    CVInit_burner();
    DR_BurnParam param = {0, verify ? 1 : 0, 1};
    const int started = CVBurnFolderEx(0, nullptr, argv[2], argv[1], &param);
    printf("CVBurnFolderEx ret = %d\n", started);
    int result = 1;
    if (started == 0) {
        QElapsedTimer burnClock;
        burnClock.start();
        DR_BurnStatus status = {};
        int last = -1;
        for (;;) {
            if (CVGetBurnStatus(nullptr, &status) == 1 && status.eState != last) {
                last = status.eState;
                printf("%8.3f s  state %d %s\n", burnClock.elapsed() / 1000.0, last,
                       stateName(last));
                fflush(stdout);
            }
            if (last == BURN_STATE_DONE || last == BURN_STATE_FAILED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double seconds = burnClock.elapsed() / 1000.0;
        const double mib = folderBytes(QFile::decodeName(argv[1])) / 1048576.0;
        printf("%s: %.1f MiB in %.3f s, %.1f MiB/s\n", stateName(last), mib, seconds,
               seconds > 0 ? mib / seconds : 0.0);
        result = last == BURN_STATE_DONE ? 0 : 1;
    }
    CVUninit_burner();
    CVUninit_listener();
    printf("total %.3f s\n", clock.elapsed() / 1000.0);
    return result;
}
