#include "BaseThread.h"
#include "PollSteps.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const char kWaitNoActive[] = "BaseThread::Wait() OK no active\r";
const char kWaitBegin[] = "BaseThread::Wait() ...\r";
const char kWaitOk[] = "BaseThread::Wait() OK\r";
const char kAbort[] = "BaseThread::Abort() SyncSetEvent ...\r";
const char kExit[] = "BaseThread::thread_func() exit.\r";
const char kStartActive[] = "BaseThread::Start Failed:IsActive.\r";
const char kStartFailed[] = "BaseThread::Start() Failed.\r";

// Threads are named by address; a test keeps the number, the object may be gone by then.
uintptr_t Address(const BaseThread &thread)
{
    return reinterpret_cast<uintptr_t>(&thread);
}

std::string WithAddress(const char *format, uintptr_t address)
{
    char line[128];
    std::snprintf(line, sizeof line, format, address);
    return line;
}
std::string CtorLine(uintptr_t a)
{
    return WithAddress("BaseThread::BaseThread() [0x%" PRIxPTR "]...\r", a);
}
std::string StartLine(uintptr_t a)
{
    return WithAddress("BaseThread::Start() [0x%" PRIxPTR "]...\r", a);
}
std::string DtorLine(uintptr_t a)
{
    return WithAddress("BaseThread::~BaseThread() [0x%" PRIxPTR "]\r", a);
}

// The captured output split at "\n"; every line of the thread layer ends in "\r\n".
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

long Count(const std::vector<std::string> &lines, const std::string &line)
{
    return std::count(lines.begin(), lines.end(), line);
}

// Position of the only occurrence of line, or -1.
long IndexOf(const std::vector<std::string> &lines, const std::string &line)
{
    if (Count(lines, line) != 1)
        return -1;
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

using PollSteps::WaitFor;

// True while thread tid of this process is blocked in the join of worker: in the futex wait on
// the worker's thread id, which lies in the worker's own thread record (where a pthread_t points).
// Read from the kernel's view of the thread (/proc/self/task/TID/syscall: the call's number and
// its arguments, the first one the futex's address).
bool IsJoining(pid_t tid, pthread_t worker)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    uintptr_t futex = 0;
    if (!(in >> number >> std::hex >> futex))
        return false;
    const uintptr_t record = static_cast<uintptr_t>(worker);
    return number == SYS_futex && futex >= record && futex - record < 4096;
}

// A body that counts its runs and then, unless told to return at once, runs the default body
// until the exit event comes. It stops its thread itself before its own fields go.
class CountingThread : public BaseThread
{
  public:
    explicit CountingThread(bool returnAtOnce) : m_returnAtOnce(returnAtOnce) {}
    ~CountingThread()
    {
        Abort();
        Wait(0xFFFFFFFFu);
    }
    int svc() override
    {
        ++m_runs;
        return m_returnAtOnce ? 0 : BaseThread::svc();
    }
    const bool m_returnAtOnce;
    std::atomic<int> m_runs{0};
};

