// Burner information and medium status of virtual burners, read through the exports.
#include "CorvaneTestSupport.h"

#include "CorvanePrivate.h"
#include "DRBurn.h"
#include "DRDevice.h"
#include "DRErase.h"

#include <cstring>

namespace
{

using CorvaneDeviceInfo = VirtualBurnerTest;

struct MediumCase {
    const char *name;
    const char *type;   // content of the "type" file, nullptr for none
    const char *medium; // content of disc.img, nullptr for none
    bool ejected;       // an ejected.img lies there instead
    const char *state;
    const char *mediaType;
    DR_MediaInfo flags; // blank, erasable, overwritable, used, free, overwritable space
    int noDisc;
};

// The index of the burner named name, listed from first on; -1 when it is not listed.
int IndexOf(const std::string &name, int first)
{
    for (int i = first; i < CVGetDRDeviceCount(); ++i)
        if (NameAt(i) == name)
            return i;
    return -1;
}

TEST_F(CorvaneDeviceInfo, MediumStatusFollowsTheMediumFile)
{
    const std::string written(5000, 'w');
    const MediumCase cases[] = {
        {"no-disc", nullptr, nullptr, false, "No Media", "No Disc", {0, 0, 0, 0, 0, 0}, 1},
        {"ejected", nullptr, nullptr, true, "No Media", "No Disc", {0, 0, 0, 0, 0, 0}, 1},
        {"blank-dvdr", nullptr, "", false, "Media Present", "DVD-R", {1, 0, 1, 0, 1, 1}, 0},
        {"written-dvdr",
         nullptr,
         written.c_str(),
         false,
         "Media Present",
         "DVD-R",
         {0, 0, 0, 1, 0, 0},
         0},
        {"blank-dvdrw", "DVD+RW\n", "", false, "Media Present", "DVD+RW", {1, 1, 1, 0, 1, 1}, 0},
        {"written-dvdrw",
         "DVD-RW",
         written.c_str(),
         false,
         "Media Present",
         "DVD-RW",
         {0, 1, 1, 1, 0, 1},
         0},
    };
    for (const MediumCase &c : cases) {
        burners.add(c.name);
        if (c.type)
            burners.putFile(c.name, "type", c.type);
        if (c.medium)
            burners.setMedium(c.name, c.medium);
        if (c.ejected)
            burners.putFile(c.name, "ejected.img", written);
    }
    const int first = listen(static_cast<int>(std::size(cases)));

    for (const MediumCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int index = IndexOf(c.name, first);
        ASSERT_GE(index, 0);

        DR_DeviceStatus status;
        std::memset(&status, 0xAB, sizeof status);
        ASSERT_EQ(CVGetDeviceStatus(index, &status), 1);
        EXPECT_STREQ(status.szMediaState, c.state);
        EXPECT_STREQ(status.szMediaType, c.mediaType);
        EXPECT_EQ(status.bBusy, 0);
        EXPECT_EQ(status.bNoDisc, c.noDisc);
        EXPECT_EQ(status.stMediaInfo.bBlank, c.flags.bBlank);
        EXPECT_EQ(status.stMediaInfo.bErasable, c.flags.bErasable);
        EXPECT_EQ(status.stMediaInfo.bOverwritable, c.flags.bOverwritable);
        EXPECT_EQ(status.stMediaInfo.bBlocksUsed, c.flags.bBlocksUsed);
        EXPECT_EQ(status.stMediaInfo.bBlocksFree, c.flags.bBlocksFree);
        EXPECT_EQ(status.stMediaInfo.bOverwritableSpace, c.flags.bOverwritableSpace);
        // The whole record was zeroed first: nothing of the 0xAB filling is left.
        const auto *bytes = reinterpret_cast<const unsigned char *>(&status);
        for (size_t i = 0; i < sizeof status; ++i)
            ASSERT_NE(bytes[i], 0xAB) << "byte " << i;
    }

    // The flags say what a burn and then an erase of the medium do: a burn (which writes from
    // the medium's start) succeeds exactly on an overwritable medium, blank or rewritable, and
    // an erase exactly on an erasable one.
    TempDir work("medium-burns");
    const QString source = QString::fromStdString(work / "src");
    MakeDvdLikeFolder(source, 4096);
    ASSERT_EQ(CVInit_burner(), 1);
    for (const MediumCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int index = IndexOf(c.name, first);
        ASSERT_GE(index, 0);
        DR_BurnParam keep{0, 0, 0}; // no verification, the disc stays in place
        ASSERT_EQ(CVBurnFolderEx(index, nullptr, "V", source.toUtf8().constData(), &keep), 0);
        const std::shared_ptr<DRBurn> burn = g_pCorvane->getBurnObj();
        ASSERT_NE(burn, nullptr);
        ASSERT_TRUE(WaitFor([&] { return burn->isFinished(); }));
        const bool burnt = burn->status().state == kDRStatusStateDone;
        EXPECT_EQ(burnt, c.flags.bOverwritable == 1) << burn->status().error.toStdString();
        if (c.flags.bBlank) {
            EXPECT_TRUE(burnt) << "a blank medium takes a burn";
        }

        ASSERT_EQ(CVEraseDiscEx(index, nullptr, 1), 0);
        const std::shared_ptr<DRErase> erase = g_pCorvane->getEraseObj();
        ASSERT_NE(erase, nullptr);
        ASSERT_TRUE(WaitFor([&] { return erase->isFinished(); }));
        EXPECT_EQ(erase->status().state == kDRStatusStateDone, c.flags.bErasable == 1)
            << erase->status().error.toStdString();
    }
}

TEST_F(CorvaneDeviceInfo, StatusFollowsTheMediumAsItChanges)
{
    burners.add("drive");
    const int index = listen(1);
    auto read = [&] {
        DR_DeviceStatus status{};
        EXPECT_EQ(CVGetDeviceStatus(index, &status), 1);
        return status;
    };
    EXPECT_EQ(read().bNoDisc, 1);
    burners.setMedium("drive", "");
    EXPECT_EQ(read().stMediaInfo.bBlank, 1);
    burners.setMedium("drive", "data");
    EXPECT_EQ(read().stMediaInfo.bBlank, 0);
    EXPECT_EQ(read().stMediaInfo.bBlocksUsed, 1);

    // A burn of this process marks the burner busy, whatever the medium.
    DRDevice *device = CVGetDRDevice(index);
    ASSERT_NE(device, nullptr);
    DRDevice::setBusy(*device, true);
    EXPECT_EQ(read().bBusy, 1);
    DRDevice::setBusy(*device, false);
    EXPECT_EQ(read().bBusy, 0);

    // A capacity that is no positive number counts as the default one.
    burners.setMedium("drive", "");
    for (const char *capacity : {"not a number", "0", "-5"}) {
        burners.putFile("drive", "capacity", capacity);
        EXPECT_EQ(read().stMediaInfo.bBlocksFree, 1) << capacity;
    }
}

// The room a burn can write: a blank disc's capacity, a rewritable disc's whole space even while it
// holds data, nothing on a written write-once disc or without a disc.
TEST_F(CorvaneDeviceInfo, MediumRoomIsWhatABurnCanWrite)
{
    burners.add("drive");
    const int index = listen(1);
    const struct {
        const char *name;
        const char *medium; // nullptr: no disc
        const char *type;
        const char *capacity;
        int result;
        int64_t sectors;
    } cases[] = {
        {"no disc", nullptr, "DVD-R", "", 0, 0},
        {"blank DVD-R", "", "DVD-R", "", 1, 2298496},
        {"blank of 16 sectors", "", "DVD-R", "16", 1, 16},
        {"written DVD-R", "data", "DVD-R", "", 0, 0},
        {"written DVD+RW", "data", "DVD+RW", "", 1, 2295104},
        {"blank DVD+R DL", "", "DVD+R DL", "", 1, 4173824},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        burners.putFile("drive", "type", c.type);
        burners.putFile("drive", "capacity", c.capacity);
        if (c.medium)
            burners.setMedium("drive", c.medium);
        else
            std::remove((burners.folder("drive") + "/disc.img").c_str());
        int64_t sectors = -7;
        EXPECT_EQ(CVGetMediumRoom(index, &sectors), c.result);
        EXPECT_EQ(sectors, c.result == 1 ? c.sectors : -7);
    }
    int64_t untouched = -7;
    EXPECT_EQ(CVGetMediumRoom(index + 1, &untouched), 0);
    EXPECT_EQ(untouched, -7);
    EXPECT_EQ(CVGetMediumRoom(index, nullptr), -1);
}

TEST_F(CorvaneDeviceInfo, BadArgumentsLeaveTheRecordAlone)
{
    burners.add("only");
    const int index = listen(1);
    EXPECT_EQ(CVGetDeviceInfo(index, nullptr), 0);
    EXPECT_EQ(CVGetDeviceStatus(index, nullptr), 0);

    for (int bad : {-1, index + 1}) {
        SCOPED_TRACE(bad);
        DR_DeviceStatus status;
        std::memset(&status, 0x5A, sizeof status);
        DR_DeviceInfo info;
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(CVGetDeviceStatus(bad, &status), 0);
        EXPECT_EQ(CVGetDeviceInfo(bad, &info), 0);
        const auto *s = reinterpret_cast<const unsigned char *>(&status);
        const auto *i = reinterpret_cast<const unsigned char *>(&info);
        EXPECT_TRUE(std::all_of(s, s + sizeof status, [](unsigned char b) { return b == 0x5A; }));
        EXPECT_TRUE(std::all_of(i, i + sizeof info, [](unsigned char b) { return b == 0x5A; }));
    }

    DR_MediaInfo media;
    std::memset(&media, 0x5A, sizeof media);
    EXPECT_EQ(GetDeviceMediaInfo(nullptr, &media), 0);
    EXPECT_EQ(media.bBlank, 0x5A5A5A5A);
    DRMediaDescription description;
    EXPECT_EQ(GetDeviceMediaInfo(&description, nullptr), 0);
}

TEST_F(CorvaneDeviceInfo, MediaFlagsReduceCountsToZeroOrOne)
{
    DRMediaDescription d;
    d.blank = true;
    d.blocksUsed = 1000000;
    d.blocksFree = 0;
    d.overwritableSpace = 7;
    DR_MediaInfo out;
    std::memset(&out, 0x77, sizeof out);
    ASSERT_EQ(GetDeviceMediaInfo(&d, &out), 1);
    EXPECT_EQ(out.bBlank, 1);
    EXPECT_EQ(out.bErasable, 0);
    EXPECT_EQ(out.bOverwritable, 0);
    EXPECT_EQ(out.bBlocksUsed, 1);
    EXPECT_EQ(out.bBlocksFree, 0);
    EXPECT_EQ(out.bOverwritableSpace, 1);
}

TEST_F(CorvaneDeviceInfo, TextsFitTheirFieldAndAreCutOnAWholeCharacter)
{
    const std::string e = "\xC3\xA9";             // é, two bytes
    const std::string smile = "\xF0\x9F\x98\x80"; // four bytes
    struct NameCase {
        std::string folder;
        std::string expected;
    };
    const NameCase cases[] = {
        {std::string(127, 'n'), std::string(127, 'n')},
        {std::string(126, 'a') + e + "bc", std::string(126, 'a')},     // é would straddle 127
        {std::string(125, 'b') + e + "cd", std::string(125, 'b') + e}, // é ends at byte 127
        {std::string(125, 'c') + smile, std::string(125, 'c')},        // 4 bytes from 125
        {std::string(123, 'd') + smile + "xyz", std::string(123, 'd') + smile},
    };
    for (const NameCase &c : cases)
        burners.add(c.folder);
    // The 63-byte fields cut the same way: a medium type whose é would end past byte 63.
    burners.putFile(cases[0].folder, "type", std::string(62, 'T') + e + "x");
    burners.setMedium(cases[0].folder, "");
    const int first = listen(static_cast<int>(std::size(cases)));

    std::vector<std::string> names;
    for (int i = first; i < CVGetDRDeviceCount(); ++i) {
        DR_DeviceInfo info;
        std::memset(&info, 0x33, sizeof info);
        ASSERT_EQ(CVGetDeviceInfo(i, &info), 1);
        const void *nul = std::memchr(info.szName, 0, sizeof info.szName);
        ASSERT_NE(nul, nullptr) << "the name must end inside its field";
        EXPECT_STREQ(info.szInterconnect, "Virtual");
        names.emplace_back(info.szName);
    }
    for (const NameCase &c : cases)
        EXPECT_NE(std::find(names.begin(), names.end(), c.expected), names.end())
            << c.expected.size() << " bytes";
    // The 127-byte name fills the field up to its NUL in the last byte.
    for (int i = first; i < CVGetDRDeviceCount(); ++i) {
        DR_DeviceInfo info{};
        CVGetDeviceInfo(i, &info);
        if (std::string(info.szName) == cases[0].expected) {
            EXPECT_EQ(info.szName[127], '\0');
            DR_DeviceStatus status{};
            ASSERT_EQ(CVGetDeviceStatus(i, &status), 1);
            EXPECT_EQ(std::string(status.szMediaType), std::string(62, 'T'));
        }
    }
}

} // namespace

