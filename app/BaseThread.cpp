#include "BaseThread.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <new>

#include <unistd.h>

namespace
{

// One diagnostic line on standard output, flushed so that it survives a hang or a crash.
void LogLine(const char *format, ...) __attribute__((format(printf, 1, 2)));

void LogLine(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

uintptr_t AddressOf(const void *object)
{
    return reinterpret_cast<uintptr_t>(object);
}

} // namespace

pthread_t *_beginthreadex(void *, unsigned, ThreadStartRoutine start, void *argument, unsigned,
                          unsigned *)
{
    auto *handle = new (std::nothrow) pthread_t;
    if (!handle)
        return nullptr;
    if (pthread_create(handle, nullptr, start, argument) != 0) {
        delete handle;
        return nullptr;
    }
    return handle;
}

BaseThread::BaseThread()
    : m_hThread(nullptr), m_hExitEvent(nullptr), m_hDoneEvent(nullptr), m_nSuspendCount(0),
      m_nState(THREAD_STATE_IDLE)
{
    LogLine("BaseThread::BaseThread() [0x%" PRIxPTR "]...\r\n", AddressOf(this));
    m_hExitEvent = SyncCreateEvent(nullptr, 1, 1, nullptr);
    m_hDoneEvent = SyncCreateEvent(nullptr, 1, 1, nullptr);
}

BaseThread::~BaseThread()
{
    Abort();
    Wait(0xFFFFFFFFu);
    // A thread that had ended before Wait looked is joined here.
    JoinThread();
    m_nSuspendCount = 0;
    m_nState = THREAD_STATE_IDLE;
    LogLine("BaseThread::~BaseThread() [0x%" PRIxPTR "]\r\n", AddressOf(this));
    SyncCloseEvent(m_hExitEvent);
    SyncCloseEvent(m_hDoneEvent);
    m_hExitEvent = nullptr;
    m_hDoneEvent = nullptr;
}

bool BaseThread::IsActive() const
{
    const int32_t state = m_nState.load();
    return state == THREAD_STATE_RUNNING || state == THREAD_STATE_PAUSED;
}

void BaseThread::JoinThread()
{
    if (!m_hThread)
        return;
    pthread_join(*m_hThread, nullptr);
    delete m_hThread;
    m_hThread = nullptr;
}

int BaseThread::Start()
{
    if (IsActive()) {
        LogLine("BaseThread::Start Failed:IsActive.\r\n");
        return 0;
    }
    // The previous run has ended but nobody waited for it: join it before its handle is reused.
    JoinThread();
    if (m_hExitEvent)
        m_hExitEvent->ResetEvent();
    if (m_hDoneEvent)
        m_hDoneEvent->ResetEvent();
    LogLine("BaseThread::Start() [0x%" PRIxPTR "]...\r\n", AddressOf(this));

    // Running is stored before the thread exists, so a body that returns at once leaves
    // THREAD_STATE_EXITED in place rather than having it overwritten here.
    const int32_t previous = m_nState.exchange(THREAD_STATE_RUNNING);
    unsigned id = 0;
    m_hThread = _beginthreadex(nullptr, 0, thread_func, this, 0, &id);
    if (!m_hThread) {
        m_nState = previous;
        if (m_hExitEvent)
            m_hExitEvent->SetEvent();
        if (m_hDoneEvent)
            m_hDoneEvent->SetEvent();
        LogLine("BaseThread::Start() Failed.\r\n");
        return 0;
    }
    m_nSuspendCount = 0;
    return 1;
}

void *BaseThread::thread_func(void *self)
{
    auto *thread = static_cast<BaseThread *>(self);
    if (!thread)
        return nullptr;
    thread->svc();
    if (thread->m_hDoneEvent)
        thread->m_hDoneEvent->SetEvent();
    thread->m_nState = THREAD_STATE_EXITED;
    LogLine("BaseThread::thread_func() exit.\r\n");
    return nullptr;
}

bool BaseThread::ExitAsked()
{
    while (m_nState.load() == THREAD_STATE_PAUSED)
        usleep(kPausedPassMicros);
    return !m_hExitEvent || m_hExitEvent->Wait(0) == 0;
}

int BaseThread::svc()
{
    while (!ExitAsked()) {
    }
    return 0;
}

int BaseThread::Abort()
{
    if (!IsActive())
        return 0;
    LogLine("BaseThread::Abort() SyncSetEvent ...\r\n");
    if (m_hExitEvent)
        m_hExitEvent->SetEvent();
    while (m_nSuspendCount > 0 && IsActive()) {
        if (--m_nSuspendCount == 0) {
            // Leaves the pause only; a body that has just ended keeps THREAD_STATE_EXITED.
            int32_t paused = THREAD_STATE_PAUSED;
            m_nState.compare_exchange_strong(paused, THREAD_STATE_RUNNING);
        }
    }
    return 1;
}

int BaseThread::Wait(unsigned ms)
{
    if (!IsActive()) {
        LogLine("BaseThread::Wait() OK no active\r\n");
        return 0;
    }
    LogLine("BaseThread::Wait() ...\r\n");
    const int result = m_hDoneEvent ? m_hDoneEvent->Wait(ms) : 0;
    JoinThread();
    LogLine("BaseThread::Wait() OK\r\n");
    return result;
}
