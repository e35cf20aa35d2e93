#include "BurnThread.h"

#include "Corvane.h"
#include "FileSysFunctions.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

bool BurnThread::HoldsVideoTs(const std::string &folder)
{
    std::string videoTs;
    if (FindEntryInAnyCase(folder.c_str(), "VIDEO_TS", S_IFDIR, &videoTs) != 1)
        return false;
    const std::string path = folder + "/" + videoTs;
    return FindEntryInAnyCase(path.c_str(), "VIDEO_TS.IFO", S_IFREG, nullptr) == 1;
}

namespace
{

// The owner of the workers that were given up: its thread deletes them in turn, each deletion
// waiting for the worker's thread to end. Made with the first worker given up, and so destroyed
// at exit before what was made earlier (Corvane's burner object among it); its destructor waits
// for every worker left.
class GivenUpWorkers
{
  public:
    ~GivenUpWorkers()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_ending = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    void Take(std::unique_ptr<BurnThread> worker)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_thread.joinable()) {
                try {
                    m_thread = std::thread(&GivenUpWorkers::Run, this);
                } catch (const std::system_error &) {
                }
            }
            if (m_thread.joinable()) {
                m_workers.push_back(std::move(worker));
                ++m_running;
            }
        }
        m_wake.notify_one();
        // Without a thread of its own the owner ends the worker where it is given.
        worker.reset();
    }

    int Running()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_running;
    }

  private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_ending || !m_workers.empty(); });
            if (m_workers.empty())
                return;
            std::unique_ptr<BurnThread> worker = std::move(m_workers.front());
            m_workers.pop_front();
            lock.unlock();
            worker.reset(); // waits for the worker's thread
            lock.lock();
            --m_running;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<BurnThread>> m_workers;
    int m_running = 0; // given and not yet deleted
    bool m_ending = false;
    std::thread m_thread;
};

GivenUpWorkers &Owner()
{
    static GivenUpWorkers owner;
    return owner;
}

} // namespace

BurnThread::BurnThread() : m_bFinished(0), m_nDeviceIndex(0), m_stBurnParam{0, 1, 1} {}

BurnThread::~BurnThread()
{
    Abort();
    Wait(0xFFFFFFFFu);
}

int BurnThread::BurnFolderEx(int deviceIndex, const char *volumeName, const char *folderPath,
                             const DR_BurnParam *param)
{
    m_nDeviceIndex = deviceIndex;
    m_strVolumeName = volumeName ? volumeName : "";
    m_strFolderPath = folderPath ? folderPath : "";
    if (param)
        m_stBurnParam = *param;
    Start();
    return 0;
}

int BurnThread::GetBurnStatus(DR_BurnStatus *out)
{
    return CVGetBurnStatus(nullptr, out);
}

int BurnThread::AbortBurn()
{
    return CVAbortBurn(nullptr);
}

void BurnThread::Destroy_fake()
{
    CVUninit_burner();
}

void BurnThread::StopBurn()
{
    CVAbortBurn(nullptr);
    while (!m_bFinished.load())
        sleep(1);
}

void BurnThread::HandOver(std::unique_ptr<BurnThread> worker)
{
    if (!worker)
        return;
    // Told here, so that a worker that is done ends its thread at once, while the owner may still
    // be deleting another.
    worker->Abort();
    Owner().Take(std::move(worker));
}

int BurnThread::HandedOverRunning()
{
    return Owner().Running();
}

void BurnThread::RequestAbort()
{
    // The flag comes first: a worker that has just recorded its burn either sees it and aborts,
    // or has recorded the burn before this CVAbortBurn looks for it.
    m_bAbortAsked = 1;
    CVAbortBurn(nullptr);
}

bool BurnThread::StartFailed() const
{
    // A worker whose thread could not be created never starts its burn either.
    return (m_bStartEnded.load() && m_nStartResult.load() != 0) ||
           m_nState.load() == THREAD_STATE_IDLE;
}

bool BurnThread::BurnEnded() const
{
    const int32_t state = m_nState.load();
    if (state != THREAD_STATE_RUNNING && state != THREAD_STATE_PAUSED)
        return true; // no thread runs: it never started, or its body has returned
    if (!m_bStartEnded.load())
        return false; // the start still lays the folder out; its burn may yet appear
    if (m_nStartResult.load() != 0 || m_bFinished.load())
        return true;
    DR_BurnStatus status = {};
    return GetBurnStatus(&status) < 0 || status.eState == BURN_STATE_DONE ||
           status.eState == BURN_STATE_FAILED;
}

int BurnThread::StartBurn()
{
    if (m_bAbortAsked.load()) {
        printf("BurnThread: given up before the burn started");
        return kNotStarted;
    }
    if (!HoldsVideoTs(m_strFolderPath)) {
        printf("BurnThread: %s holds no VIDEO_TS/VIDEO_TS.IFO", m_strFolderPath.c_str());
        return kNotStarted;
    }
    const int r = CVBurnFolderEx(m_nDeviceIndex, nullptr, m_strVolumeName.c_str(),
                                 m_strFolderPath.c_str(), &m_stBurnParam);
    printf("CVBurnFolderEx ret = %d", r);
    // An abort asked while the start ran found no burn (CVAbortBurn answered -1): it reaches the
    // burn now that it exists.
    if (r == 0 && m_bAbortAsked.load())
        CVAbortBurn(nullptr);
    return r;
}

void BurnThread::Idle(unsigned ms)
{
    // The exit event is looked at all along, so a worker told to exit ends at once.
    if (m_hExitEvent)
        m_hExitEvent->Wait(ms);
}

void BurnThread::PollBurnStatus(DR_BurnStatus *status)
{
    while (!ExitAsked()) {
        CVGetBurnStatus(nullptr, status); // a failing call leaves the record as it was
        if (status->eState == BURN_STATE_DONE || status->eState == BURN_STATE_FAILED)
            return;
        Idle(kStatusPollMs);
    }
}

int BurnThread::svc()
{
    CVInit_burner();
    const int r = StartBurn();
    fflush(stdout);

    m_bFinished = 0;
    m_nStartResult = r;
    m_bStartEnded = 1;
    DR_BurnStatus status = {};
    // A burn that did not start has no status to poll: the job ends as a failed burn does.
    bool polled = r != 0;
    if (polled)
        m_bFinished = 1;
    while (!ExitAsked()) {
        if (!polled) {
            polled = true;
            PollBurnStatus(&status);
            m_bFinished = 1;
        }
        Idle(kStatusPollMs);
    }
    return 0;
}
