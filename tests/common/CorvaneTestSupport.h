// What the Corvane suites share: a folder of virtual burners, a window that records the library's
// messages and the library's log lines. The application object whose event loop delivers the
// burner notifications, and waiting on a condition while that loop runs, come from the burn
// tests' helpers (EnsureApplication, WaitFor).
#ifndef DUPLICATOR_TESTS_CORVANETESTSUPPORT_H
#define DUPLICATOR_TESTS_CORVANETESTSUPPORT_H

#include "BurnTestSupport.h"
#include "Corvane.h"
#include "CorvaneLog.h"
#include "DvdFixture.h"

#include <QDir>
#include <QObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

// A folder named by DUPLICATOR_VIRTUAL_BURNERS while the object lives.
class VirtualBurners
{
  public:
    VirtualBurners() { setenv("DUPLICATOR_VIRTUAL_BURNERS", m_dir.path().c_str(), 1); }
    ~VirtualBurners() { unsetenv("DUPLICATOR_VIRTUAL_BURNERS"); }

    std::string folder(const std::string &name) const { return m_dir / name; }
    std::string add(const std::string &name) const
    {
        const std::string path = folder(name);
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }
    void remove(const std::string &name) const
    {
        const std::string path = folder(name);
        for (const char *file : {"disc.img", "ejected.img", "type", "capacity"})
            std::remove((path + "/" + file).c_str());
        EXPECT_EQ(::rmdir(path.c_str()), 0) << path;
    }
    // Puts file (disc.img, type, capacity) of burner name in place in one step: written aside,
    // then renamed, so that a watcher sees a single change.
    void putFile(const std::string &name, const std::string &file, const std::string &content) const
    {
        const std::string aside = m_dir / ("." + name + "." + file);
        ASSERT_TRUE(WriteFile(aside, content));
        ASSERT_EQ(std::rename(aside.c_str(), (folder(name) + "/" + file).c_str()), 0);
    }
    void setMedium(const std::string &name, const std::string &content) const
    {
        putFile(name, "disc.img", content);
    }
    void removeMedium(const std::string &name) const
    {
        ASSERT_EQ(std::remove((folder(name) + "/disc.img").c_str()), 0);
    }
    const std::string &root() const { return m_dir.path(); }

  private:
    TempDir m_dir{"corvane-burners"};
};

// A window that records every MSG_DEVICE_* message, with the list's count at that moment.
class MessageRecorder
{
  public:
    struct Message {
        uint32_t number;
        int32_t param;
        int countWhenSent;
    };

    MessageRecorder()
    {
        m_target = MEGetWindowTarget(&m_window);
        const EventTypeSpec specs[] = {{MSG_DEVICE_LIST_CHANGED, kDREventKind},
                                       {MSG_DEVICE_STATUS_CHANGED, kDREventKind}};
        MEInstallEventHandler(m_target, &MessageRecorder::handle, 2, specs, this, nullptr);
    }
    WindowRef target() const { return m_target; }

    std::vector<Message> messages;

    size_t countOf(uint32_t number) const
    {
        size_t n = 0;
        for (const Message &m : messages)
            n += m.number == number;
        return n;
    }

  private:
    static int32_t handle(EventRef event, void *self)
    {
        static_cast<MessageRecorder *>(self)->messages.push_back(
            {MEGetEventClass(event), MEGetMessageParam(event, kDRParamWPAM), CVGetDRDeviceCount()});
        return 1;
    }

    QObject m_window;
    WindowRef m_target = nullptr;
};

// The library's log lines written while the object lives.
class LogLines
{
  public:
    LogLines() { CVSetLogHook(&LogLines::hook, this); }
    ~LogLines() { CVSetLogHook(nullptr, nullptr); }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_lines;
    }
    size_t count(const std::string &line) const
    {
        size_t n = 0;
        for (const std::string &l : lines())
            n += l == line;
        return n;
    }
    bool has(const std::string &line) const { return count(line) > 0; }
    void clear()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_lines.clear();
    }

  private:
    static void hook(const char *line, void *self)
    {
        auto *me = static_cast<LogLines *>(self);
        std::lock_guard<std::mutex> g(me->m_lock);
        me->m_lines.emplace_back(line);
    }

    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// The name of the burner at index, "" when there is none.
inline std::string NameAt(int index)
{
    DR_DeviceInfo info{};
    return CVGetDeviceInfo(index, &info) ? std::string(info.szName) : std::string();
}

// The number of optical drives the machine has (listed before the virtual burners), counted
// from sysfs rather than through the library.
inline int RealDriveCount()
{
    return QDir(QStringLiteral("/sys/class/block"))
        .entryList({QStringLiteral("sr*")}, QDir::AllEntries | QDir::System)
        .size();
}

// A test with a folder of virtual burners; it leaves the library as it found it.
class VirtualBurnerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        EnsureApplication();
        real = RealDriveCount();
    }
    void TearDown() override
    {
        CVUninit_listener();
        CVUninit_burner();
        CVSetMsgHwnd(nullptr);
    }
    // Starts the listener and waits until the drives and virtualCount burners are listed;
    // returns the index of the first virtual burner.
    int listen(int virtualCount)
    {
        EXPECT_EQ(CVInit_listener(), 1);
        EXPECT_EQ(CVGetDRDeviceCount(), 0) << "announcements come from the event loop";
        EXPECT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == real + virtualCount; }));
        return real;
    }

    int real = 0; // optical drives of the machine, listed first
    VirtualBurners burners;
};

#endif
