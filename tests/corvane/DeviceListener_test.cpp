// The burner list as virtual burners come and go: indexes, messages and log lines.
#include "CorvaneTestSupport.h"

#include "CorvanePrivate.h"
#include "DRDevice.h"

#include <QString>

#include <cinttypes>
#include <regex>

namespace
{

// Adds a message recorder and a log capture to the virtual-burner fixture; real drives come first
// in the list, so the virtual burners take indexes from real on.
class CorvaneListener : public VirtualBurnerTest
{
  protected:
    // Names the recorder as target, then listens.
    void listenAndWait(int expected)
    {
        // The target must be named before listening, or the first list messages reach no one and
        // countOf finds none.
        CVSetMsgHwnd(recorder.target());
        // listen takes the number of virtual burners only: listenAndWait(real + 2) calls
        // listen(2).
        listen(expected - real);
    }

    // Makes a status change of burner name and waits for its message: every message caused by
    // an earlier change has been delivered by then (one inotify queue, read in order).
    void settle(const std::string &name)
    {
        const size_t before = recorder.messages.size();
        // Any write into the burner's folder is a status change; this one does not change the
        // medium itself.
        burners.putFile(name, "capacity", "2298496\n");
        ASSERT_TRUE(WaitFor([&] {
            // Requiring the last message to be a status change keeps a late list message from
            // ending the wait early.
            return recorder.messages.size() > before &&
                   recorder.messages.back().number == MSG_DEVICE_STATUS_CHANGED;
        }));
    }

    // The messages after the first `from`, without the last one (the settle message).
    std::vector<MessageRecorder::Message> since(size_t from) const
    {
        // Needs at least one message after from, which settle guarantees: with mark 4 and six
        // messages, this returns only the message at index 4.
        return {recorder.messages.begin() + static_cast<long>(from), recorder.messages.end() - 1};
    }

    MessageRecorder recorder;
    LogLines log;
};

TEST_F(CorvaneListener, BurnersTakeIndexesInTheOrderTheyAppear)
{
    burners.add("B-second");
    burners.add("A-first");
    listenAndWait(real + 2);

    // Announced in name order, each one added before its message.
    EXPECT_EQ(NameAt(real + 0), "A-first");
    EXPECT_EQ(NameAt(real + 1), "B-second");
    // One list message for each burner that appeared, real drives included.
    ASSERT_EQ(recorder.countOf(MSG_DEVICE_LIST_CHANGED), static_cast<size_t>(real + 2));
    for (size_t i = 0; i < recorder.messages.size(); ++i) {
        EXPECT_EQ(recorder.messages[i].param, 0);
        EXPECT_EQ(recorder.messages[i].countWhenSent, static_cast<int>(i) + 1);
    }
    // The listen line counts real drives too, and it is written once per listener.
    EXPECT_EQ(log.count("listen. count=" + std::to_string(real + 2)), 1u);
    EXPECT_EQ(log.count("appeared"), static_cast<size_t>(real + 2));

    // A goes: B moves down to A's index, and exactly one list message follows.
    size_t mark = recorder.messages.size();
    burners.remove("A-first");
    // The count is awaited before settling, so the removal has been handled when settle starts
    // counting.
    ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == real + 1; }));
    settle("B-second");
    auto after = since(mark);
    // The removal sends no status message for B, only the one list message.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].number, static_cast<uint32_t>(MSG_DEVICE_LIST_CHANGED));
    EXPECT_EQ(after[0].countWhenSent, real + 1);
    EXPECT_EQ(NameAt(real + 0), "B-second");
    // An index past the end finds no record, and NameAt then gives an empty name.
    EXPECT_EQ(CVGetDRDevice(real + 1), nullptr);
    EXPECT_EQ(NameAt(real + 1), "");
    EXPECT_EQ(log.count("disappeared"), 1u);

    // A comes back at the end.
    mark = recorder.messages.size();
    burners.add("A-first");
    ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == real + 2; }));
    settle("B-second");
    after = since(mark);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].number, static_cast<uint32_t>(MSG_DEVICE_LIST_CHANGED));
    EXPECT_EQ(NameAt(real + 0), "B-second");
    EXPECT_EQ(NameAt(real + 1), "A-first");
}

