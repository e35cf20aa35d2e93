// The library frame: burner object life, message sending, the callback and the pools.
#include "CorvaneTestSupport.h"

#include "AutoreleasePool.h"
#include "CorvanePrivate.h"

#include <condition_variable>
#include <thread>

namespace
{

class CorvaneFrame : public ::testing::Test
{
  protected:
    void SetUp() override { EnsureApplication(); }
    void TearDown() override
    {
        CVUninit_burner();
        VCSetMsgCallback(nullptr);
        CVSetMsgHwnd(nullptr);
    }
    LogLines log;
};

// hello_world is only checked to answer 1.
TEST_F(CorvaneFrame, HelloWorld)
{
    EXPECT_EQ(hello_world(), 1);
}

// The count that CVInit_burner returns tracks nested inits: the first returns 1 and makes both
// g_pCorvane and g_pool, and the second returns 2 on the same object. One CVUninit_burner after
// two inits still frees the object once and clears both globals, so the next init answers 1 again
// on a new object.
TEST_F(CorvaneFrame, InitBurnerAnswersOneThenTwoAndUninitStartsAfresh)
{
    EXPECT_EQ(g_pCorvane, nullptr);
    ASSERT_EQ(CVInit_burner(), 1);
    Corvane *first = g_pCorvane;
    ASSERT_NE(first, nullptr);
    EXPECT_NE(g_pool, nullptr);
    EXPECT_EQ(Corvane::getObj(), first);
    EXPECT_EQ(CVInit_burner(), 2);
    EXPECT_EQ(g_pCorvane, first);
    EXPECT_EQ(log.count("dealloc Corvane"), 0u);

    CVUninit_burner();
    EXPECT_EQ(g_pCorvane, nullptr);
    EXPECT_EQ(g_pool, nullptr);
    EXPECT_EQ(log.count("dealloc Corvane"), 1u);

    ASSERT_EQ(CVInit_burner(), 1);
    ASSERT_NE(g_pCorvane, nullptr);
    // A new library object starts with no burn or erase object and is not burning.
    EXPECT_EQ(g_pCorvane->getBurnObj(), nullptr);
    EXPECT_EQ(g_pCorvane->getEraseObj(), nullptr);
    EXPECT_EQ(g_pCorvane->isBurning(), 0);
}

TEST_F(CorvaneFrame, UninitWithoutInitOnlyClearsTheFlag)
{
    // Two uninits without an init must free nothing. The following init answering 1 shows that the
    // count was not pushed below its start.
    CVUninit_burner();
    CVUninit_burner();
    EXPECT_EQ(log.count("dealloc Corvane"), 0u);
    EXPECT_EQ(CVInit_burner(), 1);
}

TEST_F(CorvaneFrame, BurnerObjectsLiveWhileAnyoneHoldsThem)
{
    Corvane *own = CVCreateCorvane();
    ASSERT_NE(own, nullptr);
    {
        // The held reference keeps the object alive after CVDestroyCorvane, so the dealloc count
        // stays 0 until this block closes and drops it.
        CorvaneRef held = CVAcquireCorvane(own);
        CVDestroyCorvane(own); // the maker's reference goes, the held one stays
        EXPECT_EQ(log.count("dealloc Corvane"), 0u);
        EXPECT_EQ(held->isErasing(), 0);
    }
    EXPECT_EQ(log.count("dealloc Corvane"), 1u);

    // NULL does not stand for the library's object here.
    ASSERT_EQ(CVInit_burner(), 1);
    CVDestroyCorvane(nullptr);
    EXPECT_EQ(log.count("dealloc Corvane"), 1u);
    EXPECT_NE(g_pCorvane, nullptr);

    // An export's reference to g_pCorvane outlives CVUninit_burner.
    CorvaneRef lib = CVAcquireCorvane(nullptr);
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib.get(), g_pCorvane);
    CVUninit_burner();
    EXPECT_EQ(log.count("dealloc Corvane"), 1u);
    // Dropping the last reference frees the object that uninit let go, taking the dealloc count
    // from 1 to 2.
    lib = CorvaneRef();
    EXPECT_EQ(log.count("dealloc Corvane"), 2u);
    EXPECT_FALSE(CVAcquireCorvane(nullptr)) << "no library object after uninit";
}

