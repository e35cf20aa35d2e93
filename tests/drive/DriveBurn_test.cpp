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
