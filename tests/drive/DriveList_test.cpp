// The burner list and each medium's status, read through Corvane's exports from the emulated
// drive's udev entry and its answers to libburn.
#include "DriveTestSupport.h"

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
