// The notification center of a thread's run loop: observers registered for the status changes of
// a burn or an erase are called on that thread, from its Qt event loop, each time the object's
// state or fraction done has changed since the last look. The center looks about ten times a
// second while it has observers.
//
// The center holds the observed objects weakly: an object that nobody else holds any more is
// dropped with its observers. Use a center only on its own thread.
#ifndef DUPLICATOR_DRNOTIFICATIONCENTER_H
#define DUPLICATOR_DRNOTIFICATIONCENTER_H

#include "DRNotification.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

class DRNotificationCenter
{
  public:
    using Callback = std::function<void(const DRNotification &)>;

    // The center of the calling thread, made on first use and kept until the thread ends.
    static DRNotificationCenter *currentRunLoopCenter();

    DRNotificationCenter(const DRNotificationCenter &) = delete;
    DRNotificationCenter &operator=(const DRNotificationCenter &) = delete;
    ~DRNotificationCenter();

    // observer identifies the registration for removeObserver; name is
    // kDRBurnStatusChangedNotification or kDREraseStatusChangedNotification.
    void addObserver(const void *observer, Callback callback, const std::string &name,
                     const std::shared_ptr<DRBurn> &burn);
    void addObserver(const void *observer, Callback callback, const std::string &name,
                     const std::shared_ptr<DRErase> &erase);
    // Ends observer's registrations for name and object (a DRBurn or DRErase); safe inside a
    // callback.
    void removeObserver(const void *observer, const std::string &name, const void *object);

    size_t observerCount() const { return m_entries.size(); }

  private:
    struct Entry;
    DRNotificationCenter() = default;
    static std::shared_ptr<Entry> makeEntry(const void *observer, Callback callback,
                                            const std::string &name, const void *object);
    void add(std::shared_ptr<Entry> entry);
    void look();

    std::vector<std::shared_ptr<Entry>> m_entries;
    QTimer *m_timer = nullptr; // runs while there are entries
};

#endif
