// Folder burns through CVBurnFolderEx to the emulated drive: written disc-at-once, verified,
// ejected, and read back as the source.
#include "DriveTestSupport.h"

#include "DvdFixture.h"

namespace
{

TEST_F(DriveTest, DvdVideoBurnToDvdRIsVerifiedAndEjected)
{
    const std::string fixture = DvdFixturePath();
    ASSERT_FALSE(fixture.empty());
    drive->insert(EmulatedMedium::DvdR);
    listen();
    ASSERT_TRUE(waitForType(0, "DVD-R")) << StatusAt(0).szMediaType;
    ASSERT_EQ(CVInit_burner(), 1);
    DR_BurnParam param{0, 1, 1};
    ASSERT_EQ(CVBurnFolderEx(0, nullptr, "FIXTURE_DVD", fixture.c_str(), &param), 0);
    const DR_BurnStatus last = followBurn();
    EXPECT_EQ(last.eState, BURN_STATE_DONE);
    EXPECT_TRUE(drive->ejected());
    EXPECT_GT(drive->recordedSectors(), 0);
}

} // namespace

namespace
{

// A MEDIUM ERROR on a WRITE fails the burn, and the failure's log line names the drive's
// error: libburn's text, the sense key and code in words and the sectors of the failed WRITE.
TEST_F(DriveTest, WriteErrorReasonNamesTheDrivesError)
{
    QTemporaryDir dir;
    MakeDvdLikeFolder(dir.path() + "/src", 1 << 20);
    drive->insert(EmulatedMedium::DvdR);
    EmulatedFaults faults;
    faults.writeErrorSector = 300;
    drive->setFaults(faults);
    listen();
    ASSERT_TRUE(waitForType(0, "DVD-R"));
    ASSERT_EQ(CVInit_burner(), 1);
    DR_BurnParam param{0, 1, 1};
    const QByteArray src = (dir.path() + "/src").toUtf8();
    ASSERT_EQ(CVBurnFolderEx(0, nullptr, "V", src.constData(), &param), 0);
    EXPECT_EQ(followBurn().eState, BURN_STATE_FAILED);
    EXPECT_FALSE(drive->ejected());
    std::string failure;
    for (const std::string &line : log.lines())
        if (line.rfind("The burn failed (", 0) == 0)
            failure = line;
    ASSERT_FALSE(failure.empty());
    // The drive's sense in words, and the WRITE of 16 sectors that held sector 300.
    for (const char *part : {"[3 0C 00]", "Medium error", "Write error", "write(288,16)"})
        EXPECT_NE(failure.find(part), std::string::npos) << part << " in " << failure;
}

} // namespace
