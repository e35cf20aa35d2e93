/*
 * Delivers burn and erase status-changed notifications by polling. Each registration is an entry
 * holding a weak reference to its burn or erase, and one QTimer, made on the first add, calls
 * look() every 100 ms. look() reads each live object's status snapshot, compares its state and
 * percent complete with what that entry last saw, and calls the callback only on a difference.
 * Removal just marks an entry; look() sweeps marked entries and those whose object nobody else
 * holds, and stops the timer when none remain.
 */
#include "DRNotificationCenter.h"

#include "DRBurn.h"
#include "DRErase.h"

#include <QTimer>

#include <algorithm>

namespace
{

constexpr int kLookIntervalMs = 100;

// What a status change is judged by.
struct Seen {
    std::string state;
    // Starts at -1, so the first look() after registration reports unless the status also reads as
    // an empty state with fraction -1.
    double fraction = -1.0;
    bool operator!=(const Seen &other) const
    {
        return state != other.state || fraction != other.fraction;
    }
};

} // namespace

struct DRNotificationCenter::Entry {
    const void *observer = nullptr;
    Callback callback;
    std::string name;
    const void *object = nullptr;
    std::weak_ptr<DRBurn> burn;
    std::weak_ptr<DRErase> erase;
    Seen last;
    bool removed = false;
};

DRNotificationCenter *DRNotificationCenter::currentRunLoopCenter()
{
    // thread_local: each thread gets its own center, made on its first call and destroyed at
    // thread exit, so its timer runs on that thread.
    thread_local std::unique_ptr<DRNotificationCenter> center(new DRNotificationCenter);
    return center.get();
}

DRNotificationCenter::~DRNotificationCenter()
{
    delete m_timer;
}

void DRNotificationCenter::addObserver(const void *observer, Callback callback,
                                       const std::string &name, const std::shared_ptr<DRBurn> &burn)
{
    if (auto entry = makeEntry(observer, std::move(callback), name, burn.get())) {
        entry->burn = burn;
        add(std::move(entry));
    }
}

void DRNotificationCenter::addObserver(const void *observer, Callback callback,
                                       const std::string &name,
                                       const std::shared_ptr<DRErase> &erase)
{
    if (auto entry = makeEntry(observer, std::move(callback), name, erase.get())) {
        entry->erase = erase;
        add(std::move(entry));
    }
}

std::shared_ptr<DRNotificationCenter::Entry>
DRNotificationCenter::makeEntry(const void *observer, Callback callback, const std::string &name,
                                const void *object)
{
    // A null burn or erase is not registered: that addObserver call does nothing.
    if (!object)
        return nullptr;
    auto entry = std::make_shared<Entry>();
    entry->observer = observer;
    entry->callback = std::move(callback);
    entry->name = name;
    entry->object = object;
    return entry;
}

void DRNotificationCenter::add(std::shared_ptr<Entry> entry)
{
    m_entries.push_back(std::move(entry));
    if (!m_timer) {
        m_timer = new QTimer;
        m_timer->setInterval(kLookIntervalMs);
        QObject::connect(m_timer, &QTimer::timeout, [this] { look(); });
    }
    // start() also restarts a running timer, so a new registration is first looked at about 100 ms
    // after it is added.
    m_timer->start();
}

void DRNotificationCenter::removeObserver(const void *observer, const std::string &name,
                                          const void *object)
{
    // Marks every matching entry, duplicates included, comparing object by the address given at
    // registration; look() erases them at its end.
    for (const std::shared_ptr<Entry> &entry : m_entries)
        if (entry->observer == observer && entry->name == name && entry->object == object)
            entry->removed = true;
}

void DRNotificationCenter::look()
{
    // Callbacks may add or remove observers: work on a copy and sweep afterwards.
    const std::vector<std::shared_ptr<Entry>> entries = m_entries;
    for (const std::shared_ptr<Entry> &entry : entries) {
        if (entry->removed)
            continue;
        DRNotification notification;
        notification.name = entry->name;
        Seen now;
        if (auto burn = entry->burn.lock()) {
            const DRBurnStatusSnapshot status = burn->status();
            now = {status.state, status.percentComplete};
            notification.burn = std::move(burn);
        } else if (auto erase = entry->erase.lock()) {
            const DREraseStatusSnapshot status = erase->status();
            now = {status.state, status.percentComplete};
            notification.erase = std::move(erase);
        } else {
            entry->removed = true; // nobody holds the object any more
            continue;
        }
        if (now != entry->last) {
            entry->last = now;
            entry->callback(notification);
        }
    }
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](const std::shared_ptr<Entry> &e) { return e->removed; }),
                    m_entries.end());
    // With no entries left the timer stops; the next add starts it again.
    if (m_entries.empty())
        m_timer->stop();
}
