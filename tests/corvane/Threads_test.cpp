// The burner list and the burner object used from a second thread while the GUI thread changes
// or releases them, as the burn worker does.
#include "CorvaneTestSupport.h"

#include "AutoreleasePool.h"
#include "CorvanePrivate.h"
#include "DRDevice.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <set>
#include <thread>

namespace
{

using CorvaneThreads = VirtualBurnerTest;

// A reader thread walks the burner list while the GUI thread takes "two" away and brings it back,
// and remakes the listener. Any name the reader sees outside `known` is collected as a stranger,
// so a record seen half made or half freed fails the test.
TEST_F(CorvaneThreads, ReaderSeesOnlyWholeBurnersWhileTheyComeAndGo)
{
    const std::vector<std::string> names = {"one", "two", "three"};
    for (const std::string &n : names)
        burners.add(n);
    listen(3);

    // `known` holds the three virtual names plus the names of the `real` burners listed before
    // them.
    std::set<std::string> known(names.begin(), names.end());
    for (int i = 0; i < real; ++i)
        known.insert(NameAt(i));

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    // Only the reader writes `strangers`, and it is read only after `join`, so it needs no lock.
    std::vector<std::string> strangers; // names the reader should never see
    std::thread reader([&] {
        while (!stop.load()) {
            // Each pass runs in its own autorelease pool, and the `DRDevice` it is handed is used
            // only before that pool is released.
            AutoreleasePool *pool = CVInitAutoReleasePool();
            const int count = CVGetDRDeviceCount();
            // The loop goes one index past the count it read (count 5 reads indexes 0 to 5),
            // because the list can shrink or grow between the count and each call.
            for (int i = 0; i < count + 1; ++i) {
                DR_DeviceInfo info{};
                if (CVGetDeviceInfo(i, &info) && !known.count(info.szName))
                    strangers.emplace_back(info.szName);
                DR_DeviceStatus status{};
                CVGetDeviceStatus(i, &status);
                if (DRDevice *d = CVGetDRDevice(i)) {
                    const std::string name = d->displayName().toStdString();
                    if (!known.count(name))
                        strangers.push_back(name);
                    CVGetDRDeviceIndex(d);
                }
                ++reads;
            }
            AutoreleasePool::release(pool);
        }
    });

    // Burners go and come back, and the listener itself is released and made again.
    for (int round = 0; round < 6; ++round) {
        burners.remove("two");
        // Each wait lets the list settle at `real + 2` or `real + 3` before the next change.
        ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == real + 2; }));
        burners.add("two");
        // Round `n` gives burner "one" a medium of `n` 'm' characters (0 to 5), so that burner
        // changes too.
        burners.setMedium("one", std::string(static_cast<size_t>(round), 'm'));
        ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == real + 3; }));
        // On rounds 1, 3 and 5 the listener is released and made again while the reader keeps
        // calling.
        if (round % 2 == 1) {
            CVUninit_listener();
            ASSERT_EQ(CVInit_listener(), 1);
            ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == real + 3; }));
        }
    }
    // A read after the last change shows that the reader is still running rather than stuck.
    const long before = reads.load();
    ASSERT_TRUE(WaitFor([&] { return reads.load() > before; })) << "the reader kept reading";
    stop = true;
    reader.join();
    EXPECT_TRUE(strangers.empty()) << strangers.front();
    EXPECT_EQ(NameAt(real + 2), "two") << "two came back last";
}

// The worker holds the record of "kept" while the GUI thread removes that burner and releases the
// listener. The record must still give its name, and its index lookup must give -1.
TEST_F(CorvaneThreads, HandedOutBurnerOutlivesItsRemovalAndTheListener)
{
    burners.add("kept");
    listen(1);

    std::mutex lock;
    std::condition_variable cv;
    // `step` is the handshake under `lock`: 1 means the worker holds the device, and 2 means the
    // removal and release are done.
    int step = 0;
    std::string nameAfter;
    int indexAfter = 0;
    std::thread worker([&] {
        AutoreleasePool *pool = CVInitAutoReleasePool();
        DRDevice *device = CVGetDRDevice(real);
        {
            std::unique_lock<std::mutex> g(lock);
            step = 1;
            cv.notify_all();
            cv.wait(g, [&] { return step == 2; });
        }
        // The burner and the whole list are gone; the record is still whole.
        nameAfter = device ? device->displayName().toStdString() : "";
        indexAfter = CVGetDRDeviceIndex(device);
        AutoreleasePool::release(pool);
    });
    {
        std::unique_lock<std::mutex> g(lock);
        cv.wait(g, [&] { return step == 1; });
    }
    burners.remove("kept");
    ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == real; }));
    CVUninit_listener();
    {
        std::lock_guard<std::mutex> g(lock);
        step = 2;
        cv.notify_all();
    }
    worker.join();
    EXPECT_EQ(nameAfter, "kept");
    EXPECT_EQ(indexAfter, -1);
}

// `made` counts the inits that returned 1. The log must show one dealloc for each of them, so no
// object is freed twice or leaked.
TEST_F(CorvaneThreads, UninitBurnerWhileAnotherThreadIsInsideAnExport)
{
    LogLines log;
    std::atomic<bool> stop{false};
    std::atomic<long> uses{0};
    // The worker keeps taking the library's object as an export does and works on it; the GUI
    // thread initialises and releases it meanwhile.
    std::thread worker([&] {
        while (!stop.load()) {
            if (CorvaneRef obj = CVAcquireCorvane(nullptr)) {
                obj->getBurnObj();
                obj->isBurning();
                ++uses;
            }
        }
    });
    int made = 0;
    for (int i = 0; i < 200; ++i) {
        made += CVInit_burner() == 1;
        CVUninit_burner();
    }
    const long before = uses.load();
    CVInit_burner();
    ++made;
    // This waits until the worker has used the last object at least once before it stops.
    while (uses.load() == before)
        std::this_thread::yield();
    stop = true;
    worker.join();
    // This release, made after the join, frees the last object, bringing `made` to 201 deallocs.
    CVUninit_burner();
    EXPECT_EQ(made, 201);
    EXPECT_EQ(log.count("dealloc Corvane"), static_cast<size_t>(made)) << "each object freed once";
}

// In each of 50 rounds two threads init at once: exactly one must get 1 and the other 2, and the
// uninit clears it for the next round.
TEST_F(CorvaneThreads, InitBurnerRacingOnTwoThreadsMakesOneObject)
{
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> ones{0}, twos{0};
        auto init = [&] {
            const int r = CVInit_burner();
            (r == 1 ? ones : twos)++;
        };
        std::thread a(init), b(init);
        a.join();
        b.join();
        EXPECT_EQ(ones.load(), 1);
        EXPECT_EQ(twos.load(), 1);
        CVUninit_burner();
    }
}

} // namespace
