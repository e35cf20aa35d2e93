// The main window's destination list with emulated drives: listed when the window is built, and
// following them as they are plugged in, taken away and plugged in again.
#include "EmulatedDrive.h"
#include "MainWindowTest.h"

namespace
{

using namespace mainwindowtest;

// Made before any window starts the device listener, whose udev monitor must be the test bed's.
DriveTestbed &g_bed = DriveTestbed::instance();

class DriveMainWindow : public MainWindowTest
{
};

TEST_F(DriveMainWindow, DestinationListFollowsPluggedDrives)
{
    ASSERT_TRUE(DriveTestbed::underPreload());
    std::unique_ptr<EmulatedDrive> first =
        g_bed.add(0, DriveTestbed::Kind::Writer, "EMULATED", "DVD-RW DRIVE", "EMUL_0001");
    std::unique_ptr<EmulatedDrive> reader =
        g_bed.add(2, DriveTestbed::Kind::Reader, "EMULATED", "DVD-ROM READER", "EMUL_ROM1");
    Open();
    ASSERT_TRUE(WaitForBurners(1)) << DstItems().join(',').toStdString();
    EXPECT_EQ(DstItems().first(), QStringLiteral("EMULATED DVD-RW DRIVE"));

    std::unique_ptr<EmulatedDrive> second =
        g_bed.add(1, DriveTestbed::Kind::Writer, "OTHER", "WRITER TWO", "EMUL_0002");
    ASSERT_TRUE(WaitForBurners(2));
    EXPECT_EQ(DstItems().mid(0, 2), QStringList({QStringLiteral("EMULATED DVD-RW DRIVE"),
                                                 QStringLiteral("OTHER WRITER TWO")}));

    g_bed.remove(std::move(first));
    ASSERT_TRUE(WaitForBurners(1));
    EXPECT_EQ(DstItems().first(), QStringLiteral("OTHER WRITER TWO"));

    first = g_bed.add(0, DriveTestbed::Kind::Writer, "EMULATED", "DVD-RW DRIVE", "EMUL_0001");
    ASSERT_TRUE(WaitForBurners(2));
    EXPECT_EQ(DstItems().mid(0, 2), QStringList({QStringLiteral("OTHER WRITER TWO"),
                                                 QStringLiteral("EMULATED DVD-RW DRIVE")}));
    EXPECT_FALSE(DstItems().contains(QStringLiteral("EMULATED DVD-ROM READER")));
    window.reset();
    // The drives stay in the test bed until the program ends: a status read may still run.
    static std::vector<std::unique_ptr<EmulatedDrive>> kept;
    kept.push_back(std::move(first));
    kept.push_back(std::move(second));
    kept.push_back(std::move(reader));
}

} // namespace
