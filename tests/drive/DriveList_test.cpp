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

namespace
{

// The medium of each model as CVGetDeviceStatus gives it.
TEST_F(DriveTest, MediumStatusOfEachModel)
{
    const struct {
        EmulatedMedium medium;
        const char *type;
        int noDisc, blank, erasable, overwritable;
    } cases[] = {
        {EmulatedMedium::DvdR, "DVD-R", 0, 1, 0, 1},
        {EmulatedMedium::DvdPlusR, "DVD+R", 0, 1, 0, 1},
        {EmulatedMedium::DvdPlusRDualLayer, "DVD+R DL", 0, 1, 0, 1},
        {EmulatedMedium::DvdRwSequentialData, "DVD-RW", 0, 0, 1, 0},
        {EmulatedMedium::DvdRwRestricted, "DVD-RW", 0, 1, 1, 1},
        // libburn overwrites a DVD+RW and never blanks it: not erasable.
        {EmulatedMedium::DvdPlusRwUnformatted, "DVD+RW", 0, 1, 0, 1},
        {EmulatedMedium::DvdPlusRwFormatted, "DVD+RW", 0, 1, 0, 1},
        {EmulatedMedium::None, "No Disc", 1, 0, 0, 0},
        {EmulatedMedium::TrayOpen, "No Disc", 1, 0, 0, 0},
    };
    listen();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // Through a blank tray, so that each case is a change the status follows.
        drive->insert(EmulatedMedium::DvdRom);
        ASSERT_TRUE(waitForType(0, "DVD-ROM")) << StatusAt(0).szMediaType;
        drive->insert(c.medium);
        ASSERT_TRUE(waitForType(0, c.type)) << StatusAt(0).szMediaType;
        const DR_DeviceStatus s = StatusAt(0);
        EXPECT_EQ(s.bBusy, 0);
        EXPECT_EQ(s.bNoDisc, c.noDisc);
        EXPECT_EQ(s.stMediaInfo.bBlank, c.blank);
        EXPECT_EQ(s.stMediaInfo.bErasable, c.erasable);
        EXPECT_EQ(s.stMediaInfo.bOverwritable, c.overwritable);
        EXPECT_STREQ(s.szMediaState, c.noDisc ? "No Media" : "Media Present");
    }
}

// A disc that is still spinning up (NOT READY, becoming ready) and the unit attention of a new
// medium end as the medium itself, once the drive is ready.
TEST_F(DriveTest, DiscBecomingReadyReadsAsItsMediumOnceReady)
{
    EmulatedFaults faults;
    faults.becomingReadyCount = 6;
    drive->setFaults(faults);
    drive->insert(EmulatedMedium::DvdR);
    listen();
    EXPECT_TRUE(waitForType(0, "DVD-R")) << StatusAt(0).szMediaType;
    EXPECT_EQ(StatusAt(0).stMediaInfo.bBlank, 1);
}

// Hot-plug: a drive added after listening started is appended, a removed one leaves the list,
// and the same drive added again comes back at the end; every change sends one list message.
TEST_F(DriveTest, HotPlugAddChangeRemoveAndAddAgain)
{
    MessageRecorder window;
    CVSetMsgHwnd(window.target());
    listen();
    window.messages.clear();
    std::unique_ptr<EmulatedDrive> second =
        bed->add(1, DriveTestbed::Kind::Writer, "OTHER", "WRITER TWO", "EMUL_0002");
    ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == 2; }));
    EXPECT_EQ(NameAt(1), "OTHER WRITER TWO");
    EXPECT_EQ(window.countOf(MSG_DEVICE_LIST_CHANGED), 1u);

    window.messages.clear();
    second->insert(EmulatedMedium::DvdPlusR);
    ASSERT_TRUE(WaitFor([&] { return window.countOf(MSG_DEVICE_STATUS_CHANGED) > 0; }));
    EXPECT_EQ(window.messages.front().param, 1);
    EXPECT_TRUE(waitForType(1, "DVD+R"));

    window.messages.clear();
    bed->remove(std::move(drive));
    ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == 1; }));
    EXPECT_EQ(NameAt(0), "OTHER WRITER TWO");
    EXPECT_EQ(window.countOf(MSG_DEVICE_LIST_CHANGED), 1u);
    EXPECT_EQ(CVGetDRDevice(1), nullptr);

    window.messages.clear();
    drive = bed->add(0, DriveTestbed::Kind::Writer, "EMULATED", "DVD-RW DRIVE", "EMUL_0001");
    ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == 2; }));
    EXPECT_EQ(NameAt(1), "EMULATED DVD-RW DRIVE");
    EXPECT_EQ(window.countOf(MSG_DEVICE_LIST_CHANGED), 1u);
    CVUninit_listener();
    DriveStatusReader::stop();
    bed->remove(std::move(second));
}

} // namespace
