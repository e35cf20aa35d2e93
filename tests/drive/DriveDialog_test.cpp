// The burn progress dialog with the emulated drive: a burner that another program holds is said
// to be in use, no disc is asked for, and the burn starts once the burner is free.
#include "DialogTestKit.h"
#include "EmulatedDrive.h"

#include "Corvane.h"
#include "DVDprogDialog.h"
#include "DvdFixture.h"
#include "InsertDiscDialog.h"
#include "Wide.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace
{

// Made before the dialog tests' environment starts the device listener, whose udev monitor must
// be the test bed's.
DriveTestbed &g_bed = DriveTestbed::instance();

bool InsertDiscDialogOpen()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<InsertDiscDialog *>(w) && w->isVisible())
            return true;
    return false;
}

TEST(DriveDialog, HeldBurnerIsSaidToBeInUseAndBurntOnceFree)
{
    ASSERT_TRUE(DriveTestbed::underPreload());
    DriveTestbed &bed = g_bed;
    // Plugged in after the dialog tests' two virtual burners were listed: it comes third. The
    // drive stays in the test bed until the program ends.
    static std::unique_ptr<EmulatedDrive> drive =
        bed.add(0, DriveTestbed::Kind::Writer, "EMULATED", "DVD-RW DRIVE", "EMUL_0001");
    ASSERT_TRUE(kit::WaitForBurnerCount(3));
    const int index = 2;
    drive->insert(EmulatedMedium::DvdR);
    bed.holdExclusive(*drive, true);
    ASSERT_TRUE(kit::WaitUntil(
        [&] {
            DR_DeviceStatus s;
            std::memset(&s, 0, sizeof s);
            return CVGetDeviceStatus(index, &s) == 1 && s.bBusy == 1;
        },
        20000));

    TempDir work("drive-dialog");
    const std::string job = work / "buffer/DUPLICATOR_TEST";
    std::filesystem::create_directories(job);
    kit::Prompts prompts;
    DVDprogDialog dialog(nullptr, Wide(kit::DvdSource()).c_str(), Wide(job).c_str(),
                         L"DUPLICATOR_TEST", index, kit::Engine());
    bool askedForDisc = false;
    kit::Recorder asked([&] {
        askedForDisc |= InsertDiscDialogOpen();
        return QString();
    });
    EXPECT_TRUE(kit::RunDialog(
        dialog, {{"the burner said to be in use",
                  [&] { return dialog.labStatus->text() == kit::Text(L"LBL_BurnerInUse_Caption"); },
                  [&] { bed.holdExclusive(*drive, false); }},
                 {"the burn to be done", [&] { return dialog.cboxBuf->isVisible(); },
                  [&] { kit::Click(dialog.pbtnCancel); }}}));
    EXPECT_FALSE(askedForDisc) << "a disc was asked for while it was there";
    EXPECT_TRUE(prompts.Shown().isEmpty());
    EXPECT_TRUE(drive->ejected());
    EXPECT_GT(drive->recordedSectors(), 0);
    CVSetMsgHwnd(nullptr);
}

} // namespace