TEST_F(CorvaneListener, EachMediumChangeSendsOneStatusMessageWithTheCurrentIndex)
{
    burners.add("A");
    burners.add("B");
    listenAndWait(real + 2);

    struct Step {
        const char *what;
        std::function<void()> change;
    };
    // The in-place steps write this path directly instead of going through setMedium.
    const std::string medium = burners.folder("B") + "/disc.img";
    const std::vector<Step> steps = {
        {"blank medium inserted", [&] { burners.setMedium("B", ""); }},
        {"medium written", [&] { burners.setMedium("B", std::string(4096, 'x')); }},
        {"medium removed", [&] { burners.removeMedium("B"); }},
        // Made in place: created, then closed after writing; still one change.
        {"blank medium made in place", [&] { ASSERT_TRUE(WriteFile(medium, "")); }},
        {"medium rewritten in place", [&] { ASSERT_TRUE(WriteFile(medium, "written")); }},
        {"medium ejected",
         [&] {
             // A rename to ejected.img reads as a removed medium and gives one status change.
             ASSERT_EQ(std::rename((burners.folder("B") + "/disc.img").c_str(),
                                   (burners.folder("B") + "/ejected.img").c_str()),
                       0);
         }},
        {"medium type set", [&] { burners.putFile("B", "type", "DVD+RW\n"); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const size_t mark = recorder.messages.size();
        step.change();
        // Waiting here first keeps a late message of this change from being taken as settle's own
        // message, which would leave since() dropping the wrong one.
        ASSERT_TRUE(WaitFor([&] { return recorder.messages.size() > mark; }));
        settle("A");
        const auto after = since(mark);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].number, static_cast<uint32_t>(MSG_DEVICE_STATUS_CHANGED));
        // B is at real + 1 because A, first by name, holds real.
        EXPECT_EQ(after[0].param, real + 1);
    }

    // Once A has gone, B's next change carries B's new index.
    burners.remove("A");
    ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == real + 1; }));
    const size_t mark = recorder.messages.size();
    burners.setMedium("B", "");
    ASSERT_TRUE(WaitFor([&] { return recorder.messages.size() > mark; }));
    EXPECT_EQ(recorder.messages.back().number, static_cast<uint32_t>(MSG_DEVICE_STATUS_CHANGED));
    // With A gone, B has moved down to real.
    EXPECT_EQ(recorder.messages.back().param, real + 0);
}

TEST_F(CorvaneListener, StatusChangeOfABurnerNotListedCarriesMinusOne)
{
    listenAndWait(real);
    CVSetMsgHwnd(recorder.target());
    // A record for a folder that was never added, so it has no index in the list.
    const DRDeviceRef stranger = DRDevice::makeVirtual(QString::fromStdString(burners.folder("x")));
    g_pDRListener->deviceStateChanged(stranger);
    // The message is checked at once, without waiting, so deviceStateChanged sends it during the
    // call.
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages.back().number, static_cast<uint32_t>(MSG_DEVICE_STATUS_CHANGED));
    EXPECT_EQ(recorder.messages.back().param, -1);
}

TEST_F(CorvaneListener, InitTwiceKeepsTheListAndReleaseEmptiesItQuietly)
{
    burners.add("A");
    burners.add("B");
    listenAndWait(real + 2);
    const std::string firstA = NameAt(real);

    // A second init returns 2 and neither rebuilds nor empties the list.
    EXPECT_EQ(CVInit_listener(), 2);
    EXPECT_EQ(CVGetDRDeviceCount(), real + 2);
    EXPECT_EQ(log.count("listen. count=" + std::to_string(real + 2)), 1u) << "no second listen";

    // Release: one clear line per burner, then the dealloc line, and no message.
    const size_t mark = recorder.messages.size();
    // The log is cleared so that only the lines written by the release are counted below.
    log.clear();
    CVUninit_listener();
    EXPECT_EQ(recorder.messages.size(), mark);
    EXPECT_EQ(g_pDRListener, nullptr);
    const auto lines = log.lines();
    // One clear line for each of the real + 2 burners, plus the dealloc line.
    ASSERT_EQ(lines.size(), static_cast<size_t>(real + 3));
    // The hex part is the address of the record being cleared.
    const std::regex clearLine("clear\\(\\), removeObjec:0x[0-9a-f]+");
    for (int i = 0; i < real + 2; ++i)
        EXPECT_TRUE(std::regex_match(lines[static_cast<size_t>(i)], clearLine)) << lines[i];
    EXPECT_EQ(lines.back(), "dealloc DeviceListener");

    // Without a listener nothing is found.
    DR_DeviceInfo info{};
    EXPECT_EQ(CVGetDRDeviceCount(), 0);
    EXPECT_EQ(CVGetDRDevice(0), nullptr);
    EXPECT_EQ(CVGetDeviceInfo(0, &info), 0);

    // A new listener starts empty and fills again from the announcements.
    ASSERT_EQ(CVInit_listener(), 1);
    // The new listener starts empty, and the burners come back only through later announcements.
    EXPECT_EQ(CVGetDRDeviceCount(), 0);
    ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == real + 2; }));
    // A takes index real again because announcements go in name order.
    EXPECT_EQ(NameAt(real), firstA);
}

