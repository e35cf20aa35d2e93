// libCorvane: the burning library. It keeps the list of burners (device index = position in the
// list), reports each burner's name and medium, burns a folder or an image file to disc, reports
// burn status and sends message events (DRShared.h) to the one window named with CVSetMsgHwnd.
//
// Exports are plain C functions. Records passed in are the caller's; the library writes them only
// during the call and keeps no pointer into them. Strings passed in are copied as needed.
// A NULL burner-object argument (Corvane *obj) stands for the library's own object g_pCorvane.
// Every export may be called from any thread unless its line says otherwise; the listener exports
// belong to the thread whose event loop delivers the burner notifications (the GUI thread).
#ifndef DUPLICATOR_CORVANE_H
#define DUPLICATOR_CORVANE_H

#include "DRShared.h"
#include "MessageEvent.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class AutoreleasePool; // Foundation-style pool of temporaries, one per thread (AutoreleasePool.h)
class DeviceListener;
class DRDevice; // a burner (platform/discrec/DRDevice.h)
class DRBurn;   // a burn bound to one burner, made by the burn exports
class DRErase;  // an erase bound to one burner
class DRTrack;  // a data track: a folder laid out as Joliet + UDF 1.02
class QString;
struct DRNotification;     // a status-changed notification of a burn or erase
struct DRMediaDescription; // what the platform reports about a medium (DRDevice.h)

// The message callback of VCSetMsgCallback; FireEvent hands its arguments on unchanged.
typedef int32_t (*CVMsgCallback)(uint32_t message, int32_t wParam, int32_t lParam);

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
    DR_BurnStatus burnStatus{}; // percent and speed last seen by burnNotification

  private:
    std::atomic<int> m_refs{1};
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

// ---- Library frame ----
extern AutoreleasePool *g_pool;       // the pool CVInit_burner made on its calling thread
extern Corvane *g_pCorvane;           // the library's burner object, or NULL
extern DeviceListener *g_pDRListener; // the device listener, or NULL
extern WindowRef g_hWndMsg;           // the window that receives the library's messages
extern CVMsgCallback g_pfnMsg;        // the registered message callback, or NULL

int hello_world(void); // always 1
// 1 the burner object was made; 0 it could not be; 2 already initialised, nothing done.
int CVInit_burner(void);
// Releases g_pCorvane and g_pool (the pool is drained on the thread that made it).
void CVUninit_burner(void);
// A new burner object; the caller holds its only reference.
Corvane *CVCreateCorvane(void);
// Gives up the caller's reference to obj; NULL does nothing.
void CVDestroyCorvane(Corvane *obj);
// A new pool on the calling thread, owned by the caller; release it on that thread.
AutoreleasePool *CVInitAutoReleasePool(void);
void CVSetMsgHwnd(WindowRef window);
void VCSetMsgCallback(CVMsgCallback callback);
// The callback's result, 0 when none is registered.
int FireEvent(uint32_t message, int32_t wParam, int32_t lParam);
// Sends message with "WPAM" = wParam to window, synchronously on the calling thread; lParam is
// not read. 1 when the message was delivered and its handler answered no error (0 or a positive
// result), else 0: no window, no handler, or a negative (error) result of the handler.
int PostMessage(WindowRef window, uint32_t message, int32_t wParam, int32_t lParam);

// ---- Device listener and burner list (listening thread) ----
// 1 the listener was made and listens; 2 it was listening already, nothing done.
int CVInit_listener(void);
void CVUninit_listener(void);
// Replace / release the listener without touching the initialised flag; 1 when a listener exists.
int InitDevListener(void);
void UninitDevListener(void);

// ---- Burner list (any thread) ----
int CVGetDRDeviceCount(void); // 0 without a listener
// The burner at deviceIndex, or NULL. The record stays valid while the calling thread's innermost
// autorelease pool lives (until the thread ends when it has none).
DRDevice *CVGetDRDevice(int deviceIndex);
int CVGetDRDeviceIndex(DRDevice *device); // -1 when not listed or without a listener

// ---- Burner information and medium status ----
// 1 filled; 0 out is NULL or no burner has that index (out untouched).
int CVGetDeviceInfo(int deviceIndex, DR_DeviceInfo *out);
// 1 filled (all 160 bytes zeroed first); 0 out is NULL or no burner at that index (out untouched).
int CVGetDeviceStatus(int deviceIndex, DR_DeviceStatus *out);
// 1 filled from the medium description; 0 when either argument is NULL (out untouched).
int GetDeviceMediaInfo(const DRMediaDescription *description, DR_MediaInfo *out);

// ---- Burning without panels, burn status and abort ----
// The data track of the folder at path, root named name in UDF, Joliet + UDF 1.02; held by the
// calling thread's autorelease pool. NULL when no track can be made.
DRTrack *CreateTrackWithFolder(const QString &name, const QString &path);
// 0 the write has started; -1 volumeName or folderPath NULL; -2 no track; -3 no burner at
// deviceIndex; -4 no burn could be made for it. param may be NULL.
int CVBurnFolderEx(int deviceIndex, Corvane *obj, const char *volumeName, const char *folderPath,
                   DR_BurnParam *param);
// 0 started; -1 imagePath NULL; -3 no burner at deviceIndex; -4 no burn could be made.
int CVBurnImageFileEx(int deviceIndex, Corvane *obj, const char *imagePath, DR_BurnParam *param);
// 1 out filled; -1 out NULL; -2 obj NULL and no library object; -3 the object holds no burn.
int CVGetBurnStatus(Corvane *obj, DR_BurnStatus *out);
// 0 the abort was asked for; -1 the object holds no burn.
int CVAbortBurn(Corvane *obj);

// ---- Panel-driven burns and erases ----
// 0 started; -1 a NULL string; -2 no track; -10 the setup panel was not confirmed.
int CVBurnFolder(int deviceIndex, Corvane *obj, const char *volumeName, const char *folderPath);
// 0 started; -1 imagePath NULL; -10 the setup panel was not confirmed.
int CVBurnImageFile(int deviceIndex, Corvane *obj, const char *imagePath);
// 0 started; -10 the setup panel was not confirmed.
int CVEraseDisc(int deviceIndex, Corvane *obj);
// 0 started; -1 no burner at deviceIndex; -2 not a burner; -3 no erase could be made.
int CVEraseDiscEx(int deviceIndex, Corvane *obj, int quick);
// 1 filled with times; 0 filled without; -1 out NULL; -2 no object; -3 no erase held.
int CVGetEraseStatus(Corvane *obj, DR_EraseStatus *out);
int CVIsBurning(Corvane *obj); // 1 while the object's burning flag is set
int CVIsErasing(Corvane *obj); // 1 while its erasing flag is set

} // extern "C"

#endif
