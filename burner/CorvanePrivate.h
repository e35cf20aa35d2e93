// The inside of libCorvane: the classes behind the handles of Corvane.h (the burner object and the
// device listener), the references the library's own code takes to them, and the track export
// that works on Qt strings. Included by the library's sources and by tests that look inside; the
// program uses Corvane.h only.
#ifndef DUPLICATOR_CORVANEPRIVATE_H
#define DUPLICATOR_CORVANEPRIVATE_H

#include "Corvane.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

class DRBurn;  // a burn bound to one burner, made by the burn exports
class DRErase; // an erase bound to one burner
class DRTrack; // a data track: a folder laid out as Joliet + UDF 1.02
class QString;
struct DRNotification; // a status-changed notification of a burn or erase

// The burner object: holds the current burn and erase of its user. Reference-counted: the maker
// holds one reference; retain() takes another, release() gives one up, and the last one destroys
// the object ("dealloc Corvane" in the log). All methods are safe from any thread.
class Corvane
{
  public:
    Corvane(); // init: no burn, no erase, flags 0
    Corvane(const Corvane &) = delete;
    Corvane &operator=(const Corvane &) = delete;

    void retain();
    void release();

    char isBurning() const { return burning.load(); }
    char isErasing() const { return erasing.load(); }
    // The burn (erase) held now, or null; the caller's copy keeps it alive while it works on it.
    std::shared_ptr<DRBurn> getBurnObj() const;
    std::shared_ptr<DRErase> getEraseObj() const;
    // Replaces the held burn (erase): the very object already held changes nothing; null clears.
    void setBurnObj(const std::shared_ptr<DRBurn> &burn);
    void setEraseObj(const std::shared_ptr<DRErase> &erase);
    // Why the last start of a burn made no burn (eKind BURN_FAILURE_NONE: it made one); recording
    // a burn clears it.
    void setStartFailure(const DR_BurnFailure &failure);
    DR_BurnFailure startFailure() const;

    // A burn export's start: from beginStart() to endStart() a burn is being made for this object
    // (its folder laid out) and is not held yet. An abort asked meanwhile finds no burn, and is
    // kept for the burn that the start records, which then ends before it writes anything.
    void beginStart();
    void endStart();
    // setBurnObj(burn); true when an abort was asked during the start.
    bool recordStartedBurn(const std::shared_ptr<DRBurn> &burn);
    // The held burn, to be aborted; null when none is held (the abort is then kept for a burn
    // being started).
    std::shared_ptr<DRBurn> burnToAbort();

    // Observers of burn and erase status changes.
    void burnNotification(const DRNotification &notification);
    void eraseNotification(const DRNotification &notification);

    // Delegate of the burn and erase progress panels.
    void burnProgressPanelWillBegin(const DRNotification &notification);
    void burnProgressPanelDidFinish(const DRNotification &notification);
    char burnProgressPanelBurnDidFinish(void *panel, DRBurn *burn);
    void eraseProgressPanelWillBegin(const DRNotification &notification);
    void eraseProgressPanelDidFinish(const DRNotification &notification);
    char eraseProgressPanelEraseDidFinish(void *panel, DRErase *erase);

    // Kept in the class's published method list; nothing calls them. The first answers 0 and the
    // second writes nothing into the record: the burn status is CVGetBurnStatus's.
    char getBurnStatus() const { return 0; }
    void getBurnStatus(DR_BurnStatus *status) const
    {
        if (status)
            getBurnStatus();
    }

    // The library's burner object, g_pCorvane.
    static Corvane *getObj();

  protected:
    ~Corvane(); // dealloc: gives up the burn and erase, then logs "dealloc Corvane"

    mutable std::mutex m_lock; // guards burnObj, eraseObj and burnStatus
    std::shared_ptr<DRBurn> burnObj;
    std::shared_ptr<DRErase> eraseObj;
    std::atomic<char> burning{0}; // between the burn progress panel's begin and finish
    std::atomic<char> erasing{0};
    // Percent and speed last seen by burnNotification; kept among the class's published fields,
    // written there and read by nothing (callers ask CVGetBurnStatus).
    DR_BurnStatus burnStatus{};
    DR_BurnFailure m_startFailure{};

  private:
    std::atomic<int> m_refs{1};
    int m_starts = 0;             // burn exports starting a burn now; guarded by m_lock
    bool m_abortForStart = false; // an abort asked while they did; guarded by m_lock
};

// A held reference to a burner object, released when it goes out of scope.
class CorvaneRef
{
  public:
    CorvaneRef() = default;
    explicit CorvaneRef(Corvane *adopted) : m_obj(adopted) {}
    CorvaneRef(const CorvaneRef &other) : m_obj(other.m_obj)
    {
        if (m_obj)
            m_obj->retain();
    }
    CorvaneRef &operator=(CorvaneRef other)
    {
        std::swap(m_obj, other.m_obj);
        return *this;
    }
    ~CorvaneRef()
    {
        if (m_obj)
            m_obj->release();
    }
    Corvane *get() const { return m_obj; }
    Corvane *operator->() const { return m_obj; }
    explicit operator bool() const { return m_obj != nullptr; }

  private:
    Corvane *m_obj = nullptr;
};

// The burner object an export works on: obj itself, or g_pCorvane when obj is NULL, retained for
// the caller so that a CVUninit_burner on another thread cannot free it meanwhile. Empty when obj
// is NULL and there is no library object.
CorvaneRef CVAcquireCorvane(Corvane *obj);

// The device listener: keeps the burner list in the order the burners were announced and sends
// MSG_DEVICE_LIST_CHANGED / MSG_DEVICE_STATUS_CHANGED to g_hWndMsg. Made, used and destroyed on
// the listening thread; the list may be read from any thread.
class DeviceListener
{
  public:
    DeviceListener();  // init: an empty list
    ~DeviceListener(); // dealloc: clear(), then logs "dealloc DeviceListener"
    DeviceListener(const DeviceListener &) = delete;
    DeviceListener &operator=(const DeviceListener &) = delete;

    void deviceStateChanged(const std::shared_ptr<const DRDevice> &device);
    void deviceDisappeared(const std::shared_ptr<const DRDevice> &device);
    void deviceAppeared(const std::shared_ptr<const DRDevice> &device);
    // Position of the first entry equal to device, or kNotFound.
    int getDeviceIndex(const DRDevice *device) const;
    // The burner at index, or null; negative indexes are out of range.
    std::shared_ptr<const DRDevice> getDeviceId(int index) const;
    int getDeviceCount() const;
    void clear();  // stops every notification and empties the list; sends nothing
    void listen(); // starts the burner notifications on the calling thread

    static DeviceListener *getObj(); // g_pDRListener

    static constexpr int kNotFound = 0x7FFFFFFF;

  private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The burner at deviceIndex, held for the caller; null when there is none. The safe form of
// CVGetDRDevice for code inside the library.
std::shared_ptr<const DRDevice> CVCopyDRDevice(int deviceIndex);

extern "C" {

// Exported under its plain name. The data track of the folder at path, root named name in UDF,
// Joliet + UDF 1.02; held by the calling thread's autorelease pool. NULL when no track can be made.
DRTrack *CreateTrackWithFolder(const QString &name, const QString &path);

} // extern "C"

#endif
