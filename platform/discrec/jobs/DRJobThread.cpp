#include "DRJobThread.h"

#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace
{

struct Entry {
    std::thread thread;
    DRJobThread::Abort abort; // set while the work runs
    bool released = false;    // its DRJobThread went on this very thread: the owner joins it
};

// Every job thread that has not been joined yet. Made when the first job starts, so at exit it is
// destroyed, and every job ended, before the statics made earlier: the table of busy marks (see
// start()), and what the program had set up before its first burn or erase.
class Owner
{
  public:
    ~Owner();

    std::mutex lock;
    std::map<unsigned long long, Entry> entries;
    unsigned long long nextId = 1;
    bool ending = false; // no job starts any more

    // The threads whose DRJobThread has gone on the thread itself, taken out to be joined.
    std::vector<std::thread> takeReleased();
};

// Set once the owner has joined every thread at exit; constant-initialised, so a job let go
// after that still reads it.
std::atomic<bool> g_ownerGone{false};

Owner &owner()
{
    static Owner instance;
    return instance;
}

std::vector<std::thread> Owner::takeReleased()
{
    std::vector<std::thread> threads;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.released) {
            threads.push_back(std::move(it->second.thread));
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    return threads;
}

Owner::~Owner()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> g(lock);
        ending = true;
        // Under the lock: a job's abort is called only while its work runs, and so while the
        // job, which its done holds, still exists.
        for (auto &entry : entries)
            if (entry.second.abort)
                entry.second.abort();
        for (auto &entry : entries)
            threads.push_back(std::move(entry.second.thread));
        entries.clear();
    }
    for (std::thread &thread : threads)
        thread.join();
    g_ownerGone = true;
}

void runJob(unsigned long long id, DRDeviceRef device, DRJobThread::Work work,
            DRJobThread::Done done)
{
    QString error;
    const bool ok = work(&error);
    DRDevice::setBusy(*device, false);
    done(ok, error);
    {
        Owner &o = owner();
        std::lock_guard<std::mutex> g(o.lock);
        auto it = o.entries.find(id);
        if (it != o.entries.end())
            it->second.abort = nullptr; // nothing left to stop
    }
    // What the job's closures hold goes here, on this thread: a job that nobody else holds ends
    // now, and its DRJobThread leaves this thread to the owner.
    work = nullptr;
    done = nullptr;
    device.reset();
}

} // namespace

bool DRJobThread::start(const char *job, const DRDeviceRef &device, Work work, Done done,
                        Abort abort)
{
    if (m_id != 0)
        return false;
    // Marked before the owner is first used: the table of busy marks is made before the owner,
    // so at exit it is still there while the owner's last jobs end.
    DRDevice::setBusy(*device, true);
    Owner &o = owner();
    std::vector<std::thread> released;
    {
        std::lock_guard<std::mutex> g(o.lock);
        released = o.takeReleased();
        if (!o.ending) {
            const unsigned long long id = o.nextId++;
            Entry &entry = o.entries[id];
            entry.abort = std::move(abort);
            try {
                // Copies of the closures: the originals are still there for a refusal.
                entry.thread = std::thread(runJob, id, device, work, done);
                m_id = id;
            } catch (const std::system_error &) {
                o.entries.erase(id);
            }
        }
    }
    for (std::thread &thread : released)
        thread.join();
    if (m_id != 0)
        return true;
    DRDevice::setBusy(*device, false);
    done(false, QStringLiteral("no thread for the %1").arg(QLatin1String(job)));
    return false;
}

DRJobThread::~DRJobThread()
{
    if (m_id == 0 || g_ownerGone.load())
        return;
    std::thread thread;
    {
        Owner &o = owner();
        std::lock_guard<std::mutex> g(o.lock);
        auto it = o.entries.find(m_id);
        if (it == o.entries.end())
            return; // joined at exit
        if (it->second.thread.get_id() == std::this_thread::get_id()) {
            it->second.released = true; // a thread cannot join itself
            return;
        }
        thread = std::move(it->second.thread);
        o.entries.erase(it);
    }
    thread.join();
}