// Handler state for PostMessage: each delivered event adds its class and its WPAM parameter, read
// as a 4-byte unsigned. The handler returns answer, which the test varies to see how PostMessage
// turns it into its result.
struct Received {
    std::vector<std::pair<uint32_t, uint32_t>> messages; // number, raw WPAM
    int32_t answer = 1;
    static int32_t handle(EventRef e, void *self)
    {
        auto *r = static_cast<Received *>(self);
        uint32_t raw = 0;
        MEGetEventParameter(e, kDRParamWPAM, kDRTypeUINT, 4, &raw);
        r->messages.emplace_back(MEGetEventClass(e), raw);
        return r->answer;
    }
};

TEST_F(CorvaneFrame, PostMessageSendsTheWParamAsItsThirtyTwoBits)
{
    auto *window = new QObject;
    WindowRef target = MEGetWindowTarget(window);
    Received received;
    const EventTypeSpec spec[] = {{MSG_DEVICE_STATUS_CHANGED, kDREventKind}};
    ASSERT_EQ(MEInstallEventHandler(target, &Received::handle, 1, spec, &received, nullptr),
              ME_NO_ERR);

    const struct {
        int32_t wParam;
        int32_t lParam;
        uint32_t raw;
    } cases[] = {{0, 0, 0}, {0, 12345, 0}, {-1, 0, 0xFFFFFFFFu}, {7, -7, 7}};
    for (const auto &c : cases) {
        received.messages.clear();
        EXPECT_EQ(PostMessage(target, MSG_DEVICE_STATUS_CHANGED, c.wParam, c.lParam), 1);
        ASSERT_EQ(received.messages.size(), 1u);
        EXPECT_EQ(received.messages[0].first, static_cast<uint32_t>(MSG_DEVICE_STATUS_CHANGED));
        EXPECT_EQ(received.messages[0].second, c.raw);
    }

    // The handler's answer: an error it reports, whichever code, makes the result 0.
    const struct {
        int32_t answer;
        int expected;
    } answers[] = {
        {0, 1},        {1, 1}, {-1, 0}, {-43, 0}, {ME_ERR_PARAM, 0}, {ME_ERR_NOT_HANDLED, 0},
        {INT32_MIN, 0}};
    // Answers 0 and 1 give a result of 1, while -1, -43 and INT32_MIN give 0. Every answer still
    // counts as one delivery.
    for (const auto &a : answers) {
        SCOPED_TRACE(a.answer);
        received.messages.clear();
        received.answer = a.answer;
        EXPECT_EQ(PostMessage(target, MSG_DEVICE_STATUS_CHANGED, 3, 0), a.expected);
        EXPECT_EQ(received.messages.size(), 1u) << "delivered all the same";
    }
    received.answer = 1;

    // Nothing delivered: no handler for the number, no window, a destroyed window.
    received.messages.clear();
    EXPECT_EQ(PostMessage(target, MSG_DEVICE_LIST_CHANGED, 0, 0), 0);
    EXPECT_EQ(PostMessage(nullptr, MSG_DEVICE_STATUS_CHANGED, 0, 0), 0);
    delete window;
    // target is kept after its QObject is deleted. Posting to it must return 0 and reach no
    // handler.
    EXPECT_EQ(PostMessage(target, MSG_DEVICE_STATUS_CHANGED, 0, 0), 0);
    EXPECT_TRUE(received.messages.empty());
}

// These globals keep the last arguments the callback saw. Its answer of 42 shows that FireEvent
// passes the callback's result back.
int32_t g_lastMessage, g_lastW, g_lastL;
int32_t recordingCallback(uint32_t message, int32_t wParam, int32_t lParam)
{
    g_lastMessage = static_cast<int32_t>(message);
    g_lastW = wParam;
    g_lastL = lParam;
    return 42;
}

