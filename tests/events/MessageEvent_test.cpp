#include "MessageEvent.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

struct Seen {
    int calls = 0;
    uint32_t lastClass = 0;
    int32_t lastParam = 0;
    std::thread::id thread;
};

int32_t record(EventRef e, void *user)
{
    auto *s = static_cast<Seen *>(user);
    ++s->calls;
    s->lastClass = MEGetEventClass(e);
    s->lastParam = MEGetMessageParam(e, kDRParamWPAM);
    s->thread = std::this_thread::get_id();
    return 1;
}

const EventTypeSpec kCopyPairs[] = {{MSG_COPY_PROGRESS, kDREventKind}, {MSG_COPY_FINISHED, kDREventKind}};

TEST(MessageEvent, SendRunsHandlerOnSenderThreadAndReturnsItsResult)
{
    auto window = std::make_unique<QObject>();
    WindowRef w = MEGetWindowTarget(window.get());
    Seen seen;
    ASSERT_EQ(ME_NO_ERR, MEInstallEventHandler(w, record, 2, kCopyPairs, &seen, nullptr));

    std::thread sender([&] { EXPECT_EQ(1, MESendMessage(w, MSG_COPY_FINISHED, kDRParamWPAM, -1)); });
    const std::thread::id senderId = sender.get_id();
    sender.join();
    EXPECT_EQ(1, seen.calls);
    EXPECT_EQ(senderId, seen.thread);
    EXPECT_EQ(uint32_t(MSG_COPY_FINISHED), seen.lastClass);
    EXPECT_EQ(-1, seen.lastParam);
}

TEST(MessageEvent, OnlyRegisteredPairsReachAHandler)
{
    QObject window;
    WindowRef w = MEGetWindowTarget(&window);
    Seen seen;
    MEInstallEventHandler(w, record, 2, kCopyPairs, &seen, nullptr);
    EXPECT_EQ(ME_ERR_NOT_HANDLED, MESendMessage(w, MSG_DEVICE_LIST_CHANGED, kDRParamWPAM, 0));
    EventRef wrongKind = MECreateEvent(MSG_COPY_PROGRESS, DR_FOURCC('k', 'i', 'n', 'e'));
    EXPECT_EQ(ME_ERR_NOT_HANDLED, MESendEventToWindow(wrongKind, w));
    MEReleaseEvent(wrongKind);
    EXPECT_EQ(0, seen.calls);
}

TEST(MessageEvent, MissingParameterReadsZeroAndMinusOneTravelsAsAllOnes)
{
    EventRef e = MECreateEvent(MSG_COPY_PROGRESS, kDREventKind);
    EXPECT_EQ(0, MEGetMessageParam(e, kDRParamWPAM));
    int32_t minusOne = -1;
    MESetEventParameter(e, kDRParamWPAM, kDRTypeUINT, 4, &minusOne);
    uint32_t raw = 0;
    ASSERT_EQ(ME_NO_ERR, MEGetEventParameter(e, kDRParamWPAM, kDRTypeUINT, 4, &raw));
    EXPECT_EQ(0xFFFFFFFFu, raw);
    EXPECT_EQ(0, MEGetMessageParam(e, kDRParamIndx));
    MEReleaseEvent(e);
}

TEST(MessageEvent, NothingReachesADestroyedWindow)
{
    Seen seen;
    WindowRef w;
    {
        QObject window;
        w = MEGetWindowTarget(&window);
        MEInstallEventHandler(w, record, 2, kCopyPairs, &seen, nullptr);
        EXPECT_EQ(1, MEIsWindowAlive(w));
    }
    EXPECT_EQ(0, MEIsWindowAlive(w));
    EXPECT_EQ(ME_ERR_NO_TARGET, MESendMessage(w, MSG_COPY_PROGRESS, kDRParamWPAM, 5));
    // A new object at the same address gets a new target, never the old one's handlers.
    QObject other;
    EXPECT_NE(w, MEGetWindowTarget(&other));
    EXPECT_EQ(0, seen.calls);
}

} // namespace
