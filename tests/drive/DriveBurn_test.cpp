// Folder burns through CVBurnFolderEx to the emulated drive: written disc-at-once, verified,
// ejected, and read back as the source.
#include "DriveTestSupport.h"

#include "DvdAddressCheck.h"
#include "DvdFixture.h"
#include "DvdTitles.h"

#include <QTemporaryDir>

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
    // The burn dialog's failure box reads the same reason, as the drive's error.
    DR_BurnFailure why{};
    ASSERT_EQ(CVGetBurnFailure(nullptr, &why), 1);
    EXPECT_EQ(why.eKind, BURN_FAILURE_DRIVE);
    const std::string detail = why.szDetail;
    for (const char *part : {"[3 0C 00]", "Medium error", "write(288,16)"})
        EXPECT_NE(detail.find(part), std::string::npos) << part << " in " << detail;
}

} // namespace

namespace
{

// The DVD-Video fixture burnt through CVBurnFolderEx (disc-at-once on DVD-R and DVD+R; a DVD+RW
// formatted first, as it comes blank from the box), verified and ejected, reads back as a player
// reads it: the sector addresses in its IFOs hold in each file system, and the
// titles are the source's.
class DriveMediumBurn : public DriveTest, public ::testing::WithParamInterface<EmulatedMedium>
{
};

TEST_P(DriveMediumBurn, DvdVideoReadsBackAsTheSource)
{
    const std::string fixture = DvdFixturePath();
    ASSERT_FALSE(fixture.empty());
    drive->insert(GetParam());
    listen();
    ASSERT_TRUE(WaitFor([&] { return StatusAt(0).stMediaInfo.bBlank == 1; }, 20000, 10));
    ASSERT_EQ(CVInit_burner(), 1);
    DR_BurnParam param{0, 1, 1};
    ASSERT_EQ(CVBurnFolderEx(0, nullptr, "FIXTURE_DVD", fixture.c_str(), &param), 0);
    const DR_BurnStatus last = followBurn();
    ASSERT_EQ(last.eState, BURN_STATE_DONE);
    EXPECT_TRUE(drive->ejected());

    QTemporaryDir dir;
    const std::string image = (dir.path() + "/disc.iso").toStdString();
    ASSERT_TRUE(WriteFile(image, drive->readRecorded()));
    const DvdAddressCheck check = CheckDvdAddresses(image);
    EXPECT_GT(check.addresses, 0);
    EXPECT_EQ(check.mismatches, "");
    EXPECT_EQ(DvdTitles(image), DvdTitles(fixture));
}

INSTANTIATE_TEST_SUITE_P(Media, DriveMediumBurn,
                         ::testing::Values(EmulatedMedium::DvdR, EmulatedMedium::DvdPlusR,
                                           EmulatedMedium::DvdPlusRwUnformatted,
                                           EmulatedMedium::DvdRwRestricted),
                         [](const auto &info) {
                             switch (info.param) {
                             case EmulatedMedium::DvdR:
                                 return std::string("DvdR");
                             case EmulatedMedium::DvdPlusR:
                                 return std::string("DvdPlusR");
                             case EmulatedMedium::DvdPlusRwUnformatted:
                                 return std::string("DvdPlusRw");
                             default:
                                 return std::string("DvdRwRestrictedOverwrite");
                             }
                         });

// The faults of a burn on the drive end it as failed, with the reason in the log, and no eject.
TEST_F(DriveTest, ReadBackThatDiffersAndDriveGoneFailTheBurn)
{
    QTemporaryDir dir;
    MakeDvdLikeFolder(dir.path() + "/src", 1 << 20);
    const QByteArray src = (dir.path() + "/src").toUtf8();
    const struct {
        const char *name;
        EmulatedFaults faults;
        std::vector<std::string> reasons; // any one of them
    } cases[] = {
        {"read-back differs",
         [] {
             EmulatedFaults f;
             f.readBackDiffers = true;
             return f;
         }(),
         {"the disc does not hold what was written"}},
        // libburn's lost connection, or the layer's own look at the node, whichever comes first.
        {"drive gone",
         [] {
             EmulatedFaults f;
             f.goneAtSector = 200;
             return f;
         }(),
         {"Lost connection to drive", "went away during the burn"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!drive)
            drive =
                bed->add(0, DriveTestbed::Kind::Writer, "EMULATED", "DVD-RW DRIVE", "EMUL_0001");
        drive->insert(EmulatedMedium::DvdR);
        drive->setFaults(c.faults);
        listen();
        ASSERT_TRUE(waitForType(0, "DVD-R"));
        ASSERT_EQ(CVInit_burner(), 1);
        DR_BurnParam param{0, 1, 1};
        log.clear();
        ASSERT_EQ(CVBurnFolderEx(0, nullptr, "V", src.constData(), &param), 0);
        if (c.faults.goneAtSector >= 0) {
            // Unplugged under the write: the kernel takes the node and udev says so.
            ASSERT_TRUE(WaitFor([&] { return drive->gone(); }, 60000, 10));
            bed->remove(std::move(drive));
        }
        EXPECT_EQ(followBurn().eState, BURN_STATE_FAILED);
        if (drive) {
            EXPECT_FALSE(drive->ejected());
        }
        std::string failure;
        for (const std::string &line : log.lines())
            if (line.rfind("The burn failed (", 0) == 0)
                failure = line;
        bool named = false;
        for (const std::string &reason : c.reasons)
            named |= failure.find(reason) != std::string::npos;
        EXPECT_TRUE(named) << failure;
        CVUninit_burner();
        CVUninit_listener();
        DriveStatusReader::stop();
    }
}

// An erase through CVEraseDiscEx blanks a DVD-RW that holds data, and the status follows.
TEST_F(DriveTest, EraseBlanksADvdRw)
{
    drive->insert(EmulatedMedium::DvdRwSequentialData);
    listen();
    ASSERT_TRUE(waitForType(0, "DVD-RW"));
    ASSERT_EQ(StatusAt(0).stMediaInfo.bBlank, 0);
    ASSERT_EQ(CVInit_burner(), 1);
    ASSERT_EQ(CVEraseDiscEx(0, nullptr, 1), 0);
    DR_EraseStatus status{};
    ASSERT_TRUE(WaitFor(
        [&] {
            return CVGetEraseStatus(nullptr, &status) >= 0 &&
                   (status.eState == ERASE_STATE_DONE || status.eState == ERASE_STATE_FAILED);
        },
        60000, 10));
    EXPECT_EQ(status.eState, ERASE_STATE_DONE);
    EXPECT_GE(drive->blankCount(), 1);
    EXPECT_TRUE(WaitFor([&] { return StatusAt(0).stMediaInfo.bBlank == 1; }, 20000, 10));
}

} // namespace
