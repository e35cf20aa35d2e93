// The burner notifications of the disc-recording layer: each burner is announced once as appeared
// (those attached when watching starts, then each later arrival), once as disappeared, and on each
// status change while it is announced. Real drives come from udev (a monitor of the block
// subsystem), virtual burners from inotify on their folders. Every notification is delivered on
// the event loop of the thread that made the watcher; none is delivered from inside start().
#ifndef DUPLICATOR_DRDEVICEWATCHER_H
#define DUPLICATOR_DRDEVICEWATCHER_H

#include "DRDevice.h"

#include <memory>

// Receives the notifications; it may destroy the watcher from inside any of them.
class DRDeviceObserver
{
  public:
    virtual void deviceAppeared(const DRDeviceRef &device) = 0;
    virtual void deviceDisappeared(const DRDeviceRef &device) = 0;
    virtual void deviceStatusChanged(const DRDeviceRef &device) = 0;

  protected:
    ~DRDeviceObserver() = default;
};

class DRDeviceWatcher
{
  public:
    // Make, use and destroy the watcher on one thread, the one whose event loop delivers.
    explicit DRDeviceWatcher(DRDeviceObserver *observer);
    ~DRDeviceWatcher();
    DRDeviceWatcher(const DRDeviceWatcher &) = delete;
    DRDeviceWatcher &operator=(const DRDeviceWatcher &) = delete;

    // Starts watching and returns the number of burners attached now: the drives first, then the
    // virtual burners in name order, which is the order of their appeared notifications.
    int start();

  private:
    struct Private;
    std::unique_ptr<Private> d;
};

#endif
