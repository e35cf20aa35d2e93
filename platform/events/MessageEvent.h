// The message-event layer: a message (class, kind, named 32-bit parameters) sent synchronously to
// a window's event target, where a handler installed for (class, kind) pairs receives it on the
// sender's thread and its result reaches the sender.
//
// Window targets are weak: once the window object is destroyed, a send delivers nothing and
// returns ME_ERR_NO_TARGET. Posting channels hand a send over to the GUI thread's event loop;
// cancelling a channel drops every send not yet delivered.
//
// Results: 0 (ME_NO_ERR) or a negative ME_ERR_* code unless stated otherwise. The caller owns every
// handle it creates and releases it with the matching Release call.
#ifndef DUPLICATOR_MESSAGEEVENT_H
#define DUPLICATOR_MESSAGEEVENT_H

#include <stdint.h>

#include "DRShared.h"

#ifdef __cplusplus
class QObject;
extern "C" {
#else
typedef struct QObject QObject;
#endif

#define ME_NO_ERR 0
#define ME_ERR_PARAM (-50)          // a null or malformed argument
#define ME_ERR_NO_PARAMETER (-9870) // the event has no parameter of that name and type
#define ME_ERR_NO_TARGET (-9875)    // the window is gone or was never a target
#define ME_ERR_NOT_HANDLED (-9874)  // no handler of the target is registered for the pair

typedef struct MEEvent *EventRef;   // one message; made by its sender, used for one send
typedef struct MEWindow *WindowRef; // a window's event target, a weak handle valid forever
typedef struct MEHandler *EventHandlerRef;
typedef struct MEChannel *MEChannelRef;

typedef struct EventTypeSpec {
    uint32_t eventClass;
    uint32_t eventKind;
} EventTypeSpec;

// A handler's result is what the sender's send returns.
typedef int32_t (*EventHandlerProc)(EventRef event, void *userData);

// Events.
EventRef MECreateEvent(uint32_t eventClass, uint32_t eventKind);
void MEReleaseEvent(EventRef event);
uint32_t MEGetEventClass(EventRef event);
uint32_t MEGetEventKind(EventRef event);
// Stores size bytes (at most 8) under name and type, replacing an earlier value of that name.
int32_t MESetEventParameter(EventRef event, uint32_t name, uint32_t type, uint32_t size,
                            const void *data);
// Copies the parameter into out when name, type and size match; out is left alone otherwise.
int32_t MEGetEventParameter(EventRef event, uint32_t name, uint32_t type, uint32_t size, void *out);

// Window targets. MEGetWindowTarget makes the target of a window object on first use (call it on
// the object's thread) and returns the same handle afterwards; the handle outlives the object.
WindowRef MEGetWindowTarget(QObject *window);
// 1 while the window object of the target exists, else 0.
int32_t MEIsWindowAlive(WindowRef window);

// Handlers live as long as the window; MERemoveEventHandler takes one away earlier.
int32_t MEInstallEventHandler(WindowRef window, EventHandlerProc proc, uint32_t count,
                              const EventTypeSpec *list, void *userData, EventHandlerRef *outRef);
int32_t MERemoveEventHandler(EventHandlerRef handler);

// Runs the first matching handler on the calling thread and returns its result, or
// ME_ERR_NO_TARGET / ME_ERR_NOT_HANDLED / ME_ERR_PARAM when nothing ran.
int32_t MESendEventToWindow(EventRef event, WindowRef window);

// The usual one-parameter message: class, kind "kind", parameter name of type "UINT".
int32_t MESendMessage(WindowRef window, uint32_t msg, uint32_t paramName, int32_t value);
// A message without parameter.
int32_t MESendMessageNoParam(WindowRef window, uint32_t msg);
// Reads a message's 32-bit parameter as a signed value; 0 when absent.
int32_t MEGetMessageParam(EventRef event, uint32_t paramName);

// Posting channels: sends handed to the GUI thread (the thread of the application object).
MEChannelRef MECreateChannel(void);
// Queues a one-parameter message to window; delivered later on the GUI thread unless cancelled.
int32_t MEChannelPost(MEChannelRef channel, WindowRef window, uint32_t msg, uint32_t paramName,
                      int32_t value);
// After this returns, nothing queued on the channel before the call is ever delivered; a
// delivery running on another thread is waited for. Later posts are delivered again.
void MEChannelCancel(MEChannelRef channel);
void MEReleaseChannel(MEChannelRef channel);

#ifdef __cplusplus
}
#endif

#endif
