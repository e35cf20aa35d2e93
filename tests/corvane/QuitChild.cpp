// quit_child burn FOLDER | erase: starts as duplicator does (the application object, Corvane's
// device listener over the virtual burners that DUPLICATOR_VIRTUAL_BURNERS names), starts a burn of
// FOLDER to the burner "Slow" through the program's burn worker, or an erase of the burner
// "Erasable" through Corvane, and quits while it runs, taking everything down in the program's
// order. "Slow" has a speed file, which holds the burn mid-write; the "type" file of "Erasable" is
// a pipe, which holds the erase while it reads the medium type until this program writes the type,
// as it quits.
//
// Exit status: 0 after a clean quit; 2 when the job could not be held; 3 when, once everything
// (the libraries' static objects too) has been taken down, a thread that ran the job or a child
// process is still there.
#include "BurnTestSupport.h"
#include "BurnThread.h"
#include "Corvane.h"

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

// The threads that appeared with the job, looked for at exit; plain data, never destroyed.
long g_jobThreads[256];
int g_jobThreadCount = 0;

std::set<long> Threads()
{
    std::set<long> threads;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                threads.insert(std::strtol(entry->d_name, nullptr, 10));
        closedir(dir);
    }
    return threads;
}

// Runs after every static object made after it was registered is gone, the libraries' owner of
// the burn and erase threads among them.
void CheckNothingLeft()
{
    for (int i = 0; i < g_jobThreadCount; ++i) {
        const std::string task = "/proc/self/task/" + std::to_string(g_jobThreads[i]);
        struct stat info;
        if (stat(task.c_str(), &info) == 0) {
            std::fprintf(stderr, "quit_child: thread %ld of the job is still there at exit\n",
                         g_jobThreads[i]);
            _exit(3);
        }
    }
    if (waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) {
        std::fprintf(stderr, "quit_child: a child process is still there at exit\n");
        _exit(3);
    }
}

int IndexOf(const char *name)
{
    for (int i = 0; i < CVGetDRDeviceCount(); ++i) {
        DR_DeviceInfo info{};
        if (CVGetDeviceInfo(i, &info) && std::strcmp(info.szName, name) == 0)
            return i;
    }
    return -1;
}

int Fail(const char *why)
{
    std::fprintf(stderr, "quit_child: %s\n", why);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Before any library object is made, so that it runs after all of them are destroyed.
    std::atexit(CheckNothingLeft);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "erase" && (mode != "burn" || argc < 3))
        return Fail("usage: quit_child burn FOLDER | erase");
    const char *root = std::getenv("DUPLICATOR_VIRTUAL_BURNERS");
    if (!root)
        return Fail("DUPLICATOR_VIRTUAL_BURNERS is not set");

    auto application = std::make_unique<QCoreApplication>(argc, argv);
    CVInit_listener(); // as the main window does when it is made
    const char *burner = mode == "burn" ? "Slow" : "Erasable";
    if (!WaitFor([&] { return IndexOf(burner) >= 0; }))
        return Fail("the burner is not listed");
    const int index = IndexOf(burner);

    // A first thread, made and joined, brings up whatever a runtime starts along with the first
    // one (ThreadSanitizer's own thread): it is not the job's.
    std::thread([] {}).join();
    const std::set<long> before = Threads();
    std::unique_ptr<BurnThread> worker; // the burn progress dialog's
    int typeWriter = -1;
    if (mode == "burn") {
        worker = std::make_unique<BurnThread>();
        worker->BurnFolderEx(index, "QUIT", argv[2], nullptr);
        if (!WaitFor([] {
                DR_BurnStatus status{};
                return BurnThread::GetBurnStatus(&status) == 1 &&
                       status.eState == BURN_STATE_WRITING && status.dPercentComplete > 0.0;
            }))
            return Fail("the burn did not write");
    } else {
        CVInit_burner();
        if (CVEraseDiscEx(index, nullptr, 1) != 0)
            return Fail("the erase did not start");
        // A pipe opens for writing without waiting only once its reader has opened it: the erase
        // then waits in its read for the type.
        const std::string type = std::string(root) + "/Erasable/type";
        if (!WaitFor([&] {
                typeWriter = open(type.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return typeWriter >= 0;
            }))
            return Fail("the erase did not read its medium type");
    }
    for (long thread : Threads())
        if (!before.count(thread) && g_jobThreadCount < int(std::size(g_jobThreads)))
            g_jobThreads[g_jobThreadCount++] = thread;
    if (g_jobThreadCount == 0)
        return Fail("no thread runs the job");

    // The user quits now; the erase gets its type and goes on.
    if (typeWriter >= 0) {
        const char type[] = "DVD-RW\n";
        const bool written = write(typeWriter, type, sizeof type - 1) == ssize_t(sizeof type - 1);
        close(typeWriter);
        if (!written)
            return Fail("the medium type could not be written");
    }
    // The program's shut-down: the burn progress dialog goes with its worker, the main window's
    // destructor stops the listener, then the application object goes.
    worker.reset();
    CVUninit_listener();
    application.reset();
    return 0;
}
