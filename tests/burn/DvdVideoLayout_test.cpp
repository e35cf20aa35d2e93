// The layout of a burnt DVD-Video: every file where the IFOs' sector addresses say (read from the
// backup where an IFO's header is unreadable), in the ISO 9660, Joliet and UDF trees alike, the
// padding that makes the gaps hidden from all three and kept out of the folder being burnt, the
// last UDF anchor at the end, and the standard file order and upper-case names on the disc whatever
// the case of the folder's names. Fixture discs made by dvdauthor, burnt into virtual burners.
#include "BurnTestSupport.h"
#include "DvdAddressCheck.h"
#include "DvdFixture.h"

#include "DRBurn.h"
#include "DRTrack.h"
#include "DvdVideoLayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

// How a copy of a fixture spells its names.
enum class Spelling {
    AsAuthored,     // VIDEO_TS/VIDEO_TS.IFO, as dvdauthor wrote them
    LowercaseFiles, // VIDEO_TS/video_ts.ifo
    Lowercase,      // video_ts/video_ts.ifo, audio_ts
};

// Copies the fixture disc name into folder.
bool CopyFixture(const std::string &name, const QString &folder)
{
    const QString from = QString::fromStdString(DvdFixturePath(name));
    if (from.isEmpty())
        return false;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QDir().mkpath(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = folder + '/' + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

// Spells the names of a copy of a fixture in folder as asked.
bool Respell(const QString &folder, Spelling spelling)
{
    if (spelling == Spelling::AsAuthored)
        return true;
    const QDir videoTs(folder + "/VIDEO_TS");
    for (const QString &name : videoTs.entryList(QDir::Files)) {
        if (!QFile::rename(videoTs.filePath(name), videoTs.filePath(name.toLower())))
            return false;
    }
    return spelling == Spelling::LowercaseFiles ||
           (QFile::rename(folder + "/VIDEO_TS", folder + "/video_ts") &&
            QFile::rename(folder + "/AUDIO_TS", folder + "/audio_ts"));
}

// Every entry under folder with its size and modification time, one line each, sorted.
std::vector<std::string> Snapshot(const QString &folder)
{
    std::vector<std::string> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo &info = it.fileInfo();
        entries.push_back(QDir(folder).relativeFilePath(info.filePath()).toStdString() + " " +
                          std::to_string(info.size()) + " " +
                          std::to_string(info.lastModified().toMSecsSinceEpoch()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The files under a folder of DVD-Video files, and its folders, as the disc names them: in
// capitals ("/VIDEO_TS/VTS_01_1.VOB"), sorted.
std::vector<std::string> DiscNames(const QString &folder)
{
    std::vector<std::string> names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.push_back('/' + QDir(folder).relativeFilePath(it.next()).toUpper().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// The "Title:" lines of lsdvd for path.
std::vector<std::string> LsdvdTitles(const std::string &path)
{
    std::istringstream out(RunProgram("lsdvd", {path}));
    std::vector<std::string> titles;
    std::string line;
    while (std::getline(out, line))
        if (line.rfind("Title:", 0) == 0)
            titles.push_back(line);
    return titles;
}

// The value of key=value in udfinfo's output, "" when it is not there.
std::string UdfValue(const std::string &info, const std::string &key)
{
    const size_t at = info.find("\n" + key + "=");
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size() + 2;
    return info.substr(start, info.find('\n', start) - start);
}

// Burns track into a new virtual burner under root (of capacity sectors when given) and returns
// the burnt image's path; "" when the burn did not end done. *end gets the burn's last status.
QString Burn(const QString &root, const std::shared_ptr<DRTrack> &track, long long capacity = 0,
             DRBurnStatusSnapshot *end = nullptr)
{
    const QString burner = MakeVirtualBurner(root, QStringLiteral("B"), capacity);
    std::shared_ptr<DRBurn> burn = DRBurn::create(DRDevice::makeVirtual(burner));
    if (!burn || !burn->writeLayout(track) || !WaitFor([&] { return burn->isFinished(); }, 60000))
        return QString();
    if (end)
        *end = burn->status();
    return burn->status().state == kDRStatusStateDone ? burner + QStringLiteral("/ejected.img")
                                                      : QString();
}

TEST(DvdVideoLayoutTest, OrdersTheFilesByTheirNamesRegardlessOfCase)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/VIDEO_TS");
    // Made in a scrambled order, some in lower case, with names that are not DVD-Video files.
    for (const char *name :
         {"VTS_02_1.VOB", "vts_01_0.bup", "VIDEO_TS.BUP", "VTS_01_2.VOB", "VTS_02_0.IFO",
          "readme.txt", "video_ts.vob", "VTS_01_1.VOB", "vts_01_3.vob", "VTS_01_0.IFO",
          "VTS_02_0.BUP", "Video_TS.ifo", "VTS_01_0.VOB", "VTS_1_1.VOB", "VTS_01_1.VOBX"}) {
        QFile f(dir.path() + "/VIDEO_TS/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'x')); // two sectors; the IFOs are not real ones
    }
    std::vector<std::string> names;
    for (const DvdVideoFile &file : dvdVideoLayout(dir.path() + "/VIDEO_TS")) {
        names.push_back(file.name.toStdString());
        EXPECT_EQ(file.sectors, 2);
        EXPECT_EQ(file.gapBefore, 0) << file.name.toStdString();
    }
    const std::vector<std::string> expected = {"Video_TS.ifo", "video_ts.vob", "VIDEO_TS.BUP",
                                               "VTS_01_0.IFO", "VTS_01_0.VOB", "VTS_01_1.VOB",
                                               "VTS_01_2.VOB", "vts_01_3.vob", "vts_01_0.bup",
                                               "VTS_02_0.IFO", "VTS_02_1.VOB", "VTS_02_0.BUP"};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(dvdVideoLayout(dir.path()).empty());
}

// The gaps the fixture disc's IFOs ask for (its backup's where an IFO is unreadable), and none at
// all when an IFO does not fit the files.
struct IfoCase {
    const char *name;
    std::vector<const char *> files; // in VIDEO_TS, each changed alike
    long offset;                     // of the field changed
    long add;
    long long gaps; // sectors of all gaps
};

void PrintTo(const IfoCase &c, std::ostream *os)
{
    *os << c.name;
}

class DvdVideoLayoutIfoTest : public ::testing::TestWithParam<IfoCase>
{
};

TEST_P(DvdVideoLayoutIfoTest, LeavesTheGapsThatTheIfosAskFor)
{
    const IfoCase &c = GetParam();
    QTemporaryDir dir;
    const QString videoTs = dir.path() + "/dvd/VIDEO_TS";
    ASSERT_TRUE(CopyFixture("dvd", dir.path() + "/dvd"));
    for (const char *file : c.files) {
        ASSERT_TRUE(AddToIfoField((videoTs + '/' + file).toStdString(), c.offset, c.add));
    }
    long long gaps = 0;
    for (const DvdVideoFile &file : dvdVideoLayout(videoTs)) {
        gaps += file.gapBefore;
        if (c.gaps > 0) {
            EXPECT_EQ(file.gapBefore, file.name == "VIDEO_TS.BUP" ? c.gaps : 0)
                << file.name.toStdString();
        }
    }
    EXPECT_EQ(gaps, c.gaps);
}

// The fixture's title search pointer table is VIDEO_TS.IFO's sector 1; its second title's start
// lies 8 bytes into the second 12-byte entry.
constexpr long kSecondTitleStart = 2048 + 8 + 12 + 8;

const IfoCase kIfoCases[] = {
    {"AsAuthored", {}, 0, 0, 26},
    {"BackupInsideTheIfo", {"VIDEO_TS.IFO"}, 0x0c, -30, 0},
    {"TitleSetOverTheOneBefore", {"VIDEO_TS.IFO"}, kSecondTitleStart, -100, 0},
    {"TitleSetPastTheLargestDisc", {"VIDEO_TS.IFO"}, kSecondTitleStart, 5000000, 0},
    {"NotAnIfoButASoundBackup", {"VIDEO_TS.IFO"}, 0, 1, 26},
    {"NeitherIfoNorBackup", {"VIDEO_TS.IFO", "VIDEO_TS.BUP"}, 0, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Ifos, DvdVideoLayoutIfoTest, ::testing::ValuesIn(kIfoCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct LayoutCase {
    const char *name;
    const char *fixture;
    bool titleSetGaps;              // AddTitleSetGaps on the copy
    Spelling spelling;              // of the copy's names
    const char *zeroedHeader;       // the IFO whose header is zeroed, "" for none
    int gaps;                       // the gaps that the IFOs ask for
    std::vector<std::string> order; // the files of VIDEO_TS on the disc, in capitals
};

void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::vector<std::string> kTwoTitleSets = {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO",
                                                "VTS_01_1.VOB", "VTS_01_0.BUP", "VTS_02_0.IFO",
                                                "VTS_02_1.VOB", "VTS_02_0.BUP"};

const LayoutCase kLayoutCases[] = {
    {"ManagerWithoutMenu", "dvd", false, Spelling::AsAuthored, "", 1, kTwoTitleSets},
    {"GapsInAndBetweenTitleSets", "dvd", true, Spelling::AsAuthored, "", 4, kTwoTitleSets},
    {"MenusAndNoGap",
     "dvd-menus",
     false,
     Spelling::AsAuthored,
     "",
     0,
     {"VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.VOB",
      "VTS_01_1.VOB", "VTS_01_0.BUP"}},
    {"LowercaseNames", "dvd", false, Spelling::LowercaseFiles, "", 1, kTwoTitleSets},
    {"LowercaseFolderAndNames", "dvd", true, Spelling::Lowercase, "", 4, kTwoTitleSets},
    // A player reads the addresses from the backup; so does the layout.
    {"ManagerHeaderZeroed", "dvd", false, Spelling::AsAuthored, "VIDEO_TS.IFO", 1, kTwoTitleSets},
    {"TitleSetHeaderZeroed", "dvd", true, Spelling::Lowercase, "VTS_02_0.IFO", 4, kTwoTitleSets},
};

class DvdVideoBurnTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(DvdVideoBurnTest, EveryFileLiesWhereTheIfosSayInAllThreeTrees)
{
    const LayoutCase &c = GetParam();
    QTemporaryDir dir;
    const QString source = dir.path() + "/source";
    ASSERT_TRUE(CopyFixture(c.fixture, source));
    if (c.titleSetGaps) {
        ASSERT_TRUE(AddTitleSetGaps((source + "/VIDEO_TS").toStdString()));
    }
    if (*c.zeroedHeader) {
        ASSERT_TRUE(ZeroIfoHeader((source + "/VIDEO_TS/" + c.zeroedHeader).toStdString()));
    }
    ASSERT_TRUE(Respell(source, c.spelling));
    const std::vector<std::string> before = Snapshot(source);
    // The padding files go to a temporary folder of this test's own.
    const QString tmp = dir.path() + "/tmp";
    ASSERT_TRUE(QDir().mkpath(tmp));
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));

    QString error;
    std::shared_ptr<DRTrack> track = DRTrack::trackForRootFolder(source, "LAYOUT", &error);
    qputenv("TMPDIR", tmpdir);
    ASSERT_NE(track, nullptr) << error.toStdString();
    // genisoimage's image fills whole 16-sector blocks itself: no zeros after its last anchor.
    EXPECT_EQ(track->imageBytes(), track->trackBytes());
    const QString image = Burn(dir.path() + "/burners", track);
    ASSERT_FALSE(image.isEmpty());
    const std::string iso = image.toStdString();
    EXPECT_EQ(QFileInfo(image).size(), track->trackBytes());
    EXPECT_EQ(QFileInfo(image).size() % (16 * 2048), 0);

    const DvdAddressCheck check = CheckDvdAddresses(iso);
    EXPECT_EQ(check.mismatches, "");
    EXPECT_GE(check.addresses, static_cast<int>(c.order.size()) - 1);
    EXPECT_EQ(check.gaps, c.gaps);
    EXPECT_EQ(check.files, c.order);

    // The padding is in none of the trees: ISO 9660 and Joliet list the folder's files alone, in
    // capitals, and UDF counts as many files and folders (its root included).
    const std::vector<std::string> names = DiscNames(source);
    EXPECT_EQ(JolietFiles(image), names);
    EXPECT_EQ(UdfFiles(iso), names);
    std::vector<std::string> isoNames;
    std::istringstream isoListing(RunProgram("isoinfo", {"-f", "-i", iso}));
    for (std::string line; std::getline(isoListing, line);)
        isoNames.push_back(line.substr(0, line.find(';')));
    EXPECT_EQ(isoNames.size(), names.size());
    for (const std::string &n : isoNames) {
        EXPECT_EQ(n.find("GAP"), std::string::npos) << n;
    }
    int status = -1;
    const std::string udf = "\n" + RunProgram("udfinfo", {iso}, &status, true);
    EXPECT_EQ(status, 0);
    long long files = 0, dirs = 1;
    for (QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        (QFileInfo(it.next()).isDir() ? dirs : files)++;
    EXPECT_EQ(UdfValue(udf, "numfiles"), std::to_string(files));
    EXPECT_EQ(UdfValue(udf, "numdirs"), std::to_string(dirs));
    EXPECT_EQ(UdfValue(udf, "udfrev"), "1.02");
    EXPECT_EQ(udf.find("arning"), std::string::npos) << udf;
    const long long blocks = std::stoll("0" + UdfValue(udf, "blocks"));
    EXPECT_EQ(blocks * 2048, QFileInfo(image).size());
    EXPECT_NE(udf.find("start=" + std::to_string(blocks - 1) + ", blocks=1, type=ANCHOR"),
              std::string::npos)
        << udf;
    EXPECT_NE(RunProgram("isoinfo", {"-d", "-i", iso}).find("Joliet"), std::string::npos);

    // Players read the same titles as from the folder.
    const std::vector<std::string> titles = LsdvdTitles(source.toStdString());
    EXPECT_FALSE(titles.empty());
    EXPECT_EQ(LsdvdTitles(iso), titles);

    // Nothing was written into the folder that was burnt, and the padding files are gone.
    EXPECT_EQ(Snapshot(source), before);
    track.reset();
    EXPECT_TRUE(QDir(tmp).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DvdVideoBurnTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A disc that holds the folder's image without its gaps and its tail is too small: the burn
// fails before it writes; a disc just large enough for the track takes it.
TEST(DvdVideoCapacityTest, CountsTheGapsAndThePadding)
{
    QTemporaryDir dir;
    const QString source = dir.path() + "/source";
    ASSERT_TRUE(CopyFixture("dvd", source));
    ASSERT_TRUE(AddTitleSetGaps((source + "/VIDEO_TS").toStdString()));
    int status = -1;
    const long long plain = std::stoll(
        "0" + RunProgram("genisoimage",
                         {"-print-size", "-quiet", "-udf", "-J", source.toStdString()}, &status));
    ASSERT_EQ(status, 0);
    const long long plainBlocks = (plain + 15) / 16 * 16;
    std::shared_ptr<DRTrack> track = DRTrack::trackForRootFolder(source, "CAPACITY");
    ASSERT_NE(track, nullptr);
    ASSERT_GT(track->trackBytes() / 2048, plainBlocks);

    DRBurnStatusSnapshot end;
    EXPECT_TRUE(Burn(dir.path() + "/small", track, plainBlocks, &end).isEmpty());
    EXPECT_EQ(end.state, kDRStatusStateFailed);
    EXPECT_NE(end.error.indexOf("does not fit"), -1) << end.error.toStdString();
    EXPECT_EQ(QFileInfo(dir.path() + "/small/B/disc.img").size(), 0);

    track = DRTrack::trackForRootFolder(source, "CAPACITY");
    EXPECT_FALSE(Burn(dir.path() + "/exact", track, track->trackBytes() / 2048, &end).isEmpty())
        << end.error.toStdString();
}

} // namespace
