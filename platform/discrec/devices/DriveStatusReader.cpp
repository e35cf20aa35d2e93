/*
 * Keeps one Drive record per device node in a single process-wide Reader, guarded by m_lock, and
 * reads drives on one worker thread that the first ask() starts. Callers mark a drive as wanted
 * and wake the thread. run() takes one wanted drive at a time whose users count is zero, reads it
 * with the lock released, and store() keeps the result only when it differs, raising the
 * generation and calling the listeners. When no read is wanted, the thread checks twice a second
 * whether the followed drives changed holder. stop() joins the thread and clears the records, and
 * the next ask() starts a new thread.
 */
#include "DriveStatusReader.h"

#include "LibburnAdapter.h"

#include <QFile>
#include <QHash>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace DriveStatusReader
{

namespace
{

// How often the reader looks whether another program has taken or let go of a followed drive.
constexpr auto kHeldLookInterval = std::chrono::milliseconds(500);

// Compares every field that store() keeps, so a read that finds the same status raises no
// generation and calls no listener.
bool sameStatus(const DRDeviceStatusInfo &a, const DRDeviceStatusInfo &b)
{
    const DRMediaDescription &m = a.media, &n = b.media;
    return a.busy == b.busy && a.mediaState == b.mediaState && a.hasMedia == b.hasMedia &&
           m.type == n.type && m.blank == n.blank && m.erasable == n.erasable &&
           m.overwritable == n.overwritable && m.blocksUsed == n.blocksUsed &&
           m.blocksFree == n.blocksFree && m.overwritableSpace == n.overwritableSpace;
}

// The status of a drive not read yet: no medium when its node is not there (a look at the file
// system, which waits for no drive), else in transition.
// A copy that shares no text with status: the reader's thread and its callers never hand each
// other a shared string, whose count and release would run unordered in two threads.
DRDeviceStatusInfo detached(const DRDeviceStatusInfo &status)
{
    DRDeviceStatusInfo copy = status;
    copy.mediaState = QString(status.mediaState.constData(), status.mediaState.size());
    copy.media.type = QString(status.media.type.constData(), status.media.type.size());
    return copy;
}

DRDeviceStatusInfo unread(const QString &node)
{
    DRDeviceStatusInfo info;
    // access() with F_OK only tests that the path exists and opens nothing, so the answer never
    // waits on the drive: a present node gives In Transition, a missing one None, and busy and
    // hasMedia keep their defaults.
    const bool there = access(QFile::encodeName(node).constData(), F_OK) == 0;
    info.mediaState =
        QString::fromLatin1(there ? kDRDeviceMediaStateInTransition : kDRDeviceMediaStateNone);
    return info;
}

// The generation is raised only by store(). readWanted starts true, so a new record is read on the
// thread's next pass. Both counts are clamped at zero.
struct Drive {
    DRDeviceStatusInfo status;
    unsigned generation = 0;
    bool readWanted = true;
    int followers = 0;
    int users = 0; // burns and erases of this process
};

class Reader
{
  public:
    ~Reader() { stop(); }

    // Creates the record when needed and asks for a read on every call, so each lastStatus() both
    // answers from the stored status and schedules a fresh one.
    DRDeviceStatusInfo last(const QString &node)
    {
        std::lock_guard<std::mutex> g(m_lock);
        Drive &drive = entry(node);
        ask(drive);
        return detached(drive.status);
    }
    unsigned generation(const QString &node)
    {
        std::lock_guard<std::mutex> g(m_lock);
        // constFind creates no record: an unknown node gives 0, like a drive whose status never
        // changed.
        const auto it = m_drives.constFind(node);
        return it == m_drives.cend() ? 0 : it.value().generation;
    }
    void request(const QString &node)
    {
        std::lock_guard<std::mutex> g(m_lock);
        ask(entry(node));
    }
    void follow(const QString &node, int step)
    {
        std::lock_guard<std::mutex> g(m_lock);
        Drive &drive = entry(node);
        // An unfollow beyond the follows leaves the count at 0 rather than negative; only a follow
        // asks for a read.
        drive.followers = std::max(0, drive.followers + step);
        if (step > 0)
            ask(drive);
    }
    void setInUse(const QString &node, bool inUse)
    {
        std::lock_guard<std::mutex> g(m_lock);
        Drive &drive = entry(node);
        // Marking a drive in use does not stop a read already under way; store() discards that
        // read's result while users > 0.
        drive.users = std::max(0, drive.users + (inUse ? 1 : -1));
        if (drive.users == 0)
            ask(drive); // the burn or erase changed the medium
    }
    int addListener(Listener listener)
    {
        std::lock_guard<std::mutex> g(m_listenerLock);
        m_listeners.emplace(++m_nextListener, std::move(listener));
        return m_nextListener;
    }
    void removeListener(int id)
    {
        std::lock_guard<std::mutex> g(m_listenerLock);
        m_listeners.erase(id);
    }
    void stop()
    {
        // The thread is moved out under the lock and joined outside it, because run() needs m_lock
        // to see m_stopping. m_stopping stays true until after the join, so an ask() during stop()
        // starts no thread; listeners are kept.
        std::thread thread;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stopping = true;
            thread.swap(m_thread);
        }
        m_wake.notify_all();
        if (thread.joinable())
            thread.join();
        std::lock_guard<std::mutex> g(m_lock);
        m_drives.clear();
        m_stopping = false;
    }

  private:
    // With m_lock held.
    Drive &entry(const QString &node)
    {
        auto it = m_drives.find(node);
        if (it == m_drives.end())
            it = m_drives.insert(QString(node.constData(), node.size()), Drive{unread(node)});
        return it.value();
    }
    void ask(Drive &drive)
    {
        drive.readWanted = true;
        // Starts the thread lazily: only when none is running and stop() is not in progress.
        if (!m_thread.joinable() && !m_stopping)
            m_thread = std::thread([this] { run(); });
        m_wake.notify_all();
    }

    void run()
    {
        auto nextLook = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> g(m_lock);
        while (!m_stopping) {
            QString node;
            bool fullRead = false;
            for (auto it = m_drives.begin(); it != m_drives.end(); ++it) {
                // A drive in use keeps readWanted and is skipped; it is read after setInUse()
                // brings its users count back to zero.
                if (it.value().readWanted && it.value().users == 0) {
                    node = it.key();
                    fullRead = true;
                    // Cleared before the read, so a request that arrives during the read sets it
                    // again and causes a second read.
                    it.value().readWanted = false;
                    break;
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (!fullRead && now >= nextLook) {
                nextLook = now + kHeldLookInterval;
                lookForHolders(g);
                continue;
            }
            if (!fullRead) {
                // Sleeps until the next look for holders, or until ask() or stop() wakes the
                // thread.
                m_wake.wait_until(g, nextLook);
                continue;
            }
            // libburn's read runs without the lock, so callers of lastStatus() and the other
            // functions never wait for a drive.
            g.unlock();
            const DRDeviceStatusInfo status = LibburnAdapter::readDriveStatus(node);
            g.lock();
            store(g, node, status);
        }
    }

    // Each followed drive whose holder came or went is read again.
    void lookForHolders(std::unique_lock<std::mutex> &g)
    {
        std::vector<std::pair<QString, bool>> followed;
        for (auto it = m_drives.cbegin(); it != m_drives.cend(); ++it)
            if (it.value().followers > 0 && it.value().users == 0)
                followed.emplace_back(it.key(), it.value().status.busy);
        // isHeldElsewhere() runs unlocked. For example, a followed drive stored as not busy that
        // another program now holds gives true != false, so it is read again.
        g.unlock();
        std::vector<QString> changed;
        for (const auto &drive : followed)
            if (LibburnAdapter::isHeldElsewhere(drive.first) != drive.second)
                changed.push_back(drive.first);
        g.lock();
        for (const QString &node : changed)
            if (m_drives.contains(node))
                m_drives[node].readWanted = true;
    }

    void store(std::unique_lock<std::mutex> &g, const QString &node, const DRDeviceStatusInfo &s)
    {
        auto it = m_drives.find(node);
        if (it == m_drives.end() || it.value().users > 0)
            return; // forgotten meanwhile, or a burn began: its own status stands
        if (sameStatus(it.value().status, s))
            return;
        it.value().status = detached(s);
        ++it.value().generation;
        // Listeners run without m_lock, so they may call lastStatus() or generation(). They run
        // under m_listenerLock, so removeListener() waits for any call in progress.
        g.unlock();
        {
            std::lock_guard<std::mutex> l(m_listenerLock);
            for (const auto &listener : m_listeners)
                listener.second();
        }
        g.lock();
    }

    std::mutex m_lock; // guards m_drives, m_thread, m_stopping
    std::condition_variable m_wake;
    QHash<QString, Drive> m_drives;
    std::thread m_thread;
    bool m_stopping = false;

    std::mutex m_listenerLock;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 0;
};

Reader &reader()
{
    // A function-local static, made once on the first call from any thread; its destructor stops
    // and joins the thread at exit.
    static Reader r;
    return r;
}

} // namespace

DRDeviceStatusInfo lastStatus(const QString &devNode)
{
    return reader().last(devNode);
}

unsigned generation(const QString &devNode)
{
    return reader().generation(devNode);
}

void requestRead(const QString &devNode)
{
    reader().request(devNode);
}

void follow(const QString &devNode)
{
    // Following counts +1 and unfollowing counts -1 on the same counter.
    reader().follow(devNode, 1);
}

void unfollow(const QString &devNode)
{
    reader().follow(devNode, -1);
}

void setInUse(const QString &devNode, bool inUse)
{
    reader().setInUse(devNode, inUse);
}

int addListener(Listener listener)
{
    return reader().addListener(std::move(listener));
}

void removeListener(int id)
{
    reader().removeListener(id);
}

void stop()
{
    reader().stop();
}

} // namespace DriveStatusReader
