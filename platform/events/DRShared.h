// Message numbers, message-event names and the fixed-layout records that the program, the copy
// engine and the Corvane burning library exchange. The layouts cross library boundaries and are
// checked byte for byte at compile time below.
#ifndef DUPLICATOR_DRSHARED_H
#define DUPLICATOR_DRSHARED_H

#include <stddef.h>
#include <stdint.h>

#define DR_FOURCC(a, b, c, d)                                                                      \
    ((uint32_t)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) |             \
                (uint32_t)(d)))

// Every message has kind "kind" and at most one 32-bit parameter of type "UINT".
#define kDREventKind DR_FOURCC('k', 'i', 'n', 'd') // 0x6B696E64
#define kDRParamWPAM DR_FOURCC('W', 'P', 'A', 'M') // 0x5750414D
#define kDRParamIndx DR_FOURCC('i', 'n', 'd', 'x') // 0x696E6478
#define kDRTypeUINT DR_FOURCC('U', 'I', 'N', 'T')  // 0x55494E54

// Message numbers (the event class).
#define MSG_DEVICE_LIST_CHANGED 1324   // WPAM 0: a burner appeared or disappeared
#define MSG_DEVICE_STATUS_CHANGED 1325 // WPAM device index, or -1 when not listed
#define MSG_BURN_PANEL_BEGIN 1326      // WPAM 0
#define MSG_BURN_PANEL_END 1327        // WPAM 0
#define MSG_COPY_PROGRESS 1512         // WPAM percent copied, 0..100
#define MSG_COPY_FINISHED 1513         // WPAM 1 success, -10 ignored, anything else failure
#define MSG_INSERT_DISC_OK 5000        // indx: device index chosen in the insert-disc dialog
#define MSG_INSERT_DISC_CANCEL 5001    // no parameter

// The value of MSG_COPY_FINISHED that receivers ignore.
#define COPY_FINISHED_IGNORED (-10)

// Burn states (DR_BurnStatus.eState).
enum {
    BURN_STATE_NONE = 0,
    BURN_STATE_PREPARING = 1,
    BURN_STATE_WRITING = 2,
    BURN_STATE_CLOSING = 3,
    BURN_STATE_VERIFYING = 4,
    BURN_STATE_DONE = 5,
    BURN_STATE_FAILED = 6
};

// Erase states (DR_EraseStatus.eState).
enum {
    ERASE_STATE_NONE = 0,
    ERASE_STATE_PREPARING = 1,
    ERASE_STATE_ERASING = 2,
    ERASE_STATE_DONE = 3,
    ERASE_STATE_FAILED = 4
};

// Why the last burn failed (DR_BurnFailure.eKind). A file the disc cannot hold fails the burn
// before anything is written; retrying does not help until the job folder is changed.
enum {
    BURN_FAILURE_NONE = 0,           // the last burn has not failed
    BURN_FAILURE_DISC_TOO_SMALL = 1, // nNeededMiB, nRoomMiB
    BURN_FAILURE_DRIVE = 2,          // the drive's (or the disc's) error, in szDetail
    BURN_FAILURE_NAME_TOO_LONG = 3,  // szDetail: the file whose name no file system holds whole
    BURN_FAILURE_NAME_TAKEN = 4,     // szDetail: a file whose name on the disc another one has
    BURN_FAILURE_UNREADABLE = 5,     // szDetail: a file or folder that cannot be read
    BURN_FAILURE_TOO_DEEP = 6,       // szDetail: a file or folder nested deeper than the disc takes
    BURN_FAILURE_IMAGE_ENDED = 7,    // the image ended before its size; szDetail says why
    BURN_FAILURE_LAYOUT = 8,         // the folder cannot be laid out as a disc; szDetail
    BURN_FAILURE_NO_DISC = 9,        // no usable disc in the burner; szDetail
    BURN_FAILURE_BURNER_GONE = 10,   // the burner went away during the burn
    BURN_FAILURE_ABORTED = 11,       // the burn was asked to stop
    BURN_FAILURE_OTHER = 12          // szDetail
};

// The doubles sit on 4-byte boundaries on every compiler: the records are packed to 4.
#pragma pack(push, 4)

typedef struct DR_BurnStatus {
    int32_t eState;          // BURN_STATE_*
    double dPercentComplete; // fraction done, 0.0 to 1.0
    double dKPS;             // current speed in kilobytes per second
} DR_BurnStatus;

typedef struct DR_BurnParam {
    int32_t nReserved; // not read
    int32_t bVerify;   // non-zero: verify after writing
    int32_t bEject;    // non-zero: eject when done; 0: leave the disc mounted
} DR_BurnParam;

