// The burner list and each medium's status, read through Corvane's exports from the emulated
// drive's udev entry and its answers to libburn.
#include "DriveTestSupport.h"

#include "LibburnAdapter.h"

namespace
{

TEST_F(DriveTest, WriterIsListedWithItsNameAndBus)
{
    listen();
    DR_DeviceInfo info{};
    ASSERT_EQ(CVGetDeviceInfo(0, &info), 1);
    EXPECT_STREQ(info.szName, "EMULATED DVD-RW DRIVE");
    EXPECT_STREQ(info.szInterconnect, "ATA");
}

} // namespace

namespace
{

// A DVD-ROM reader (ID_CDROM_DVD but no writer property, no writable profile) is no burner: it
// is never listed, neither when listening starts nor when it is plugged in later.
TEST_F(DriveTest, DvdRomReaderIsNeverListed)
{
    std::unique_ptr<EmulatedDrive> reader =
        bed->add(1, DriveTestbed::Kind::Reader, "EMULATED", "DVD-ROM READER", "EMUL_ROM1");
    reader->insert(EmulatedMedium::DvdRom);
    MessageRecorder window;
    CVSetMsgHwnd(window.target());
    listen(1);
    EXPECT_STREQ(NameAt(0).c_str(), "EMULATED DVD-RW DRIVE");

    bed->remove(std::move(reader));
    reader = bed->add(1, DriveTestbed::Kind::Reader, "EMULATED", "DVD-ROM READER", "EMUL_ROM1");
    // The writer's change goes through the same monitor after the reader's add: once it has
    // arrived, the reader's add has been seen too.
    window.messages.clear();
    drive->change();
    ASSERT_TRUE(WaitFor([&] { return window.countOf(MSG_DEVICE_STATUS_CHANGED) > 0; }));
    EXPECT_EQ(CVGetDRDeviceCount(), 1);
    EXPECT_EQ(window.countOf(MSG_DEVICE_LIST_CHANGED), 0u);
    bed->remove(std::move(reader));
}

// A drive that another program holds reads busy, whether that program opened it exclusively
// (EBUSY) or holds its lock as libburn does; once it lets go, the medium reads again.
TEST_F(DriveTest, DriveHeldByAnotherProgramReadsBusy)
{
    drive->insert(EmulatedMedium::DvdR);
    listen();
    ASSERT_TRUE(waitForType(0, "DVD-R"));
    ASSERT_EQ(StatusAt(0).bBusy, 0);
    for (const bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "exclusive open" : "lock");
        if (exclusive)
            bed->holdExclusive(*drive, true);
        else
            ASSERT_TRUE(WaitFor([&] { return bed->holdLock(*drive, true); }));
        EXPECT_TRUE(WaitFor([&] { return StatusAt(0).bBusy == 1; }, 20000, 10));
        const DR_DeviceStatus held = StatusAt(0);
        EXPECT_EQ(held.bNoDisc, 0) << held.szMediaType;
        if (exclusive)
            bed->holdExclusive(*drive, false);
        else
            bed->holdLock(*drive, false);
        EXPECT_TRUE(WaitFor(
            [&] {
                const DR_DeviceStatus s = StatusAt(0);
                return s.bBusy == 0 && std::string(s.szMediaType) == "DVD-R";
            },
            20000, 10));
    }
}

} // namespace

namespace
{

// Listing, the medium's status and its changes, all read on the GUI thread (this test's thread
// runs the application's event loop), never grab the drive there: the layer counts such grabs.
TEST_F(DriveTest, NoCallOfTheGuiThreadGrabsADrive)
{
    ASSERT_EQ(QCoreApplication::instance()->thread(), QThread::currentThread());
    const int before = LibburnAdapter::guiThreadGrabs();
    drive->insert(EmulatedMedium::DvdR);
    listen();
    EXPECT_TRUE(waitForType(0, "DVD-R")) << StatusAt(0).szMediaType;
    drive->insert(EmulatedMedium::None);
    EXPECT_TRUE(waitForType(0, "No Disc")) << StatusAt(0).szMediaType;
    EXPECT_EQ(LibburnAdapter::guiThreadGrabs(), before);
}

} // namespace