TEST_F(CorvaneFrame, FireEventCallsTheRegisteredCallback)
{
    // With no callback registered, FireEvent answers 0. It does so again once the callback is
    // cleared.
    EXPECT_EQ(FireEvent(1, 2, 3), 0);
    VCSetMsgCallback(&recordingCallback);
    EXPECT_EQ(FireEvent(1324, -1, 99), 42);
    EXPECT_EQ(g_lastMessage, 1324);
    EXPECT_EQ(g_lastW, -1);
    EXPECT_EQ(g_lastL, 99);
    VCSetMsgCallback(nullptr);
    EXPECT_EQ(FireEvent(1, 2, 3), 0);
}

// An object that notes the thread it was freed on.
struct Tracked {
    std::thread::id *freedOn;
    // freedOn must outlive the object, since the destructor writes the freeing thread's id through
    // it.
    ~Tracked() { *freedOn = std::this_thread::get_id(); }
};

TEST_F(CorvaneFrame, PoolsHoldTheirObjectsAndDrainOnTheirOwnThread)
{
    // Nested pools on one thread: the innermost takes the object; releasing it frees it.
    std::thread::id freedOn;
    AutoreleasePool *outer = CVInitAutoReleasePool();
    AutoreleasePool *inner = CVInitAutoReleasePool();
    AutoreleasePool::add(std::shared_ptr<Tracked>(new Tracked{&freedOn}));
    EXPECT_EQ(AutoreleasePool::innermostCount(), 1u);
    EXPECT_EQ(freedOn, std::thread::id());
    // Only the inner pool held the object, so releasing it frees the object at once on this
    // thread. Its id then replaces the default id.
    AutoreleasePool::release(inner);
    EXPECT_EQ(freedOn, std::this_thread::get_id());
    EXPECT_EQ(AutoreleasePool::innermostCount(), 0u) << "the outer pool is innermost again";
    AutoreleasePool::release(outer);

    // g_pool is made on the worker by CVInit_burner and released from here by CVUninit_burner:
    // its objects still go on the worker, at its next pool call.
    std::thread::id workerFreedOn, workerId;
    std::mutex lock;
    std::condition_variable cv;
    // The handshake uses step: 1 means the worker has made g_pool and added its object, and 2
    // means this thread has run CVUninit_burner.
    int step = 0;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        EXPECT_EQ(CVInit_burner(), 1);
        AutoreleasePool::add(std::shared_ptr<Tracked>(new Tracked{&workerFreedOn}));
        {
            std::unique_lock<std::mutex> g(lock);
            step = 1;
            cv.notify_all();
            cv.wait(g, [&] { return step == 2; });
        }
        // CVUninit_burner on the main thread released g_pool without freeing the object there. The
        // object waits until the worker itself calls into the pools.
        EXPECT_EQ(workerFreedOn, std::thread::id()) << "not freed by the other thread";
        // This call on the worker frees what was left from the pool returned by the other thread.
        AutoreleasePool::drainReturned();
        EXPECT_EQ(workerFreedOn, workerId);
    });
    {
        std::unique_lock<std::mutex> g(lock);
        cv.wait(g, [&] { return step == 1; });
    }
    CVUninit_burner();
    {
        std::lock_guard<std::mutex> g(lock);
        step = 2;
        cv.notify_all();
    }
    worker.join();
    // Checked again after join so that a failure inside the worker also shows here.
    EXPECT_EQ(workerFreedOn, workerId);
}

TEST_F(CorvaneFrame, PoolOfAThreadThatEndedIsReleasedLater)
{
    std::thread::id freedOn, workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        EXPECT_EQ(CVInit_burner(), 1);
        AutoreleasePool::add(std::shared_ptr<Tracked>(new Tracked{&freedOn}));
    });
    worker.join();
    // The pool made by CVInit_burner on the worker is emptied when that thread ends. g_pool still
    // points at the emptied pool until CVUninit_burner.
    EXPECT_EQ(freedOn, workerId) << "emptied when its thread ended";
    EXPECT_NE(g_pool, nullptr);
    CVUninit_burner(); // deletes the emptied pool from here
    EXPECT_EQ(g_pool, nullptr);
}

} // namespace
