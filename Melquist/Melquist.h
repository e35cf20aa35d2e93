// Melquist, the copy engine: copies the VIDEO_TS folder (and AUDIO_TS when there is one) of a
// video DVD or of a folder on disk into a destination folder, on a thread of the engine's own,
// and reports by message events (platform/events) to one window, always on the GUI thread:
//
//   MSG_COPY_PROGRESS  WPAM = whole percent of the bytes copied, rising, at most about ten a
//                      second; 100 only once the last byte is written.
//   MSG_COPY_FINISHED  WPAM = 1 when every file is complete and flushed to disk and, with every
//                      folder the copy made or kept, still at its place under the destination
//                      path; else one of the MQ_ERR_* codes below; exactly one per copy that is
//                      not cancelled.
//
// Pause and cancel take effect between two reads of at most 128 KiB: within a quarter of a
// second for any source that reads at 1x DVD speed (1,385,000 bytes a second) or faster. Once
// MQCancelCopyTo (or MQDestroy) has returned, nothing of the cancelled copy reaches any window.
//
// Inside the destination nothing is followed or written through. Whatever stands where the copy
// puts a file or folder is replaced by the copied one: a link (the place it points at is left
// as it is), a pipe, a device, or a file that also has a name elsewhere (a hard link); a folder
// where a file goes fails the copy with MQ_ERR_WRITE. Nothing outside the destination changes.
// A file or folder of the copy that is removed, moved away or replaced while the copy runs (the
// destination itself included) fails it with MQ_ERR_WRITE at its end; whatever stands at that
// place then is left as it is. Where the file system does not keep inode numbers (FAT, exFAT,
// FUSE), a finished file is known by its name, kind, size and modification time.
// Names: VIDEO_TS and AUDIO_TS are found in any case and written in capitals, as are VIDEO_TS's
// DVD-Video files (VIDEO_TS.IFO, VTS_01_1.VOB, ...); an ISO 9660 version (";1") is dropped from
// every file name. A source two of whose names would become one is refused with MQ_ERR_SOURCE
// before anything is written.
// A copy never writes over its own source either: a destination file that is the source file
// itself counts as copied. Only regular files and folders are copied: anything else in the
// source (a pipe, a device) fails the copy with MQ_ERR_READ.
//
// The engine handle comes from MQCreate and is freed by MQDestroy; strings are copied during the
// call. A QCoreApplication must exist for messages to be delivered. Every function may be called
// from any thread, though the program calls them from the GUI thread.
#ifndef DUPLICATOR_MELQUIST_H
#define DUPLICATOR_MELQUIST_H

#include <stdint.h>

#include "MessageEvent.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of MQCopyTo and failure values of MSG_COPY_FINISHED. COPY_FINISHED_IGNORED (-10) is never
// sent for a copy that has ended.
#define MQ_OK 0
#define MQ_COPY_DONE 1        // MSG_COPY_FINISHED: everything copied and flushed
#define MQ_ERR_PARAM (-1)     // no engine, a missing path, or a path longer than 511 bytes
#define MQ_ERR_SOURCE (-2)    // no VIDEO_TS folder, it cannot be listed, or two names clash
#define MQ_ERR_READ (-3)      // a source file cannot be opened or read part way, or is special
#define MQ_ERR_WRITE (-4)     // the destination cannot be created or written, or lost the copy
#define MQ_ERR_FULL (-5)      // no room left (ENOSPC, EDQUOT, EFBIG: also a file-size limit)
#define MQ_ERR_RESOURCES (-6) // the copy thread or its buffers could not be had

#define MQ_MAX_PATH 511 // longest path, in bytes, that MQCopyTo takes

// A new engine, idle, without a target window; NULL only when memory runs out.
void *MQCreate(void);

// Every later message goes to window (NULL: to no window). Takes effect for messages posted after
// the call, also during a copy.
void MQSetMsgHWnd(void *engine, WindowRef window);

// Starts copying source/VIDEO_TS (and source/AUDIO_TS) into destination/, creating the folders as
// needed, and returns at once. A copy still running is cancelled first. Returns MQ_OK, after which
// exactly one MSG_COPY_FINISHED follows unless the copy is cancelled; MQ_ERR_PARAM for a NULL
// engine (nothing is sent then). A missing or overlong path is reported by MSG_COPY_FINISHED.
int32_t MQCopyTo(void *engine, const char *destination, const char *source);

// Holds the running copy between two reads until resumed or cancelled; no message is sent
// meanwhile. Without a running copy, nothing happens.
void MQPauseCopyTo(void *engine);
void MQResumeCopyTo(void *engine);

// Stops the running copy, removes the file it was writing (files already complete stay) and waits
// for the copy thread. After the return no message of the copy reaches any window and the engine
// takes the next MQCopyTo.
void MQCancelCopyTo(void *engine);

// Cancels a running copy as MQCancelCopyTo does and frees the engine.
void MQDestroy(void *engine);

#ifdef __cplusplus
}
#endif

#endif