TEST_F(CorvaneListener, LookupsOutsideTheListFindNothing)
{
    burners.add("A");
    listenAndWait(real + 1);
    const int count = CVGetDRDeviceCount();
    // Negative indexes, INT32_MIN included, find nothing, just like indexes at or past the count.
    for (int index : {-1, count, count + 1, INT32_MIN})
        EXPECT_EQ(CVGetDRDevice(index), nullptr) << index;

    DRDevice *a = CVGetDRDevice(real);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(CVGetDRDeviceIndex(a), real);
    EXPECT_EQ(CVGetDRDeviceIndex(nullptr), -1);

    // A record made separately for the same folder is the same burner.
    const DRDeviceRef again = DRDevice::makeVirtual(QString::fromStdString(burners.folder("A")));
    EXPECT_TRUE(*again == *a);
    // The index lookup compares records by equality, not by pointer, so a separate record for the
    // same folder still finds real.
    EXPECT_EQ(CVGetDRDeviceIndex(const_cast<DRDevice *>(again.get())), real);

    burners.remove("A");
    ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == real; }));
    EXPECT_EQ(CVGetDRDeviceIndex(a), -1);
    EXPECT_EQ(a->displayName(), QStringLiteral("A")) << "the handed-out record stays usable";

    CVUninit_listener();
    // Once the listener is gone, every lookup gives -1.
    EXPECT_EQ(CVGetDRDeviceIndex(const_cast<DRDevice *>(again.get())), -1);
}

TEST_F(CorvaneListener, FlagStaysSetAfterUninitDevListener)
{
    listenAndWait(real);
    // This drops the listener but leaves the init flag set.
    UninitDevListener();
    EXPECT_EQ(g_pDRListener, nullptr);
    EXPECT_EQ(CVInit_listener(), 2) << "the flag is still set";
    EXPECT_EQ(g_pDRListener, nullptr);
    // InitDevListener makes a listener whatever the flag says.
    EXPECT_EQ(InitDevListener(), 1);
    EXPECT_NE(g_pDRListener, nullptr);
    CVUninit_listener();
    // CVUninit_listener clears the flag, so the next init returns 1 again.
    EXPECT_EQ(CVInit_listener(), 1);
}

TEST_F(CorvaneListener, BurnersAreListedBeforeAnyWindowIsNamed)
{
    burners.add("A");
    // With no target named, burners are still listed, but no message is recorded.
    CVSetMsgHwnd(nullptr);
    ASSERT_EQ(CVInit_listener(), 1);
    ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == real + 1; }));
    EXPECT_EQ(NameAt(real), "A");
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(CorvaneListener, RealDrivesAloneWhenNoVirtualFolderIsNamed)
{
    // Without this variable the virtual folder is not watched, so "ignored" never shows up in the
    // list.
    unsetenv("DUPLICATOR_VIRTUAL_BURNERS");
    burners.add("ignored");
    CVSetMsgHwnd(recorder.target());
    ASSERT_EQ(CVInit_listener(), 1);
    EXPECT_EQ(log.count("listen. count=" + std::to_string(real)), 1u);
    QCoreApplication::processEvents(); // runs the queued first announcements
    ASSERT_TRUE(WaitFor([&] { return recorder.countOf(MSG_DEVICE_LIST_CHANGED) == size_t(real); }));
    EXPECT_EQ(CVGetDRDeviceCount(), real);
    DR_DeviceInfo info{};
    // Index real lies past the real drives, so there is no record there.
    EXPECT_EQ(CVGetDeviceInfo(real, &info), 0);
}

} // namespace
