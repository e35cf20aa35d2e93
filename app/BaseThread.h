// A worker thread in the shape of the Windows thread calls: derived classes replace svc, the body,
// which ends when the exit event is signalled (Abort); the done event is signalled once the body
// has returned. Each step is written as a line to standard output.
//
// Start, Abort, Wait and the destructor are called from the owning thread, never from the worker.
// The destructor stops and joins the thread; a derived class whose body reads its own fields
// should stop the thread in its own destructor, before those fields go.
#ifndef DUPLICATOR_BASETHREAD_H
#define DUPLICATOR_BASETHREAD_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "SyncEvent.h"

enum {
    THREAD_STATE_IDLE = 0,    // never started, or reset by the destructor
    THREAD_STATE_RUNNING = 1, // started, the body has not returned yet
    THREAD_STATE_PAUSED = 2,  // bodies sleep BaseThread::kPausedPassMicros per pass while in it
    THREAD_STATE_EXITED = 3   // the body has returned
};

typedef void *(*ThreadStartRoutine)(void *);

// Starts a joinable thread running start(argument) and returns its handle, which the caller
// joins and frees with delete; NULL when the thread cannot be created. security, stackSize and
// initFlag are ignored and threadId is not written.
pthread_t *_beginthreadex(void *security, unsigned stackSize, ThreadStartRoutine start,
                          void *argument, unsigned initFlag, unsigned *threadId);

class BaseThread
{
  public:
    BaseThread();
    ~BaseThread();

    BaseThread(const BaseThread &) = delete;
    BaseThread &operator=(const BaseThread &) = delete;

    // 1 when a thread was started; 0 when one is active already or none could be created.
    int Start();
    // The start routine: runs the body of the BaseThread passed as self and marks its end.
    static void *thread_func(void *self);
    // The body; the default one returns as soon as the exit event is signalled.
    virtual int svc();
    // 1 when an active thread was asked to end, else 0.
    int Abort();
    // Waits up to ms for the body's end, then joins the thread whatever the wait gave.
    // 0, or -1 when the done event did not come in time.
    int Wait(unsigned ms);

    pthread_t *m_hThread;
    SyncEvent *m_hExitEvent;
    SyncEvent *m_hDoneEvent;
    // The pause nesting count: Start clears it and Abort counts it down, but nothing raises it, so
    // no thread of the program is ever paused. It stays with the paused state 2 and the bodies'
    // paused sleep as the room the layer keeps for a pause.
    int32_t m_nSuspendCount;
    // Written by the owner and by the worker; read by bodies while they run.
    std::atomic<int32_t> m_nState;

    // A body's sleep per pass while the thread is paused: 10 ms.
    static constexpr unsigned kPausedPassMicros = 10000;

  protected:
    // For bodies, between two passes: sleeps while the thread is paused, then true when the body
    // is to end (the exit event is missing or signalled).
    bool ExitAsked();

  private:
    bool IsActive() const;
    void JoinThread();
};

#endif
