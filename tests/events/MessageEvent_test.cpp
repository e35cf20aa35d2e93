/*
 * Tests a message layer that hands events to handlers registered on window targets taken from
 * QObjects. A send runs the handler at once on the sending thread and returns its result. A
 * channel post from a worker is queued and runs later on the thread that processes the Qt event
 * queue. Each handler is installed with a list of class and kind pairs and a user pointer; the
 * shared `record` handler stores what it saw in a `Seen` through that pointer. Channel tests need
 * `App()` before posting, and `Drain` or `ProcessUntil` to run the queue before checking. The last
 * test pins byte offsets of records shared between two libraries.
 */
#include "MessageEvent.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// Filled by `record` through the handler's user pointer. The counters are atomic because the
// handler may run on another thread than the check. `thread` is read only after a join, so it
// needs no atomic. `result` is what `record` returns to the sender.
struct Seen {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> lastClass{0};
    std::atomic<int32_t> lastParam{0};
    std::atomic<uint32_t> lastRaw{0};
    std::thread::id thread;
    int32_t result = 1;
};

// Reads the same parameter in two ways: as a signed value through `MEGetMessageParam`, and as raw
// 4-byte unsigned bits through `MEGetEventParameter`. `raw` stays 0 when the lookup fails. `calls`
// is bumped last, so a check that sees it advance also sees that delivery's fields.
int32_t record(EventRef e, void *user)
{
    auto *s = static_cast<Seen *>(user);
    s->lastClass = MEGetEventClass(e);
    s->lastParam = MEGetMessageParam(e, kDRParamWPAM);
    uint32_t raw = 0;
    MEGetEventParameter(e, kDRParamWPAM, kDRTypeUINT, sizeof raw, &raw);
    s->lastRaw = raw;
    s->thread = std::this_thread::get_id();
    ++s->calls;
    return s->result;
}

// Handlers installed with these two pairs receive only these classes of kind `kDREventKind`. A
// `MSG_DEVICE_LIST_CHANGED` sent to such a window goes unhandled.
const EventTypeSpec kCopyPairs[] = {{MSG_COPY_PROGRESS, kDREventKind},
                                    {MSG_COPY_FINISHED, kDREventKind}};

