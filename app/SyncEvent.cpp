#include "SyncEvent.h"

#include <time.h>
#include <unistd.h>

namespace
{

// Microseconds of a monotonic clock: fine enough that a time-out never ends early by a partial
// millisecond, and 64 bits never wrap.
uint64_t MonotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

const useconds_t kPollInterval = 10000; // 10 ms between two looks at the flag

} // namespace

CSingleLock::CSingleLock(pthread_mutex_t *mutex) : m_pMutex(mutex)
{
    pthread_mutex_lock(m_pMutex);
}

CSingleLock::~CSingleLock()
{
    pthread_mutex_unlock(m_pMutex);
}

SyncEvent::SyncEvent(unsigned manualReset, unsigned initialState)
    : m_bSignaled(initialState ? 1u : 0u), m_bManualReset(manualReset)
{
    pthread_mutex_init(&m_mutex, nullptr);
}

void SyncEvent::SetEvent()
{
    CSingleLock lock(&m_mutex);
    m_bSignaled.store(1);
}

void SyncEvent::ResetEvent()
{
    CSingleLock lock(&m_mutex);
    m_bSignaled.store(0);
}

int SyncEvent::Wait(unsigned ms)
{
    // An auto-reset event is taken and cleared in one step under the mutex, so that of two
    // waiters only one consumes a single set.
    auto taken = [this]() {
        if (m_bSignaled.load() != 1)
            return false;
        if (m_bManualReset)
            return true;
        CSingleLock lock(&m_mutex);
        return m_bSignaled.exchange(0) == 1;
    };

    if (taken())
        return 0;
    if (ms == 0)
        return -1;
    const uint64_t start = MonotonicUs();
    const uint64_t timeout = static_cast<uint64_t>(ms) * 1000u;
    for (;;) {
        if (taken())
            return 0;
        if (MonotonicUs() - start >= timeout)
            return -1;
        usleep(kPollInterval);
    }
}

SyncEvent *SyncCreateEvent(void *, unsigned manualReset, unsigned initialState, const wchar_t *)
{
    return new SyncEvent(manualReset, initialState);
}

void SyncCloseEvent(SyncEvent *event)
{
    if (!event)
        return;
    pthread_mutex_destroy(&event->m_mutex);
    delete event;
}
