// Windows-shaped event objects over POSIX: a manual- or auto-reset event with set, reset and a
// timed wait that polls every 10 ms, and the scoped lock that guards each change of its flag.
//
// SyncCreateEvent hands out an event that the caller owns and frees with SyncCloseEvent.
#ifndef DUPLICATOR_SYNCEVENT_H
#define DUPLICATOR_SYNCEVENT_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

// Locks a mutex for the lifetime of the object; used on the stack only.
class CSingleLock
{
  public:
    explicit CSingleLock(pthread_mutex_t *mutex);
    virtual ~CSingleLock();

    CSingleLock(const CSingleLock &) = delete;
    CSingleLock &operator=(const CSingleLock &) = delete;

  private:
    pthread_mutex_t *m_pMutex;
};

class SyncEvent
{
  public:
    SyncEvent(unsigned manualReset, unsigned initialState);

    void SetEvent();
    void ResetEvent();
    // 0 once the event is signalled, -1 when ms milliseconds pass first; 0 ms only tests.
    int Wait(unsigned ms);

    pthread_mutex_t m_mutex;
    // Written under m_mutex, read by waiters on other threads without it.
    std::atomic<uint32_t> m_bSignaled;
    uint32_t m_bManualReset;
};

// A new event; attributes and name are accepted for the Windows shape and ignored.
SyncEvent *SyncCreateEvent(void *attributes, unsigned manualReset, unsigned initialState,
                           const wchar_t *name);
// Destroys the event's mutex and frees it; NULL does nothing.
void SyncCloseEvent(SyncEvent *event);

#endif