// The GUI thread's application object for the channel tests; made once, on the test thread.
QCoreApplication &App()
{
    // `QCoreApplication` keeps references to `argc` and `argv`, so they are static to outlive it.
    // The app is never deleted and serves every channel test.
    static int argc = 1;
    static char name[] = "events_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the GUI thread's queue until pred holds or the deadline passes.
template <typename Pred> bool ProcessUntil(Pred pred, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Waits at most 10 ms per pass, so the deadline is checked often. A timeout returns false,
        // letting an ASSERT fail instead of hanging the test.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Everything already queued on the GUI thread has run.
void Drain()
{
    // One pass with no predicate, for checks that expect nothing, or nothing more, to arrive.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TEST(MessageEvent, SendRunsTheHandlerOnTheSenderThreadBeforeItReturns)
{
    auto window = std::make_unique<QObject>();
    WindowRef w = MEGetWindowTarget(window.get());
    // The same object yields the same target each time.
    EXPECT_EQ(w, MEGetWindowTarget(window.get())) << "one target per window";
    Seen seen;
    seen.result = 7; // whatever the handler gives reaches the sender
    ASSERT_EQ(ME_NO_ERR, MEInstallEventHandler(w, record, 2, kCopyPairs, &seen, nullptr));

    std::thread::id senderId;
    std::thread sender([&] {
        senderId = std::this_thread::get_id();
        // The handler's 7 comes back as the send's result.
        EXPECT_EQ(7, MESendMessage(w, MSG_COPY_FINISHED, kDRParamWPAM, 1));
        EXPECT_EQ(1, seen.calls.load()) << "the handler had run when the send returned";
    });
    sender.join();
    // Equal ids show the handler ran on the sender thread, not on the test thread.
    EXPECT_EQ(senderId, seen.thread);
    EXPECT_EQ(uint32_t(MSG_COPY_FINISHED), seen.lastClass.load());
    EXPECT_EQ(1, seen.lastParam.load());
}

TEST(MessageEvent, ParametersTravelAsUnsigned32BitValues)
{
    QObject window;
    WindowRef w = MEGetWindowTarget(&window);
    Seen seen;
    MEInstallEventHandler(w, record, 2, kCopyPairs, &seen, nullptr);

    struct Case {
        int32_t sent;
        uint32_t raw;
    };
    // The parameter travels as its 32-bit pattern. For example, -1 arrives as raw `0xFFFFFFFF` and
    // reads back as -1 through `MEGetMessageParam`.
    for (const Case &c :
         {Case{-1, 0xFFFFFFFFu}, Case{-10, 0xFFFFFFF6u}, Case{100, 100u}, Case{0, 0u}}) {
        MESendMessage(w, MSG_COPY_PROGRESS, kDRParamWPAM, c.sent);
        EXPECT_EQ(c.raw, seen.lastRaw.load());
        EXPECT_EQ(c.sent, seen.lastParam.load());
    }

    // A message without parameter, or with it under another name, reads 0.
    MESendMessage(w, MSG_COPY_PROGRESS, kDRParamWPAM, 55);
    // Returns 1, `record`'s default result, and leaves `lastParam` at 0 even though 55 came just
    // before.
    EXPECT_EQ(1, MESendMessageNoParam(w, MSG_COPY_PROGRESS));
    EXPECT_EQ(0, seen.lastParam.load());
    MESendMessage(w, MSG_COPY_PROGRESS, kDRParamWPAM, 55);
    // The value sits under `kDRParamIndx`, so `record`'s lookup of `kDRParamWPAM` reads 0.
    MESendMessage(w, MSG_COPY_PROGRESS, kDRParamIndx, 3);
    EXPECT_EQ(0, seen.lastParam.load());
}

TEST(MessageEvent, ParameterLookupMatchesNameTypeAndSize)
{
    EventRef e = MECreateEvent(MSG_INSERT_DISC_OK, kDREventKind);
    EXPECT_EQ(0, MEGetMessageParam(e, kDRParamIndx));
    const int32_t index = 2;
    ASSERT_EQ(ME_NO_ERR, MESetEventParameter(e, kDRParamIndx, kDRTypeUINT, 4, &index));
    EXPECT_EQ(2, MEGetMessageParam(e, kDRParamIndx));
    EXPECT_EQ(0, MEGetMessageParam(e, kDRParamWPAM));

    int64_t wide = 99;
    // Stored with size 4, so asking for 8 bytes is no match; the next call fails on the type.
    EXPECT_EQ(ME_ERR_NO_PARAMETER, MEGetEventParameter(e, kDRParamIndx, kDRTypeUINT, 8, &wide));
    EXPECT_EQ(ME_ERR_NO_PARAMETER,
              MEGetEventParameter(e, kDRParamIndx, DR_FOURCC('S', 'I', 'N', 'T'), 4, &wide));
    EXPECT_EQ(99, wide) << "a failed lookup leaves the buffer alone";

    const int32_t replaced = 4;
    // Setting the same name again replaces the value rather than adding a second one.
    MESetEventParameter(e, kDRParamIndx, kDRTypeUINT, 4, &replaced);
    EXPECT_EQ(4, MEGetMessageParam(e, kDRParamIndx));
    MEReleaseEvent(e);
}

TEST(MessageEvent, OnlyRegisteredPairsReachAHandler)
{
    QObject copyWindow, listWindow;
    WindowRef copy = MEGetWindowTarget(&copyWindow);
    WindowRef list = MEGetWindowTarget(&listWindow);
    Seen copySeen, listSeen;
    MEInstallEventHandler(copy, record, 2, kCopyPairs, &copySeen, nullptr);
    const EventTypeSpec listPairs[] = {{MSG_DEVICE_LIST_CHANGED, kDREventKind}};
    EventHandlerRef listHandler = nullptr;
    MEInstallEventHandler(list, record, 1, listPairs, &listSeen, &listHandler);

    // The copy window registered no pair for this class, so no handler runs.
    EXPECT_EQ(ME_ERR_NOT_HANDLED, MESendMessage(copy, MSG_DEVICE_LIST_CHANGED, kDRParamWPAM, 0));
    EventRef wrongKind = MECreateEvent(MSG_COPY_PROGRESS, DR_FOURCC('k', 'i', 'n', 'e'));
    EXPECT_EQ(ME_ERR_NOT_HANDLED, MESendEventToWindow(wrongKind, copy));
    MEReleaseEvent(wrongKind);
    EXPECT_EQ(0, copySeen.calls.load());

    EXPECT_EQ(1, MESendMessage(list, MSG_DEVICE_LIST_CHANGED, kDRParamWPAM, 0));
    EXPECT_EQ(1, listSeen.calls.load());
    EXPECT_EQ(0, copySeen.calls.load()) << "a send reaches only the window it names";

    // After removal, the list window has no handler left, and `listSeen` stays at 1.
    ASSERT_EQ(ME_NO_ERR, MERemoveEventHandler(listHandler));
    EXPECT_EQ(ME_ERR_NOT_HANDLED, MESendMessage(list, MSG_DEVICE_LIST_CHANGED, kDRParamWPAM, 0));
    EXPECT_EQ(1, listSeen.calls.load());
}

TEST(MessageEvent, NothingReachesADestroyedWindow)
{
    Seen seen;
    WindowRef w;
    {
        QObject window;
        // The target outlives the QObject closed by this scope; `MEIsWindowAlive` tells the two
        // states apart.
        w = MEGetWindowTarget(&window);
        MEInstallEventHandler(w, record, 2, kCopyPairs, &seen, nullptr);
        EXPECT_EQ(1, MEIsWindowAlive(w));
    }
    EXPECT_EQ(0, MEIsWindowAlive(w));
    EXPECT_EQ(ME_ERR_NO_TARGET, MESendMessage(w, MSG_COPY_PROGRESS, kDRParamWPAM, 5));
    // A new object at the same address gets a new target, never the old one's handlers.
    QObject other;
    EXPECT_NE(w, MEGetWindowTarget(&other));
    EXPECT_EQ(0, seen.calls.load());
}

TEST(MessageChannel, PostsFromAWorkerAreDeliveredOnTheGuiThreadInOrder)
{
    // The application object must exist before posts are queued and the queue is run.
    App();
    QObject window;
    WindowRef w = MEGetWindowTarget(&window);
    std::vector<int32_t> values;
    std::thread::id deliveredOn;
    struct Sink {
        std::vector<int32_t> *values;
        std::thread::id *thread;
    } sink{&values, &deliveredOn};
    MEInstallEventHandler(
        w,
        [](EventRef e, void *user) -> int32_t {
            auto *s = static_cast<Sink *>(user);
            s->values->push_back(MEGetMessageParam(e, kDRParamWPAM));
            *s->thread = std::this_thread::get_id();
            return 1;
        },
        2, kCopyPairs, &sink, nullptr);

    MEChannelRef channel = MECreateChannel();
    std::thread worker([&] {
        for (int32_t percent : {10, 20, 30})
            EXPECT_EQ(ME_NO_ERR,
                      MEChannelPost(channel, w, MSG_COPY_PROGRESS, kDRParamWPAM, percent));
    });
    worker.join();
    // The worker has finished all three posts, yet none has run, since delivery waits for the
    // queue.
    EXPECT_TRUE(values.empty()) << "nothing is delivered before the GUI thread runs its queue";
    ASSERT_TRUE(ProcessUntil([&] { return values.size() == 3; }));
    EXPECT_EQ((std::vector<int32_t>{10, 20, 30}), values);
    // Delivery ran on this test thread, the one that called `processEvents`.
    EXPECT_EQ(std::this_thread::get_id(), deliveredOn);
    MEReleaseChannel(channel);
}

TEST(MessageChannel, CancelDropsWhatIsQueuedAndLaterPostsStillArrive)
{
    App();
    QObject window;
    WindowRef w = MEGetWindowTarget(&window);
    Seen seen;
    MEInstallEventHandler(w, record, 2, kCopyPairs, &seen, nullptr);
    MEChannelRef channel = MECreateChannel();
    MEChannelRef other = MECreateChannel();

    MEChannelPost(channel, w, MSG_COPY_PROGRESS, kDRParamWPAM, 40);
    MEChannelPost(channel, w, MSG_COPY_FINISHED, kDRParamWPAM, 1);
    MEChannelPost(other, w, MSG_COPY_PROGRESS, kDRParamWPAM, 77);
    // Cancel drops only this channel's posts; `other`'s post of 77 stays queued.
    MEChannelCancel(channel);
    Drain();
    EXPECT_EQ(1, seen.calls.load()) << "only the other channel's post arrives";
    EXPECT_EQ(77, seen.lastParam.load());

    // A channel stays usable after a cancel.
    MEChannelPost(channel, w, MSG_COPY_FINISHED, kDRParamWPAM, -10);
    ASSERT_TRUE(ProcessUntil([&] { return seen.calls.load() == 2; }));
    EXPECT_EQ(uint32_t(MSG_COPY_FINISHED), seen.lastClass.load());
    EXPECT_EQ(-10, seen.lastParam.load());
    MEReleaseChannel(channel);
    MEReleaseChannel(other);
}

TEST(MessageChannel, QueuedPostToAWindowDestroyedMeanwhileDeliversNothing)
{
    App();
    Seen seen;
    MEChannelRef channel = MECreateChannel();
    {
        QObject window;
        WindowRef w = MEGetWindowTarget(&window);
        MEInstallEventHandler(w, record, 2, kCopyPairs, &seen, nullptr);
        MEChannelPost(channel, w, MSG_COPY_PROGRESS, kDRParamWPAM, 50);
    }
    // The post was queued while the window lived; it is discarded at delivery because the target
    // is dead by then.
    Drain();
    EXPECT_EQ(0, seen.calls.load());
    MEReleaseChannel(channel);
}

// The copy engine cancels from its own thread while the GUI thread may be delivering: cancel
// returns only after that delivery has ended.
TEST(MessageChannel, CancelWaitsForADeliveryInProgress)
{
    App();
    QObject window;
    WindowRef w = MEGetWindowTarget(&window);
    // Flags shared between the handler, which runs inside `ProcessUntil` on this thread, and the
    // worker that cancels.
    struct Handshake {
        std::atomic<bool> inHandler{false};
        std::atomic<bool> cancelling{false};
        std::atomic<bool> handlerDone{false};
    } hs;
    MEInstallEventHandler(
        w,
        [](EventRef, void *user) -> int32_t {
            auto *h = static_cast<Handshake *>(user);
            h->inHandler = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // Holds the delivery open until the worker has started to cancel, or until 5 s pass.
            while (!h->cancelling && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Room for a cancel that does not wait to return while this delivery still runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            h->handlerDone = true;
            return 1;
        },
        2, kCopyPairs, &hs, nullptr);

    MEChannelRef channel = MECreateChannel();
    MEChannelPost(channel, w, MSG_COPY_PROGRESS, kDRParamWPAM, 60);
    std::atomic<bool> doneWhenCancelReturned{false};
    std::atomic<bool> workerFinished{false};
    std::thread worker([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Cancels only once the delivery is under way, so the cancel meets a running handler.
        while (!hs.inHandler && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        hs.cancelling = true;
        MEChannelCancel(channel);
        // If cancel returned without waiting, the handler would still be in its 50 ms sleep and
        // this would read false.
        doneWhenCancelReturned = hs.handlerDone.load();
        workerFinished = true;
    });
    // The delivery runs inside this call. It ends once the worker has set `workerFinished`.
    EXPECT_TRUE(ProcessUntil([&] { return workerFinished.load(); }));
    worker.join();
    EXPECT_TRUE(hs.inHandler.load());
    EXPECT_TRUE(doneWhenCancelReturned.load());
    MEReleaseChannel(channel);
}

template <typename T, typename Record> T At(const Record &record, size_t offset)
{
    T value;
    // Copies `sizeof(T)` bytes at `offset` instead of casting a pointer, so no alignment or
    // aliasing rule is touched.
    std::memcpy(&value, reinterpret_cast<const unsigned char *>(&record) + offset, sizeof value);
    return value;
}

// What one library writes into a record the other reads at these bytes.
TEST(SharedRecords, FieldsSitAtTheirBytePositions)
{
    DR_BurnStatus burn{};
    burn.eState = BURN_STATE_VERIFYING;
    burn.dPercentComplete = 0.625;
    burn.dKPS = 11080.5;
    EXPECT_EQ(BURN_STATE_VERIFYING, At<int32_t>(burn, 0));
    // A double at offset 4 means no padding follows the 4-byte state. The record is laid out
    // without 8-byte alignment of its doubles.
    EXPECT_EQ(0.625, At<double>(burn, 4));
    EXPECT_EQ(11080.5, At<double>(burn, 12));

    DR_EraseStatus erase{};
    erase.dPercentComplete = 0.5;
    erase.dElapsed = 12.0;
    erase.dEstimated = 40.0;
    erase.dRemaining = 28.0;
    // Offset 0 is not set here; the four doubles follow it at 8-byte steps from offset 4.
    EXPECT_EQ(0.5, At<double>(erase, 4));
    EXPECT_EQ(12.0, At<double>(erase, 12));
    EXPECT_EQ(40.0, At<double>(erase, 20));
    EXPECT_EQ(28.0, At<double>(erase, 28));

    DR_BurnParam param{0, 1, 1};
    EXPECT_EQ(1, At<int32_t>(param, 4));
    EXPECT_EQ(1, At<int32_t>(param, 8));

    DR_DeviceInfo info{};
    // 127 'n's leave the terminator at byte 127. So `szName` spans bytes 0 to 127 and
    // `szInterconnect` starts at 128. The 4-byte compare includes the "USB" terminator.
    std::memset(info.szName, 'n', sizeof info.szName - 1); // a 127-byte name
    std::strcpy(info.szInterconnect, "USB");
    EXPECT_EQ('\0', At<char>(info, 127));
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const char *>(&info) + 128, "USB", 4));

    DR_DeviceStatus status{};
    std::strcpy(status.szMediaType, "No Disc");
    status.bBusy = 1;
    status.bNoDisc = 1;
    status.stMediaInfo.bBlank = 1;
    status.stMediaInfo.bOverwritable = 1;
    status.stMediaInfo.bOverwritableSpace = 1;
    // `szMediaType` starts at byte 64, with its terminator included in the 8-byte compare.
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const char *>(&status) + 64, "No Disc", 8));
    // The five flags set above land at these int32 slots. The untouched slots between them read 0
    // below.
    for (size_t offset : {128u, 132u, 136u, 144u, 156u})
        EXPECT_EQ(1, At<int32_t>(status, offset)) << "offset " << offset;
    for (size_t offset : {140u, 148u, 152u})
        EXPECT_EQ(0, At<int32_t>(status, offset)) << "offset " << offset;
}

} // namespace
