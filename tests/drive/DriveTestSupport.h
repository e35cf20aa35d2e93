// What the drive tests share: a test with the emulated writer sr0 listed by Corvane's device
// listener, and the burn and status helpers they all use.
#ifndef DUPLICATOR_TESTS_DRIVETESTSUPPORT_H
#define DUPLICATOR_TESTS_DRIVETESTSUPPORT_H

#include "BurnTestSupport.h"
#include "Corvane.h"
#include "CorvaneTestSupport.h"
#include "DriveStatusReader.h"
#include "EmulatedDrive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

// The medium state and type that CVGetDeviceStatus gives now for index.
inline DR_DeviceStatus StatusAt(int index)
{
    DR_DeviceStatus status;
    std::memset(&status, 0, sizeof status);
    CVGetDeviceStatus(index, &status);
    return status;
}

// A test bed with one emulated writer (sr0) that the listener lists at index 0.
class DriveTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(DriveTestbed::underPreload())
            << "run the drive tests with run-with-umockdev.sh";
        EnsureApplication();
        bed = &DriveTestbed::instance();
        unsetenv("DUPLICATOR_VIRTUAL_BURNERS");
        drive = bed->add(0, DriveTestbed::Kind::Writer, "EMULATED", "DVD-RW DRIVE", "EMUL_0001");
    }
    void TearDown() override
    {
        CVUninit_burner();
        CVUninit_listener();
        CVSetMsgHwnd(nullptr);
        DriveStatusReader::stop(); // no read runs while the drive goes
        if (bed)
            bed->remove(std::move(drive));
    }
    // Starts the listener and waits until count drives are listed.
    void listen(int count = 1)
    {
        ASSERT_EQ(CVInit_listener(), 1);
        ASSERT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() == count; })) << CVGetDRDeviceCount();
    }
    // Waits until the status of index has the media type wanted (status reads may lag behind
    // the medium by one read).
    bool waitForType(int index, const std::string &type, int timeoutMs = 20000)
    {
        return WaitFor([&] { return StatusAt(index).szMediaType == type; }, timeoutMs, 10);
    }
    // Polls CVGetBurnStatus until the burn has ended; its last status.
    DR_BurnStatus followBurn()
    {
        DR_BurnStatus status{};
        WaitFor(
            [&] {
                return CVGetBurnStatus(nullptr, &status) == 1 &&
                       (status.eState == BURN_STATE_DONE || status.eState == BURN_STATE_FAILED);
            },
            120000, 10);
        return status;
    }

    DriveTestbed *bed = nullptr;
    std::unique_ptr<EmulatedDrive> drive;
    LogLines log;
};

#endif