namespace
{

// A drive record for a node with no drive behind it: libburn finds nothing there, and a drive
// that a burn of ours holds is reported busy without being inquired.
TEST(CorvaneDriveStatus, MissingDriveReadsAsNoMediaAndOurBusyDriveIsNotInquired)
{
    const DRDeviceRef drive = DRDevice::makeDrive(QStringLiteral("/dev/duplicator-no-such-sr9"),
                                                  QStringLiteral("Vendor Model"),
                                                  QStringLiteral("USB"), QStringLiteral("S1"));
    DRDeviceStatusInfo status = drive->status();
    EXPECT_FALSE(status.busy);
    EXPECT_FALSE(status.hasMedia);
    EXPECT_EQ(status.mediaState, QLatin1String(kDRDeviceMediaStateNone));

    DRDevice::setBusy(*drive, true);
    status = drive->status();
    EXPECT_TRUE(status.busy);
    EXPECT_EQ(status.mediaState, QLatin1String(kDRDeviceMediaStateInTransition));
    DRDevice::setBusy(*drive, false);
    EXPECT_FALSE(drive->status().busy);

    // Another drive that later takes the same node is another burner.
    const DRDeviceRef other = DRDevice::makeDrive(drive->path(), drive->displayName(),
                                                  drive->interconnect(), QStringLiteral("S2"));
    EXPECT_FALSE(*drive == *other);
    EXPECT_TRUE(DRDeviceEqual(
        drive, DRDevice::makeDrive(drive->path(), QString(), QString(), QStringLiteral("S1"))));
}

} // namespace