typedef struct DR_DeviceInfo {
    char szName[128];        // display name, NUL-terminated, at most 127 bytes
    char szInterconnect[64]; // physical interconnect, at most 63 bytes
} DR_DeviceInfo;

typedef struct DR_MediaInfo {
    int32_t bBlank;
    int32_t bErasable;
    int32_t bOverwritable;
    int32_t bBlocksUsed;
    int32_t bBlocksFree;
    int32_t bOverwritableSpace;
} DR_MediaInfo;

typedef struct DR_DeviceStatus {
    char szMediaState[64]; // the medium state as text, empty when none
    char szMediaType[64];  // medium type, "No Disc" or "In Transition"
    int32_t bBusy;
    int32_t bNoDisc;
    DR_MediaInfo stMediaInfo; // all zero unless a medium is present
} DR_DeviceStatus;

typedef struct DR_EraseStatus {
    int32_t eState; // ERASE_STATE_*
    double dPercentComplete;
    double dElapsed;
    double dEstimated;
    double dRemaining;
} DR_EraseStatus;

typedef struct DR_BurnFailure {
    int32_t eKind;      // BURN_FAILURE_*
    int32_t nNeededMiB; // BURN_FAILURE_DISC_TOO_SMALL: the room the image needs, whole MiB up
    int32_t nRoomMiB;   // and the room on the disc, whole MiB down
    char szDetail[512]; // UTF-8, NUL-terminated, at most 511 bytes; a file's path, or the words
                        // of the layer or the drive
} DR_BurnFailure;

#pragma pack(pop)

#ifdef __cplusplus
#define DR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define DR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

DR_STATIC_ASSERT(sizeof(DR_BurnStatus) == 20, "DR_BurnStatus is 20 bytes");
DR_STATIC_ASSERT(offsetof(DR_BurnStatus, eState) == 0, "eState at 0");
DR_STATIC_ASSERT(offsetof(DR_BurnStatus, dPercentComplete) == 4, "dPercentComplete at 4");
DR_STATIC_ASSERT(offsetof(DR_BurnStatus, dKPS) == 12, "dKPS at 12");

DR_STATIC_ASSERT(sizeof(DR_BurnParam) == 12, "DR_BurnParam is 12 bytes");
DR_STATIC_ASSERT(offsetof(DR_BurnParam, bVerify) == 4, "bVerify at 4");
DR_STATIC_ASSERT(offsetof(DR_BurnParam, bEject) == 8, "bEject at 8");

DR_STATIC_ASSERT(sizeof(DR_DeviceInfo) == 192, "DR_DeviceInfo is 192 bytes");
DR_STATIC_ASSERT(offsetof(DR_DeviceInfo, szInterconnect) == 128, "szInterconnect at 128");

DR_STATIC_ASSERT(sizeof(DR_MediaInfo) == 24, "DR_MediaInfo is 24 bytes");
DR_STATIC_ASSERT(sizeof(DR_DeviceStatus) == 160, "DR_DeviceStatus is 160 bytes");
DR_STATIC_ASSERT(offsetof(DR_DeviceStatus, szMediaType) == 64, "szMediaType at 64");
DR_STATIC_ASSERT(offsetof(DR_DeviceStatus, bBusy) == 128, "bBusy at 128");
DR_STATIC_ASSERT(offsetof(DR_DeviceStatus, bNoDisc) == 132, "bNoDisc at 132");
DR_STATIC_ASSERT(offsetof(DR_DeviceStatus, stMediaInfo) == 136, "stMediaInfo at 136");
DR_STATIC_ASSERT(offsetof(DR_DeviceStatus, stMediaInfo.bOverwritable) == 144,
                 "bOverwritable at 144");
DR_STATIC_ASSERT(offsetof(DR_DeviceStatus, stMediaInfo.bOverwritableSpace) == 156,
                 "bOverwritableSpace at 156");

DR_STATIC_ASSERT(sizeof(DR_BurnFailure) == 524, "DR_BurnFailure is 524 bytes");
DR_STATIC_ASSERT(offsetof(DR_BurnFailure, szDetail) == 12, "szDetail at 12");

DR_STATIC_ASSERT(sizeof(DR_EraseStatus) == 36, "DR_EraseStatus is 36 bytes");
DR_STATIC_ASSERT(offsetof(DR_EraseStatus, dElapsed) == 12, "dElapsed at 12");
DR_STATIC_ASSERT(offsetof(DR_EraseStatus, dEstimated) == 20, "dEstimated at 20");
DR_STATIC_ASSERT(offsetof(DR_EraseStatus, dRemaining) == 28, "dRemaining at 28");

#endif
