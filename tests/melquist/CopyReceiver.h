// A window that receives the copy engine's messages the way the progress dialogs do, and records
// each with the thread it arrived on. Needs the QCoreApplication of TestApp().
#ifndef DUPLICATOR_TESTS_COPYRECEIVER_H
#define DUPLICATOR_TESTS_COPYRECEIVER_H

#include "MessageEvent.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QCoreApplication;

// The process's application object, made on first use on the calling (main) thread.
QCoreApplication *TestApp();

// Runs the event loop until done() holds or timeout passes; returns done().
bool PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);
// Waits until no copy thread is left, then delivers every message already posted: whatever a
// copy was going to send has arrived on return.
void PumpUntilCopiesEnded();

struct CopyMessage {
    uint32_t msg;
    int32_t value;
    bool onGuiThread;
    std::chrono::steady_clock::time_point at;
};

class CopyReceiver
{
  public:
    CopyReceiver();
    WindowRef window() const { return m_window; }
    const std::vector<CopyMessage> &messages() const { return m_messages; }
    bool finished() const;
    int finishedCount() const;
    // The value of the first MSG_COPY_FINISHED; -10 while none has come.
    int32_t result() const;
    std::vector<int32_t> progress() const;
    // Runs the event loop until the copy reports its end; false on timeout.
    bool WaitFinished(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Called on the GUI thread as each message arrives, before it is recorded.
    std::function<void(const CopyMessage &)> onMessage;

  private:
    static int32_t handle(EventRef event, void *self);
    std::unique_ptr<QObject> m_object;
    WindowRef m_window;
    std::vector<CopyMessage> m_messages;
};

#endif
