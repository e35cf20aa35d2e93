// libCorvane: the burning library. It keeps the list of burners (device index = position in the
// list), reports each burner's name and medium, burns a folder or an image file to disc, reports
// burn status and sends message events (DRShared.h) to the one window named with CVSetMsgHwnd.
//
// This is the library's C interface; its inside (the classes behind the handles) is
// CorvanePrivate.h. Exports are plain C functions. Records passed in are the caller's; the library
// writes them only during the call and keeps no pointer into them. Strings passed in are copied
// as needed. A NULL burner-object argument (Corvane *obj) stands for the library's own object
// g_pCorvane. Every export may be called from any thread unless its line says otherwise; the
// listener exports belong to the thread whose event loop delivers the burner notifications (the
// GUI thread).
#ifndef DUPLICATOR_CORVANE_H
#define DUPLICATOR_CORVANE_H

#include "DRShared.h"
#include "MessageEvent.h"

// What the exports hand out, by pointer only.
#ifdef __cplusplus
class AutoreleasePool;     // a pool of temporaries of one thread
class Corvane;             // a burner object: the burn and erase of its user
class DeviceListener;      // the burner list
class DRDevice;            // a burner
struct DRMediaDescription; // what a burner reports about its medium
extern "C" {
#else
typedef struct AutoreleasePool AutoreleasePool;
typedef struct Corvane Corvane;
typedef struct DeviceListener DeviceListener;
typedef struct DRDevice DRDevice;
typedef struct DRMediaDescription DRMediaDescription;
#endif

// The message callback of VCSetMsgCallback; FireEvent hands its arguments on unchanged.
typedef int32_t (*CVMsgCallback)(uint32_t message, int32_t wParam, int32_t lParam);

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
// The sectors that a burn can write on the medium in the burner at deviceIndex (a blank disc's free
// blocks, a rewritable one's whole space): 1 *sectors filled; 0 no burner at that index, no
// medium, or a medium that reports no room (*sectors untouched); -1 sectors NULL.
int CVGetMediumRoom(int deviceIndex, int64_t *sectors);
// 1 filled from the medium description; 0 when either argument is NULL (out untouched).
int GetDeviceMediaInfo(const DRMediaDescription *description, DR_MediaInfo *out);

// ---- Burning without panels, burn status and abort ----
// 0 the write has started; -1 volumeName or folderPath NULL; -2 no track; -3 no burner at
// deviceIndex; -4 no burn could be made for it. param may be NULL.
int CVBurnFolderEx(int deviceIndex, Corvane *obj, const char *volumeName, const char *folderPath,
                   DR_BurnParam *param);
// 0 started; -1 imagePath NULL; -3 no burner at deviceIndex; -4 no burn could be made.
int CVBurnImageFileEx(int deviceIndex, Corvane *obj, const char *imagePath, DR_BurnParam *param);
// 1 out filled; -1 out NULL; -2 obj NULL and no library object; -3 the object holds no burn.
int CVGetBurnStatus(Corvane *obj, DR_BurnStatus *out);
// 0 the abort was asked for; -1 the object holds no burn (one that a burn export is still
// starting for the object is then aborted as soon as it is recorded, before it writes).
int CVAbortBurn(Corvane *obj);
// Why the object's last burn failed, or why its last start made no burn: 1 out filled; 0 the last
// burn has not failed (out zeroed, eKind BURN_FAILURE_NONE); -1 out NULL; -2 no object.
int CVGetBurnFailure(Corvane *obj, DR_BurnFailure *out);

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

#ifdef __cplusplus
} // extern "C"
#endif

#endif
