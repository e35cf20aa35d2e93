// The device listener and the burner list: the list follows the burner notifications of the
// disc-recording layer on the listening thread, and may be read from any thread.
#include "CorvanePrivate.h"

#include "AutoreleasePool.h"
#include "CorvaneLog.h"
#include "DRDeviceWatcher.h"

#include <algorithm>
#include <cinttypes>
#include <vector>

namespace
{

// Guards g_pDRListener for readers on other threads: a reader holds it while it looks into the
// list, so the listener cannot be freed under it. Listener methods never send while holding it.
std::mutex g_listenerLock;
std::atomic<bool> g_bInitListener{false};

} // namespace

struct DeviceListener::Private : DRDeviceObserver {
    DeviceListener *q = nullptr;
    mutable std::mutex lock; // guards deviceList
    std::vector<DRDeviceRef> deviceList;
    std::unique_ptr<DRDeviceWatcher> watcher;

    void deviceAppeared(const DRDeviceRef &device) override { q->deviceAppeared(device); }
    void deviceDisappeared(const DRDeviceRef &device) override { q->deviceDisappeared(device); }
    void deviceStatusChanged(const DRDeviceRef &device) override { q->deviceStateChanged(device); }

    // Removes every entry equal to device; returns whether one was there.
    bool removeAll(const DRDevice &device)
    {
        std::lock_guard<std::mutex> g(lock);
        const auto end = std::remove_if(deviceList.begin(), deviceList.end(),
                                        [&](const DRDeviceRef &e) { return *e == device; });
        const bool found = end != deviceList.end();
        deviceList.erase(end, deviceList.end());
        return found;
    }
};

DeviceListener::DeviceListener() : d(new Private)
{
    d->q = this;
}

DeviceListener::~DeviceListener()
{
    clear();
    d.reset();
    CVLog("dealloc DeviceListener");
}

void DeviceListener::listen()
{
    d->watcher.reset(new DRDeviceWatcher(d.get()));
    const int count = d->watcher->start();
    CVLog("listen. count=%d", count);
}

void DeviceListener::deviceAppeared(const DRDeviceRef &device)
{
    {
        std::lock_guard<std::mutex> g(d->lock);
        d->deviceList.push_back(device);
    }
    CVLog("appeared");
    PostMessage(__atomic_load_n(&g_hWndMsg, __ATOMIC_ACQUIRE), MSG_DEVICE_LIST_CHANGED, 0, 0);
}

void DeviceListener::deviceDisappeared(const DRDeviceRef &device)
{
    d->removeAll(*device);
    CVLog("disappeared");
    PostMessage(__atomic_load_n(&g_hWndMsg, __ATOMIC_ACQUIRE), MSG_DEVICE_LIST_CHANGED, 0, 0);
}

void DeviceListener::deviceStateChanged(const DRDeviceRef &device)
{
    const int index = CVGetDRDeviceIndex(const_cast<DRDevice *>(device.get()));
    PostMessage(__atomic_load_n(&g_hWndMsg, __ATOMIC_ACQUIRE), MSG_DEVICE_STATUS_CHANGED, index, 0);
}

int DeviceListener::getDeviceIndex(const DRDevice *device) const
{
    if (!device)
        return kNotFound;
    std::lock_guard<std::mutex> g(d->lock);
    for (size_t i = 0; i < d->deviceList.size(); ++i)
        if (*d->deviceList[i] == *device)
            return static_cast<int>(i);
    return kNotFound;
}

DRDeviceRef DeviceListener::getDeviceId(int index) const
{
    std::lock_guard<std::mutex> g(d->lock);
    if (static_cast<unsigned>(index) >= d->deviceList.size())
        return nullptr;
    return d->deviceList[static_cast<size_t>(index)];
}

int DeviceListener::getDeviceCount() const
{
    std::lock_guard<std::mutex> g(d->lock);
    return static_cast<int>(d->deviceList.size());
}

void DeviceListener::clear()
{
    d->watcher.reset(); // no notification of any burner from here on
    for (;;) {
        DRDeviceRef first;
        {
            std::lock_guard<std::mutex> g(d->lock);
            if (d->deviceList.empty())
                break;
            first = d->deviceList.front();
        }
        d->removeAll(*first);
        CVLog("clear(), removeObjec:0x%" PRIxPTR, reinterpret_cast<uintptr_t>(first.get()));
    }
}

DeviceListener *DeviceListener::getObj()
{
    std::lock_guard<std::mutex> g(g_listenerLock);
    return g_pDRListener;
}

DRDeviceRef CVCopyDRDevice(int deviceIndex)
{
    std::lock_guard<std::mutex> g(g_listenerLock);
    return g_pDRListener ? g_pDRListener->getDeviceId(deviceIndex) : nullptr;
}

namespace
{

// Detaches the listener under the lock and frees it outside, where its dealloc may log.
void releaseListener()
{
    DeviceListener *old;
    {
        std::lock_guard<std::mutex> g(g_listenerLock);
        old = g_pDRListener;
        g_pDRListener = nullptr;
    }
    delete old;
}

void replaceListener()
{
    releaseListener();
    auto *listener = new DeviceListener;
    {
        std::lock_guard<std::mutex> g(g_listenerLock);
        g_pDRListener = listener;
    }
    // Its announcements come later, from this thread's event loop.
    listener->listen();
}

} // namespace

extern "C" {

int CVInit_listener(void)
{
    if (g_bInitListener.load())
        return 2;
    replaceListener();
    g_bInitListener = true;
    return 1;
}

void CVUninit_listener(void)
{
    releaseListener();
    g_bInitListener = false;
}

int InitDevListener(void)
{
    replaceListener();
    std::lock_guard<std::mutex> g(g_listenerLock);
    return g_pDRListener ? 1 : 0;
}

void UninitDevListener(void)
{
    releaseListener();
}

int CVGetDRDeviceCount(void)
{
    std::lock_guard<std::mutex> g(g_listenerLock);
    return g_pDRListener ? g_pDRListener->getDeviceCount() : 0;
}

DRDevice *CVGetDRDevice(int deviceIndex)
{
    const DRDeviceRef device = CVCopyDRDevice(deviceIndex);
    if (!device)
        return nullptr;
    // The pool keeps the record alive for the caller, whatever the list does meanwhile.
    return const_cast<DRDevice *>(AutoreleasePool::add(device));
}

int CVGetDRDeviceIndex(DRDevice *device)
{
    std::lock_guard<std::mutex> g(g_listenerLock);
    if (!g_pDRListener || !device)
        return -1;
    const int index = g_pDRListener->getDeviceIndex(device);
    return index == DeviceListener::kNotFound ? -1 : index;
}

} // extern "C"
