// The copy engine through its exported functions, on the real DVD-Video fixture and on folders
// made here, with messages received by a window on the GUI thread.
#include "CopyReceiver.h"
#include "DvdFixture.h"
#include "DvdTitles.h"
#include "Melquist.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class Engine {
public:
    Engine() : m_handle(MQCreate()) {}
    ~Engine() { MQDestroy(m_handle); }
    void *get() const { return m_handle; }

private:
    void *m_handle;
};

// Starts a copy to receiver's window and waits for its end.
int32_t CopyAndWait(void *engine, CopyReceiver &receiver, const std::string &destination,
                    const std::string &source)
{
    MQSetMsgHWnd(engine, receiver.window());
    EXPECT_EQ(MQ_OK, MQCopyTo(engine, destination.c_str(), source.c_str()));
    EXPECT_TRUE(receiver.WaitFinished()) << "no MSG_COPY_FINISHED";
    return receiver.result();
}

// Messages in the order the dialogs rely on: whole, rising percentages, 100 last among them, then
// exactly one MSG_COPY_FINISHED, all on the GUI thread.
void ExpectWellFormedSuccess(const CopyReceiver &receiver)
{
    const auto &messages = receiver.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(uint32_t(MSG_COPY_FINISHED), messages.back().msg);
    EXPECT_EQ(1, receiver.finishedCount());
    EXPECT_EQ(MQ_COPY_DONE, receiver.result());
    int32_t last = -1;
    for (const CopyMessage &m : messages) {
        EXPECT_TRUE(m.onGuiThread);
        if (m.msg != MSG_COPY_PROGRESS)
            continue;
        EXPECT_GT(m.value, last) << "progress must rise";
        EXPECT_LE(m.value, 100);
        last = m.value;
    }
    EXPECT_EQ(100, last);
}

TEST(MelquistCopy, CopiesTheDvdByteForByteAndItStillPlaysTheSameTitles)
{
    const std::string dvd = DvdFixturePath();
    ASSERT_FALSE(dvd.empty());
    TempDir tmp;
    const std::string destination = tmp / "job";
    // A stale, longer file where a VOB goes must be replaced, not written over in place.
    ASSERT_TRUE(WriteFile(destination + "/VIDEO_TS/VTS_01_1.VOB", std::string(8 << 20, 'x')));

    Engine engine;
    CopyReceiver receiver;
    ASSERT_EQ(MQ_COPY_DONE, CopyAndWait(engine.get(), receiver, destination, dvd));
    ExpectWellFormedSuccess(receiver);

    std::string why;
    EXPECT_TRUE(TreesEqual(dvd, destination, &why)) << why;
    const auto titles = DvdTitles(destination);
    EXPECT_EQ(DvdTitles(dvd), titles);
    ASSERT_EQ(2u, titles.size());
    EXPECT_NE(titles[0].substr(titles[0].find("length")), titles[1].substr(titles[1].find("length")));

    PumpFor(200ms);
    EXPECT_EQ(1, receiver.finishedCount()) << "nothing follows MSG_COPY_FINISHED";
}

} // namespace
