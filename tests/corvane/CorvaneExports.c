// Compiled as C, so Corvane.h must hold the C interface and nothing of the library's inside. The
// table names every function and datum it declares; the program links only if libCorvane.so.1
// exports each of them.
#include "CorvaneExports.h"

#include "Corvane.h"

// clang-format off
#define CV_DATUM(name) {#name, NULL, &name}
#define CV_FUNCTION(name) {#name, (void (*)(void))&name, NULL}
// clang-format on

const CorvaneExport kCorvaneExports[] = {
    // Library frame
    CV_DATUM(g_pool),
    CV_DATUM(g_pCorvane),
    CV_DATUM(g_pDRListener),
    CV_DATUM(g_hWndMsg),
    CV_DATUM(g_pfnMsg),
    CV_FUNCTION(hello_world),
    CV_FUNCTION(CVInit_burner),
    CV_FUNCTION(CVUninit_burner),
    CV_FUNCTION(CVCreateCorvane),
    CV_FUNCTION(CVDestroyCorvane),
    CV_FUNCTION(CVInitAutoReleasePool),
    CV_FUNCTION(CVSetMsgHwnd),
    CV_FUNCTION(VCSetMsgCallback),
    CV_FUNCTION(FireEvent),
    CV_FUNCTION(PostMessage),
    // Device listener and burner list
    CV_FUNCTION(CVInit_listener),
    CV_FUNCTION(CVUninit_listener),
    CV_FUNCTION(InitDevListener),
    CV_FUNCTION(UninitDevListener),
    CV_FUNCTION(CVGetDRDeviceCount),
    CV_FUNCTION(CVGetDRDevice),
    CV_FUNCTION(CVGetDRDeviceIndex),
    // Burner information and medium status
    CV_FUNCTION(CVGetDeviceInfo),
    CV_FUNCTION(CVGetDeviceStatus),
    CV_FUNCTION(GetDeviceMediaInfo),
    CV_FUNCTION(CVGetMediumRoom),
    // Burning without panels, burn status and abort
    CV_FUNCTION(CVBurnFolderEx),
    CV_FUNCTION(CVBurnImageFileEx),
    CV_FUNCTION(CVGetBurnStatus),
    CV_FUNCTION(CVAbortBurn),
    CV_FUNCTION(CVGetBurnFailure),
    // Panel-driven burns and erases
    CV_FUNCTION(CVBurnFolder),
    CV_FUNCTION(CVBurnImageFile),
    CV_FUNCTION(CVEraseDisc),
    CV_FUNCTION(CVEraseDiscEx),
    CV_FUNCTION(CVGetEraseStatus),
    CV_FUNCTION(CVIsBurning),
    CV_FUNCTION(CVIsErasing),
};

const size_t kCorvaneExportCount = sizeof kCorvaneExports / sizeof kCorvaneExports[0];
