/*
 * Defines pread, copy_file_range, pwrite and sync_file_range so that each forwards to the next
 * definition the dynamic linker finds, wrapped in watch. Once WatchCopy has run, calls from other
 * threads count as under way while they run and record when they ended. Reads through pread and
 * copy_file_range are also stretched to the set rate. LastActivity reads those two counters.
 * WatchCopy stores the rate and the watcher thread before it raises g_watching, so a call that
 * sees the flag set also sees them.
 */
#include "CopyActivity.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace copybench
{

namespace
{

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_watching{false};
double g_rate = 0;
std::thread::id g_watcher;
std::atomic<int> g_underWay{0};
std::atomic<Clock::rep> g_lastEnd{0};

template <typename F> F next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool watched()
{
    return g_watching.load() && std::this_thread::get_id() != g_watcher;
}

// Runs call as one watched call; a read of bytes it returns is paced to the rate.
template <typename Call> ssize_t watch(bool read, Call call)
{
    if (!watched())
        return call();
    ++g_underWay;
    const auto start = Clock::now();
    const ssize_t n = call();
    // Sleeps until start plus n / rate seconds, so the read's own time counts toward it: 1,385,000
    // bytes at a rate of 1,385,000 bytes a second end one second after start.
    if (read && n > 0 && g_rate > 0)
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(static_cast<double>(n) / g_rate)));
    g_lastEnd.store(Clock::now().time_since_epoch().count());
    --g_underWay;
    return n;
}

} // namespace

void WatchCopy(double bytesPerSecond)
{
    g_rate = bytesPerSecond;
    g_watcher = std::this_thread::get_id();
    g_lastEnd.store(Clock::now().time_since_epoch().count());
    g_watching.store(true);
}

Clock::time_point LastActivity()
{
    // While any watched call runs, the copy counts as active now rather than at the last end.
    if (g_underWay.load() > 0)
        return Clock::now();
    return Clock::time_point(Clock::duration(g_lastEnd.load()));
}

} // namespace copybench

// The engine's calls, as the dynamic linker binds them: these definitions come before the C
// library's. Each passes the call on to the C library's own.
extern "C" {

ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    // Looked up once, on the first call; the static keeps the address for later calls.
    static const auto real = copybench::next<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    return copybench::watch(true, [&] { return real(fd, buffer, count, offset); });
}

ssize_t copy_file_range(int in, off64_t *inOffset, int out, off64_t *outOffset, size_t count,
                        unsigned int flags)
{
    static const auto real =
        copybench::next<ssize_t (*)(int, off64_t *, int, off64_t *, size_t, unsigned int)>(
            "copy_file_range");
    return copybench::watch(true, [&] { return real(in, inOffset, out, outOffset, count, flags); });
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    static const auto real =
        copybench::next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    return copybench::watch(false, [&] { return real(fd, buffer, count, offset); });
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags)
{
    static const auto real =
        copybench::next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    return static_cast<int>(
        copybench::watch(false, [&] { return real(fd, offset, count, flags); }));
}
}
