/*
 * Records each progress and finished message that the copy engine sends to a window target made
 * from a QObject, noting whether it ran on the application object's thread and when it arrived.
 * The constructor makes sure the application object exists, then registers the static handle for
 * both message kinds with this receiver as its context. The handle calls onMessage, then appends
 * the message to the list that the queries scan. The waiting helpers run the Qt event loop so that
 * posted messages get delivered.
 */
#include "CopyReceiver.h"

#include "CopyHold.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

QCoreApplication *TestApp()
{
    static int argc = 1;
    static char name[] = "melquist_test";
    static char *argv[] = {name, nullptr};
    // The statics make one application object per process and reuse one that already exists. argc
    // and argv stay static because Qt keeps referring to them while the object lives.
    static QCoreApplication *app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return app;
}

bool PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // Each pass handles events for at most 10 ms and then sleeps 1 ms so the loop does not
        // spin. Checking done() once more at the end still reports true when it became true just
        // at the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

void PumpUntilCopiesEnded()
{
    EXPECT_EQ(MQ_TEST_IDLE, CopyHold::WaitStill()) << "a copy thread was left running";
    // Once no copy thread is left, nothing can post any more, so flushing the posted events here
    // delivers the last messages.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

CopyReceiver::CopyReceiver() : m_object(new QObject)
{
    TestApp();
    m_window = MEGetWindowTarget(m_object.get());
    static const EventTypeSpec kPairs[] = {{MSG_COPY_PROGRESS, kDREventKind},
                                           {MSG_COPY_FINISHED, kDREventKind}};
    MEInstallEventHandler(m_window, handle, 2, kPairs, this, nullptr);
}

int32_t CopyReceiver::handle(EventRef event, void *self)
{
    auto *receiver = static_cast<CopyReceiver *>(self);
    const CopyMessage m{MEGetEventClass(event), MEGetMessageParam(event, kDRParamWPAM),
                        QThread::currentThread() == QCoreApplication::instance()->thread(),
                        std::chrono::steady_clock::now()};
    if (receiver->onMessage)
        receiver->onMessage(m);
    // onMessage runs first, so inside the callback messages() does not yet hold the current
    // message.
    receiver->m_messages.push_back(m);
    return 1;
}

bool CopyReceiver::finished() const
{
    return finishedCount() > 0;
}

int CopyReceiver::finishedCount() const
{
    return static_cast<int>(
        std::count_if(m_messages.begin(), m_messages.end(),
                      [](const CopyMessage &m) { return m.msg == MSG_COPY_FINISHED; }));
}

int32_t CopyReceiver::result() const
{
    for (const CopyMessage &m : m_messages) {
        if (m.msg == MSG_COPY_FINISHED)
            return m.value;
    }
    return COPY_FINISHED_IGNORED;
}

std::vector<int32_t> CopyReceiver::progress() const
{
    std::vector<int32_t> values;
    for (const CopyMessage &m : m_messages) {
        if (m.msg == MSG_COPY_PROGRESS)
            values.push_back(m.value);
    }
    return values;
}

bool CopyReceiver::WaitFinished(std::chrono::milliseconds timeout)
{
    return PumpUntil([this] { return finished(); }, timeout);
}
