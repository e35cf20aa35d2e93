#include "Engine.h"

#include "CopyGate.h"
#include "Melquist.h"

#include <cstring>
#include <system_error>

namespace melquist
{

namespace
{

// At most about ten progress messages a second.
constexpr std::chrono::milliseconds kProgressInterval(100);

} // namespace

// The copy thread's view of its engine: pause and cancel between blocks, progress throttled to
// whole, rising percentages.
class Engine::Job : public CopyControl
{
  public:
    explicit Job(Engine &engine) : m_engine(engine) {}

    ~Job() { gate::Ended(); }

    bool Checkpoint() override
    {
        // Only a test sets a hold; without one this returns at once.
        gate::Pass(m_done, m_engine.m_cancel);
        if (m_engine.m_cancel.load())
            return false;
        if (!m_engine.m_paused.load())
            return true;
        std::unique_lock<std::mutex> g(m_engine.m_lock);
        if (m_engine.m_cancel.load() || !m_engine.m_paused.load())
            return !m_engine.m_cancel.load();
        m_engine.m_pauseWaiting = true;
        gate::Pausing(true);
        m_engine.m_wake.wait(
            g, [this] { return m_engine.m_cancel.load() || !m_engine.m_paused.load(); });
        m_engine.endPauseWait();
        return !m_engine.m_cancel.load();
    }

    void Progress(uint64_t done, uint64_t total) override
    {
        m_done = done;
        // 100 is kept for the end: it is sent once every file is complete.
        const int32_t percent =
            total == 0 ? 0 : static_cast<int32_t>(std::min<uint64_t>(99, done * 100 / total));
        const auto now = std::chrono::steady_clock::now();
        if (m_sent >= 0 && (percent <= m_sent || now - m_sentAt < kProgressInterval))
            return;
        m_sent = percent;
        m_sentAt = now;
        m_engine.post(MSG_COPY_PROGRESS, percent);
    }

    bool End(int32_t result, const MQ_Failure &why) override
    {
        // A paused copy reports nothing, not even its end; a cancelled one never does. The end is
        // told under the lock that the cancel sets its flag under, so a copy either reports its
        // end or, cancelled first, is removed: never reported done and removed, nor neither.
        if (result != kCopyCancelled && Checkpoint()) {
            std::lock_guard<std::mutex> g(m_engine.m_lock);
            if (!m_engine.m_cancel.load()) {
                m_engine.m_failure = why;
                if (result == MQ_COPY_DONE)
                    m_engine.post(MSG_COPY_PROGRESS, 100);
                m_engine.post(MSG_COPY_FINISHED, result);
                return true;
            }
        }
        if (result == kCopyCancelled)
            m_engine.setFailure(why);
        return false;
    }

  private:
    Engine &m_engine;
    uint64_t m_done = 0;
    int32_t m_sent = -1;
    std::chrono::steady_clock::time_point m_sentAt;
};

Engine::Engine() : m_channel(MECreateChannel()) {}

Engine::~Engine()
{
    Cancel();
    MEReleaseChannel(m_channel);
}

void Engine::post(uint32_t msg, int32_t value)
{
    MEChannelPost(m_channel, m_window.load(), msg, kDRParamWPAM, value);
}

int32_t Engine::CopyTo(const char *destination, const char *source)
{
    // Jobs follow one another; one still running has lost its caller and gives way.
    stopWorker();
    m_cancel.store(false);
    m_paused.store(false);

    MQ_Failure other{};
    other.nReason = MQ_WHY_OTHER;
    other.bRemoved = 1;
    setFailure(MQ_Failure{});
    if (!destination || !source || std::strlen(destination) > MQ_MAX_PATH ||
        std::strlen(source) > MQ_MAX_PATH) {
        setFailure(other);
        post(MSG_COPY_FINISHED, MQ_ERR_PARAM);
        return MQ_OK;
    }
    std::string to(destination), from(source);
    try {
        std::lock_guard<std::mutex> g(m_lock);
        // Counted before the thread runs, so that a test's gate never sees a copy not yet begun
        // as none; the job counts itself out as it ends.
        gate::Started();
        m_worker = std::thread([this, to, from] {
            Job job(*this);
            RunCopy(to, from, job); // reports its end through Job::End
        });
    } catch (const std::system_error &) {
        gate::Ended();
        setFailure(other);
        post(MSG_COPY_FINISHED, MQ_ERR_RESOURCES);
    }
    return MQ_OK;
}

void Engine::Pause()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_paused.store(true);
}

void Engine::Resume()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_paused.store(false);
        endPauseWait();
    }
    m_wake.notify_all();
}

void Engine::endPauseWait()
{
    // Whoever ends the wait first says so, so that the gate never reports a resumed copy as still
    // paused.
    if (m_pauseWaiting) {
        m_pauseWaiting = false;
        gate::Pausing(false);
    }
}

void Engine::stopWorker()
{
    std::thread worker;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_cancel.store(true);
        worker = std::move(m_worker);
    }
    m_wake.notify_all();
    gate::Wake();
    if (worker.joinable())
        worker.join();
}

void Engine::setFailure(const MQ_Failure &failure)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_failure = failure;
}

MQ_Failure Engine::Failure()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_failure;
}

void Engine::Cancel()
{
    stopWorker();
    // The thread is gone, so nothing more is posted; drop what is still on its way.
    MEChannelCancel(m_channel);
}

} // namespace melquist
