// The engine instance behind a Melquist handle: one copy thread at a time, its pause and cancel
// state, the target window and the channel that carries the copy's messages to the GUI thread.
#ifndef MELQUIST_ENGINE_H
#define MELQUIST_ENGINE_H

#include "CopyJob.h"
#include "Melquist.h"
#include "MessageEvent.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace melquist
{

class Engine
{
  public:
    Engine();
    ~Engine(); // cancels a running copy
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    void SetWindow(WindowRef window) { m_window.store(window); }
    int32_t CopyTo(const char *destination, const char *source);
    void Pause();
    void Resume();
    void Cancel();
    // Why the last copy ended (MQGetFailure).
    MQ_Failure Failure();

  private:
    class Job;
    void stopWorker(); // cancels and joins the copy thread, if any
    void post(uint32_t msg, int32_t value);
    void endPauseWait(); // under m_lock
    void setFailure(const MQ_Failure &failure);

    std::mutex m_lock; // guards m_paused's waiters, m_pauseWaiting, m_worker and m_failure
    std::condition_variable m_wake;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_paused{false};
    bool m_pauseWaiting = false; // the copy thread waits in a pause
    std::atomic<WindowRef> m_window{nullptr};
    std::thread m_worker;
    MEChannelRef m_channel;
    MQ_Failure m_failure{};
};

} // namespace melquist

#endif