// A body that ignores the exit event until it is released.
class StubbornThread : public BaseThread
{
  public:
    ~StubbornThread()
    {
        m_release = true;
        Wait(0xFFFFFFFFu);
    }
    int svc() override
    {
        while (!m_release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_ended = true;
        return 0;
    }
    std::atomic<bool> m_release{false};
    std::atomic<bool> m_ended{false};
};

TEST(BaseThread, NewThreadIsIdleAndAbortAndWaitDoNothing)
{
    CaptureStdout();
    BaseThread thread;
    const std::string constructed = GetCapturedStdout();
    EXPECT_EQ(CtorLine(Address(thread)) + "\n", constructed);

    EXPECT_EQ(THREAD_STATE_IDLE, thread.m_nState.load());
    EXPECT_EQ(nullptr, thread.m_hThread);
    ASSERT_NE(nullptr, thread.m_hExitEvent);
    ASSERT_NE(nullptr, thread.m_hDoneEvent);
    EXPECT_EQ(0, thread.m_hExitEvent->Wait(0));
    EXPECT_EQ(0, thread.m_hDoneEvent->Wait(0));
    EXPECT_NE(0u, thread.m_hExitEvent->m_bManualReset);
    EXPECT_NE(0u, thread.m_hDoneEvent->m_bManualReset);

    CaptureStdout();
    EXPECT_EQ(0, thread.Abort());
    PollSteps::Reset();
    EXPECT_EQ(0, thread.Wait(100));
    EXPECT_TRUE(PollSteps::Taken().empty()) << "Wait on a thread that is not active waited";
    EXPECT_EQ(std::string(kWaitNoActive) + "\n", GetCapturedStdout());
}

TEST(BaseThread, SecondStartOnARunningThreadIsRefused)
{
    CountingThread thread(false);
    ASSERT_EQ(1, thread.Start());
    ASSERT_TRUE(WaitFor([&] { return thread.m_runs.load() == 1; }));
    EXPECT_EQ(THREAD_STATE_RUNNING, thread.m_nState.load());
    EXPECT_EQ(-1, thread.m_hExitEvent->Wait(0)) << "Start clears the exit event";
    EXPECT_EQ(-1, thread.m_hDoneEvent->Wait(0)) << "Start clears the done event";
    pthread_t *const handle = thread.m_hThread;
    ASSERT_NE(nullptr, handle);

    CaptureStdout();
    EXPECT_EQ(0, thread.Start());
    EXPECT_EQ(std::string(kStartActive) + "\n", GetCapturedStdout());
    EXPECT_EQ(handle, thread.m_hThread);

    CaptureStdout();
    EXPECT_EQ(1, thread.Abort());
    EXPECT_EQ(0, thread.Wait(5000));
    const std::vector<std::string> lines = Lines(GetCapturedStdout());
    EXPECT_EQ(THREAD_STATE_EXITED, thread.m_nState.load());
    EXPECT_EQ(0, thread.m_hDoneEvent->Wait(0));
    EXPECT_EQ(1, thread.m_runs.load()) << "the refused Start ran no second body";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(kAbort, lines.front());
    if (Count(lines, kWaitNoActive) == 1) {
        // The body had ended before Wait looked; its thread is joined by the destructor.
        EXPECT_NE(nullptr, thread.m_hThread);
    } else {
        EXPECT_EQ(nullptr, thread.m_hThread);
        EXPECT_LT(IndexOf(lines, kWaitBegin), IndexOf(lines, kWaitOk));
        EXPECT_LT(IndexOf(lines, kExit), IndexOf(lines, kWaitOk))
            << "Wait returned before the body had ended";
        EXPECT_EQ(kWaitOk, lines.back());
    }
}

TEST(BaseThread, BodyThatReturnsAtOnceEndsExitedAndCanRunAgain)
{
    CaptureStdout();
    std::vector<std::string> lines;
    uintptr_t address = 0;
    {
        CountingThread thread(true);
        address = Address(thread);
        // Each round races the body's end against Start's own bookkeeping.
        for (int round = 1; round <= 100; ++round) {
            ASSERT_EQ(1, thread.Start()) << "round " << round;
            ASSERT_TRUE(WaitFor([&] { return thread.m_nState.load() == THREAD_STATE_EXITED; }))
                << "round " << round << ": state " << thread.m_nState.load();
            ASSERT_EQ(0, thread.m_hDoneEvent->Wait(0));
            ASSERT_EQ(round, thread.m_runs.load());
        }
        EXPECT_NE(nullptr, thread.m_hThread) << "the last run has not been joined yet";
    }
    lines = Lines(GetCapturedStdout());
    EXPECT_EQ(100, Count(lines, StartLine(address)));
    EXPECT_EQ(100, Count(lines, kExit));
    EXPECT_EQ(0, Count(lines, kAbort)) << "nothing was active to abort";
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(kWaitNoActive, lines[lines.size() - 2]);
    EXPECT_EQ(DtorLine(address), lines.back());
}

TEST(BaseThread, DestroyingARunningThreadStopsAndJoinsIt)
{
    CaptureStdout();
    uintptr_t address = 0;
    {
        BaseThread thread;
        address = Address(thread);
        ASSERT_EQ(1, thread.Start());
    }
    const std::vector<std::string> lines = Lines(GetCapturedStdout());
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(CtorLine(address), lines[0]);
    EXPECT_EQ(StartLine(address), lines[1]);
    EXPECT_EQ(DtorLine(address), lines.back());
    const long abort = IndexOf(lines, kAbort);
    const long exit = IndexOf(lines, kExit);
    ASSERT_GE(abort, 0);
    ASSERT_GT(exit, abort) << "the body ended only when asked to";
    if (Count(lines, kWaitNoActive) == 1) {
        EXPECT_EQ(0, Count(lines, kWaitBegin));
        EXPECT_EQ(0, Count(lines, kWaitOk));
        EXPECT_GT(IndexOf(lines, kWaitNoActive), abort);
    } else {
        const long begin = IndexOf(lines, kWaitBegin);
        const long ok = IndexOf(lines, kWaitOk);
        EXPECT_GT(begin, abort);
        EXPECT_GT(ok, begin);
        EXPECT_GT(ok, exit) << "Wait returned before the body had ended";
        EXPECT_EQ(7u, lines.size());
    }
}

TEST(BaseThread, DestroyingAnEndedThreadJoinsItThere)
{
    CaptureStdout();
    uintptr_t address = 0;
    {
        CountingThread thread(true);
        address = Address(thread);
        ASSERT_EQ(1, thread.Start());
        ASSERT_TRUE(WaitFor([&] { return thread.m_nState.load() == THREAD_STATE_EXITED; }));
        EXPECT_NE(nullptr, thread.m_hThread);
        // CountingThread's own destructor calls Abort and Wait as the base one does.
    }
    const std::vector<std::string> lines = Lines(GetCapturedStdout());
    const std::vector<std::string> expected = {
        CtorLine(address), StartLine(address), kExit,
        kWaitNoActive,     kWaitNoActive,      DtorLine(address)};
    EXPECT_EQ(expected, lines);
}

TEST(BaseThread, WaitThatTimesOutStillReturnsOnlyAfterTheBodyEnded)
{
    const pid_t owner = gettid();
    std::ifstream view("/proc/self/task/" + std::to_string(owner) + "/syscall");
    ASSERT_TRUE(view.good()) << "the test needs the kernel's view of its threads' calls";

    StubbornThread thread;
    ASSERT_EQ(1, thread.Start());
    const pthread_t worker = *thread.m_hThread;
    std::atomic<bool> returned{false};
    std::thread releaser([&] {
        // The body ends only once the owner's wait for it has run out and the owner is in the
        // join, so the wait cannot see the end in time however the threads are scheduled (or
        // once Wait has returned without joining).
        WaitFor([&] { return IsJoining(owner, worker) || returned.load(); });
        thread.m_release = true;
    });
    const int result = thread.Wait(20);
    const bool ended = thread.m_ended.load();
    const bool joined = thread.m_hThread == nullptr;
    returned = true;
    releaser.join();
    EXPECT_EQ(-1, result);
    EXPECT_TRUE(ended) << "Wait returned before the body had ended";
    EXPECT_TRUE(joined);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DUPLICATOR_SANITIZED 1
#endif

#ifndef DUPLICATOR_SANITIZED
// Runs in a fresh process: caps the address space so that no thread stack fits, then starts.
// The result is a count of failed checks, each described on standard error.
int StartWithoutRoomForAThread()
{
    int failures = 0;
    auto check = [&failures](bool ok, const char *what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };

    CaptureStdout();
    BaseThread thread;
    pthread_attr_t attr;
    size_t stackSize = 0;
    pthread_getattr_default_np(&attr);
    pthread_attr_getstacksize(&attr, &stackSize);
    pthread_attr_destroy(&attr);

    long vmKiB = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            vmKiB = std::strtol(line.c_str() + 7, nullptr, 10);
    check(vmKiB > 0, "VmSize read");

    rlimit saved{};
    getrlimit(RLIMIT_AS, &saved);
    rlimit capped = saved;
    capped.rlim_cur = static_cast<rlim_t>(vmKiB) * 1024 + stackSize / 2;
    check(setrlimit(RLIMIT_AS, &capped) == 0, "address space capped");

    unsigned id = 0;
    check(_beginthreadex(nullptr, 0, BaseThread::thread_func, nullptr, 0, &id) == nullptr,
          "_beginthreadex gives NULL");
    check(thread.Start() == 0, "Start gives 0");
    setrlimit(RLIMIT_AS, &saved);

    const std::vector<std::string> lines = Lines(GetCapturedStdout());
    check(thread.m_hThread == nullptr, "no handle kept");
    check(thread.m_nState.load() == THREAD_STATE_IDLE, "state unchanged");
    check(thread.m_hExitEvent->Wait(0) == 0, "exit event signalled again");
    check(thread.m_hDoneEvent->Wait(0) == 0, "done event signalled again");
    const std::vector<std::string> expected = {CtorLine(Address(thread)),
                                               StartLine(Address(thread)), kStartFailed};
    check(lines == expected, "log lines");

    // With room again the same object starts.
    check(thread.Start() == 1, "Start works again");
    thread.Abort();
    check(thread.Wait(5000) == 0, "the second run ends");
    return failures;
}
#endif

TEST(BaseThreadDeathTest, FailedThreadCreationLeavesTheObjectUsable)
{
#ifdef DUPLICATOR_SANITIZED
    GTEST_SKIP() << "the sanitizer runtimes need address space of their own";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(StartWithoutRoomForAThread()), testing::ExitedWithCode(0), "");
#endif
}

} // namespace
