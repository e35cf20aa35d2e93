// Folder and image burns through Corvane's exports into virtual burners, as the program starts
// them: what of a folder reaches the disc (the files behind links; of a folder that holds a
// DVD-Video, its VIDEO_TS and AUDIO_TS alone), a file that changes during the burn failing it, an
// image that lacks a DVD-Video file or holds one out of place failing it, and the volume name in
// each of the disc's file systems.
#include "BurnTestSupport.h"
#include "CorvaneTestSupport.h"
#include "DvdAddressCheck.h"
#include "DvdFixture.h"

#include "CorvanePrivate.h"
#include "DRBurn.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The status of the burn that Corvane's own burner object holds.
DRBurnStatusSnapshot HeldBurnStatus()
{
    const CorvaneRef corvane = CVAcquireCorvane(nullptr);
    const std::shared_ptr<DRBurn> burn = corvane ? corvane->getBurnObj() : nullptr;
    return burn ? burn->status() : DRBurnStatusSnapshot();
}

// The fixture's DVD-Video files, by name.
std::vector<std::string> FixtureFiles()
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(DvdFixturePath() + "/VIDEO_TS"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the disc of the fixture holds in its Joliet and UDF trees.
std::vector<std::string> FixtureDiscNames()
{
    std::vector<std::string> names = {"/AUDIO_TS", "/VIDEO_TS"};
    for (const std::string &name : FixtureFiles())
        names.push_back("/VIDEO_TS/" + name);
    return names;
}

// One burner "B" with a blank disc, listed, and Corvane's burner object made.
class FolderImageTest : public VirtualBurnerTest
{
  protected:
    // The burner's index; speed (kilobytes a second) paces it when given.
    int start(long long speed = 0)
    {
        burners.add("B");
        burners.setMedium("B", "");
        if (speed > 0)
            burners.putFile("B", "speed", std::to_string(speed));
        const int index = listen(1);
        EXPECT_EQ(CVInit_burner(), 1);
        return index;
    }
    void newDisc()
    {
        std::remove(disc().c_str());
        burners.setMedium("B", "");
    }
    std::string disc() const { return burners.folder("B") + "/ejected.img"; }
    // Polls the held burn to its end, calling during at each look; its last status.
    static DRBurnStatusSnapshot
    follow(const std::function<void(const DRBurnStatusSnapshot &)> &during = nullptr)
    {
        DRBurnStatusSnapshot status;
        EXPECT_TRUE(WaitFor(
            [&] {
                status = HeldBurnStatus();
                if (during)
                    during(status);
                return status.state == kDRStatusStateDone || status.state == kDRStatusStateFailed;
            },
            60000));
        return status;
    }
    DRBurnStatusSnapshot burnFolder(int index, const std::string &folder, const char *name = "DVD")
    {
        DR_BurnParam param{0, 1, 1};
        EXPECT_EQ(CVBurnFolderEx(index, nullptr, name, folder.c_str(), &param), 0);
        return follow();
    }

    TempDir work{"folder-image"};
};

void CopyFixtureTo(const std::string &videoTs)
{
    fs::create_directories(videoTs);
    fs::copy(DvdFixturePath() + "/VIDEO_TS", videoTs, fs::copy_options::recursive);
}

// Links stand for the folder's files: the burn follows them, as the user who sees the files
// there expects.
struct LinkCase {
    const char *name;
    // Makes the DVD-Video in source out of links into elsewhere.
    std::function<void(const std::string &source, const std::string &elsewhere)> make;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class LinkedFilesTest : public FolderImageTest, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(LinkedFilesTest, TheDiscHoldsTheFilesTheLinksPointAt)
{
    ASSERT_FALSE(DvdFixturePath().empty());
    const std::string source = work / "source", elsewhere = work / "elsewhere";
    fs::create_directories(source);
    GetParam().make(source, elsewhere);
    const int index = start();
    const DRBurnStatusSnapshot end = burnFolder(index, source);
    ASSERT_EQ(end.state, kDRStatusStateDone) << end.error.toStdString();

    EXPECT_EQ(JolietFiles(QString::fromStdString(disc())), FixtureDiscNames());
    const DvdAddressCheck check = CheckDvdAddresses(disc());
    EXPECT_EQ(check.mismatches, "");
    EXPECT_GE(check.addresses, 8);
    for (const std::string &name : FixtureFiles()) {
        const std::string bytes = ReadFile(DvdFixturePath() + "/VIDEO_TS/" + name);
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_TRUE(ExtractFile(QString::fromStdString(disc()), "/VIDEO_TS/" + name) ==
                    QByteArray::fromStdString(bytes))
            << name;
    }
}

const LinkCase kLinkCases[] = {
    {"VideoTsIsALink",
     [](const std::string &source, const std::string &elsewhere) {
         CopyFixtureTo(elsewhere + "/VIDEO_TS");
         fs::create_directory_symlink(elsewhere + "/VIDEO_TS", source + "/VIDEO_TS");
         fs::create_directories(source + "/AUDIO_TS");
     }},
    {"EveryFileAndAudioTsAreLinks",
     [](const std::string &source, const std::string &elsewhere) {
         CopyFixtureTo(elsewhere + "/files");
         fs::create_directories(source + "/VIDEO_TS");
         for (const std::string &name : FixtureFiles())
             fs::create_symlink("../../elsewhere/files/" + name, source + "/VIDEO_TS/" + name);
         fs::create_directories(elsewhere + "/audio");
         fs::create_directory_symlink(elsewhere + "/audio", source + "/AUDIO_TS");
     }},
};

INSTANTIATE_TEST_SUITE_P(Links, LinkedFilesTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A DVD-Video file that cannot be read (here a link that points nowhere) would be missing from
// the disc: no track is made, and the log says why.
TEST_F(FolderImageTest, ADvdVideoFileThatCannotBeReadMakesNoTrack)
{
    ASSERT_FALSE(DvdFixturePath().empty());
    const std::string source = work / "source";
    CopyFixtureTo(source + "/VIDEO_TS");
    fs::remove(source + "/VIDEO_TS/VTS_01_1.VOB");
    fs::create_symlink(work / "nowhere.vob", source + "/VIDEO_TS/VTS_01_1.VOB");
    LogLines log;
    const int index = start();
    EXPECT_EQ(CVBurnFolderEx(index, nullptr, "DVD", source.c_str(), nullptr), -2);
    EXPECT_TRUE(log.has("CreateTrackWithFolder: " + source +
                        "/VIDEO_TS/VTS_01_1.VOB cannot be burnt: it is not a readable file"));
    EXPECT_EQ(ReadFile(burners.folder("B") + "/disc.img"), "");
}

// The program burns job folders: of a folder that holds a DVD-Video folder, in whatever case it is
// spelt, the disc gets VIDEO_TS and AUDIO_TS alone, under their standard names, and nothing else
// that lies beside them.
TEST_F(FolderImageTest, OnlyVideoTsAndAudioTsOfTheFolderReachTheDisc)
{
    ASSERT_FALSE(DvdFixturePath().empty());
    const int index = start();
    const std::pair<const char *, const char *> spellings[] = {{"VIDEO_TS", "AUDIO_TS"},
                                                               {"video_ts", "Audio_TS"}};
    for (const auto &[videoTs, audioTs] : spellings) {
        SCOPED_TRACE(videoTs);
        const std::string source = work / (std::string("source-") + videoTs);
        CopyFixtureTo(source + "/" + videoTs);
        fs::create_directories(source + "/" + audioTs);
        ASSERT_TRUE(WriteFile(source + "/thesis.odt", "my thesis"));
        ASSERT_TRUE(WriteFile(source + "/photos/holiday.jpg", std::string(50000, 'j')));
        newDisc();
        const DRBurnStatusSnapshot end = burnFolder(index, source);
        ASSERT_EQ(end.state, kDRStatusStateDone) << end.error.toStdString();

        EXPECT_EQ(JolietFiles(QString::fromStdString(disc())), FixtureDiscNames());
        EXPECT_EQ(UdfFiles(disc()), FixtureDiscNames());
        const std::string iso = RunProgram("isoinfo", {"-f", "-i", disc()});
        EXPECT_EQ(iso.find("THESIS"), std::string::npos) << iso;
        EXPECT_EQ(iso.find("PHOTOS"), std::string::npos) << iso;
        EXPECT_EQ(CheckDvdAddresses(disc()).mismatches, "");
        EXPECT_TRUE(FileExists(source + "/thesis.odt"));
    }
}

// What users keep beside the films in VIDEO_TS reaches the disc under its own name, in the Joliet
// and the UDF tree alike: names up to Joliet's 103 characters (extension kept, also for two long
// names that share their first 64), names with dots in front, folders deeper than ISO 9660's
// eight levels. The DVD-Video files keep their upper-case names and their places.
TEST_F(FolderImageTest, ExtraFilesReachTheDiscUnderTheirNames)
{
    ASSERT_FALSE(DvdFixturePath().empty());
    const int index = start();
    const std::string source = work / "source";
    CopyFixtureTo(source + "/VIDEO_TS");
    fs::create_directories(source + "/AUDIO_TS");
    const std::string longName = std::string(64, 'n') + " the first of two notes.txt"; // 91
    const std::string twin = std::string(64, 'n') + " the second of two notes.txt";
    const std::string widest = std::string(99, 'w') + ".txt"; // 103
    const std::string deep = "notes/a/b/c/d/e/f/g/h/deep.txt";
    const std::vector<std::string> extras = {longName, twin, widest, ".hidden.txt", deep};
    for (const std::string &extra : extras)
        ASSERT_TRUE(WriteFile(source + "/VIDEO_TS/" + extra, extra));
    const DRBurnStatusSnapshot end = burnFolder(index, source);
    ASSERT_EQ(end.state, kDRStatusStateDone) << end.error.toStdString();

    std::vector<std::string> expected = FixtureDiscNames();
    for (const std::string &extra : extras)
        expected.push_back("/VIDEO_TS/" + extra);
    std::string folder = "/VIDEO_TS";
    for (const char *level : {"notes", "a", "b", "c", "d", "e", "f", "g", "h"})
        expected.push_back(folder += std::string("/") + level);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(JolietFiles(QString::fromStdString(disc())), expected);
    EXPECT_EQ(UdfFiles(disc()), expected);
    EXPECT_EQ(ExtractFile(QString::fromStdString(disc()), "/VIDEO_TS/" + deep).toStdString(), deep);
    EXPECT_EQ(CheckDvdAddresses(disc()).mismatches, "");
}

// A file that no one may read, root included: the kernel refuses to open it for reading.
const char kWriteOnlyFile[] = "/sys/bus/pci/rescan";

// What the disc's file systems cannot hold under its name fails the burn before anything is
// written, naming the file: a name over Joliet's 103 characters, two names that Joliet spells
// alike, a file or folder that cannot be read. CVGetBurnFailure says which file and why.
TEST_F(FolderImageTest, NamesTheDiscCannotHoldFailTheBurnBeforeItStarts)
{
    ASSERT_FALSE(DvdFixturePath().empty());
    const int index = start();
    const struct {
        const char *name;
        std::function<void(const std::string &videoTs)> spoil;
        int kind;
        std::string file; // as the disc would name it
    } cases[] = {
        {"a name of 104 characters",
         [](const std::string &v) { WriteFile(v + "/" + std::string(100, 'w') + ".txt", "x"); },
         BURN_FAILURE_NAME_TOO_LONG, "VIDEO_TS/" + std::string(100, 'w') + ".txt"},
        {"two names Joliet spells alike",
         [](const std::string &v) {
             WriteFile(v + "/notes/a_b.txt", "1");
             WriteFile(v + "/notes/a:b.txt", "2");
         },
         BURN_FAILURE_NAME_TAKEN, "VIDEO_TS/notes/a:b.txt"},
        // Root reads whatever the modes say; a write-only attribute of the kernel's it cannot.
        {"an unreadable file",
         [](const std::string &v) {
             if (geteuid() == 0) {
                 fs::create_symlink(kWriteOnlyFile, v + "/secret.txt");
                 return;
             }
             WriteFile(v + "/secret.txt", "x");
             ::chmod((v + "/secret.txt").c_str(), 0);
         },
         BURN_FAILURE_UNREADABLE, "VIDEO_TS/secret.txt"},
        {"an unreadable folder",
         [](const std::string &v) {
             WriteFile(v + "/locked/inside.txt", "x");
             ::chmod((v + "/locked").c_str(), 0);
         },
         BURN_FAILURE_UNREADABLE, "VIDEO_TS/locked"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool folder = c.file == "VIDEO_TS/locked";
        if (geteuid() == 0 && (folder || !fs::exists(kWriteOnlyFile)))
            continue; // nothing here that root cannot read
        const std::string source = work / ("spoilt" + std::to_string(n++));
        CopyFixtureTo(source + "/VIDEO_TS");
        c.spoil(source + "/VIDEO_TS");
        newDisc();
        EXPECT_EQ(CVBurnFolderEx(index, nullptr, "DVD", source.c_str(), nullptr), -2);
        DR_BurnFailure failure{};
        EXPECT_EQ(CVGetBurnFailure(nullptr, &failure), 1);
        EXPECT_EQ(failure.eKind, c.kind);
        EXPECT_EQ(std::string(failure.szDetail), c.file);
        EXPECT_EQ(ReadFile(burners.folder("B") + "/disc.img"), "") << "something was written";
        ::chmod((source + "/VIDEO_TS/locked").c_str(), 0755);
    }

    // Folders so deep that their paths no longer fit what genisoimage (or anyone) can open: made
    // and removed one level at a time.
    const std::string source = work / "deep";
    CopyFixtureTo(source + "/VIDEO_TS");
    int fd = ::open((source + "/VIDEO_TS").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < 300 && fd >= 0; ++level) {
        const std::string name = "level-" + std::to_string(1000 + level) + "-xxxxx"; // 16
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = inner;
    }
    ASSERT_GE(fd, 0);
    const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
    ::close(file);
    ::close(fd);
    newDisc();
    EXPECT_EQ(CVBurnFolderEx(index, nullptr, "DVD", source.c_str(), nullptr), -2);
    DR_BurnFailure failure{};
    EXPECT_EQ(CVGetBurnFailure(nullptr, &failure), 1);
    EXPECT_EQ(failure.eKind, BURN_FAILURE_TOO_DEEP);
    const std::string deepest = failure.szDetail;
    EXPECT_EQ(deepest.rfind("VIDEO_TS/level-1000-xxxxx/level-1001-xxxxx/", 0), 0u) << deepest;
    // Far down, where paths reach their limit: more than the record holds, which keeps its start.
    EXPECT_EQ(deepest.size(), sizeof failure.szDetail - 1);
    EXPECT_EQ(ReadFile(burners.folder("B") + "/disc.img"), "") << "something was written";
    RunProgram("rm", {"-rf", source}); // removes by each folder's descriptor, at any depth
}

// A file (or the image file) that changes after it was measured reached the disc as it was, or
// not at all: the burn fails and says which. The burner's pace holds the burn so that the change
// comes while it writes, after genisoimage has read the folder.
struct ChangeCase {
    const char *name;
    bool imageFile; // burn an image file rather than a folder
    // Changes the folder (or the image file) at path.
    std::function<void(const std::string &path)> change;
    const char *reason; // in the burn's error
};

void PrintTo(const ChangeCase &c, std::ostream *os)
{
    *os << c.name;
}

void Append(const std::string &path, size_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0) << path;
    const std::string more(bytes, 'x');
    EXPECT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(fd);
}

class ChangeDuringTheBurnTest : public FolderImageTest,
                                public ::testing::WithParamInterface<ChangeCase>
{
};

TEST_P(ChangeDuringTheBurnTest, FailsTheBurn)
{
    const ChangeCase &c = GetParam();
    const std::string source = work / "source", image = work / "image.iso";
    MakeDvdLikeFolder(QString::fromStdString(source), 1 << 20);
    ASSERT_TRUE(WritePatternFile(image, 6 << 20, 7));
    const int index = start(2000);
    DR_BurnParam noVerify{0, 0, 1};
    ASSERT_EQ(c.imageFile ? CVBurnImageFileEx(index, nullptr, image.c_str(), &noVerify)
                          : CVBurnFolderEx(index, nullptr, "DVD", source.c_str(), &noVerify),
              0);
    bool changed = false;
    const DRBurnStatusSnapshot end = follow([&](const DRBurnStatusSnapshot &s) {
        if (!changed && s.state == kDRStatusStateTrackWrite && s.percentComplete > 0) {
            c.change(c.imageFile ? image : source);
            changed = true;
        }
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(end.state, kDRStatusStateFailed);
    EXPECT_NE(end.error.indexOf(QLatin1String(c.reason)), -1) << end.error.toStdString();
}

const ChangeCase kChangeCases[] = {
    {"VobGrows", false,
     [](const std::string &source) { Append(source + "/VIDEO_TS/VTS_01_2.VOB", 70000); },
     "VTS_01_2.VOB changed during the burn: it held 1048576 bytes when it was measured and "
     "1118576 at the end of the image"},
    {"VobRewrittenInPlace", false,
     [](const std::string &source) {
         const std::string vob = source + "/VIDEO_TS/VTS_01_1.VOB";
         struct stat st;
         ASSERT_EQ(::stat(vob.c_str(), &st), 0);
         const int fd = ::open(vob.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::pwrite(fd, "y", 1, 0), 1);
         // The clock may not have moved since the measure: the change is dated a second on.
         const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
         EXPECT_EQ(::futimens(fd, times), 0);
         ::close(fd);
     },
     "VTS_01_1.VOB changed during the burn: it was modified after it was measured"},
    {"FileAddedToVideoTs", false,
     [](const std::string &source) { WriteFile(source + "/VIDEO_TS/late.txt", "late"); },
     "VIDEO_TS changed during the burn: files were added, removed or renamed"},
    {"ImageFileGrows", true, [](const std::string &image) { Append(image, 70000); },
     "image.iso changed during the burn: it held 6291456 bytes when it was measured and "
     "6361456 at the end of the image"},
};

INSTANTIATE_TEST_SUITE_P(Changes, ChangeDuringTheBurnTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The image itself is checked against the layout: a genisoimage on PATH that leaves out the sort
// list (so the files lie in another order) or a DVD-Video file stands for an image that does not
// hold the DVD-Video as laid out. Its size is still what it measured, so only that check sees it.
struct ImageCase {
    const char *name;
    const char *filter; // a sh case pattern: the argument left out (with the next when "-sort")
    const char *reason;
};

void PrintTo(const ImageCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImageAgainstTheLayoutTest : public FolderImageTest,
                                  public ::testing::WithParamInterface<ImageCase>
{
};

TEST_P(ImageAgainstTheLayoutTest, AnImageThatDoesNotHoldTheLayoutFailsTheBurn)
{
    ASSERT_FALSE(DvdFixturePath().empty());
    const QString real = QStandardPaths::findExecutable(QStringLiteral("genisoimage"));
    ASSERT_FALSE(real.isEmpty());
    const std::string bin = work / "bin";
    ASSERT_TRUE(WriteFile(bin + "/genisoimage",
                          "#!/bin/sh\nskip=0\nfor a do\n  shift\n  if [ $skip = 1 ]; then skip=0; "
                          "continue; fi\n  case \"$a\" in\n    -sort) [ '" +
                              std::string(GetParam().filter) +
                              "' = -sort ] && { skip=1; continue; };;\n    '" + GetParam().filter +
                              "') continue;;\n  esac\n  set -- \"$@\" \"$a\"\n"
                              "done\nexec '" +
                              real.toStdString() + "' \"$@\"\n"));
    ASSERT_EQ(::chmod((bin + "/genisoimage").c_str(), 0755), 0);
    const std::string source = work / "source";
    CopyFixtureTo(source + "/VIDEO_TS");
    const int index = start();

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin) + ':' + path);
    const DRBurnStatusSnapshot end = burnFolder(index, source);
    qputenv("PATH", path);
    EXPECT_EQ(end.state, kDRStatusStateFailed);
    EXPECT_NE(end.error.indexOf(QLatin1String(GetParam().reason)), -1) << end.error.toStdString();
}

const ImageCase kImageCases[] = {
    {"WithoutTheSortList", "-sort", "lies at sector"},
    {"WithoutAVob", "VIDEO_TS/VTS_02_1.VOB=./VIDEO_TS/VTS_02_1.VOB",
     "/VIDEO_TS/VTS_02_1.VOB is missing from the image"},
};

INSTANTIATE_TEST_SUITE_P(Images, ImageAgainstTheLayoutTest, ::testing::ValuesIn(kImageCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The volume identifier of the image's primary (ISO 9660) or Joliet volume descriptor, without
// the spaces that pad it.
std::string VolumeId(const std::string &image, bool joliet)
{
    const std::string bytes = ReadFile(image).substr(0, 64 * 2048);
    for (size_t at = 16 * 2048; at + 2048 <= bytes.size(); at += 2048) {
        const unsigned char type = static_cast<unsigned char>(bytes[at]);
        if (bytes.compare(at + 1, 5, "CD001") != 0 || type == 255)
            break;
        if (type != (joliet ? 2 : 1))
            continue;
        const std::string field = bytes.substr(at + 40, 32);
        if (!joliet)
            return field.substr(0, field.find_last_not_of(' ') + 1);
        std::u16string text;
        for (size_t i = 0; i + 1 < field.size(); i += 2)
            text += static_cast<char16_t>((static_cast<unsigned char>(field[i]) << 8) |
                                          static_cast<unsigned char>(field[i + 1]));
        return QString::fromStdU16String(text).trimmed().toStdString();
    }
    return "(no descriptor)";
}

// The volume name as the user sees it in Joliet and UDF (whole characters up to their limits), its
// closest 7-bit form in ISO 9660, never a control character.
TEST_F(FolderImageTest, VolumeNameReadsBackInEveryFileSystem)
{
    const std::string source = work / "source";
    MakeDvdLikeFolder(QString::fromStdString(source), 4096);
    const int index = start();
    const struct {
        std::string name, iso9660, joliet, udf;
    } cases[] = {
        {"Ägypten – Nil", "Agypten - Nil", "Ägypten – Nil", "Ägypten – Nil"},
        {"日本の旅行", "_____", "日本の旅行", "日本の旅行"},
        // 36 bytes of UTF-8: UDF takes the 10 characters in genisoimage's 32 bytes.
        {"東京の夏休みの思い出です", "____________", "東京の夏休みの思い出です",
         "東京の夏休みの思い出"},
        {"Tab\there", "Tab_here", "Tab_here", "Tab_here"},
        {"Urlaub 🌴", "Urlaub _", "Urlaub _", "Urlaub _"},
        {std::string(300, 'N'), std::string(32, 'N'), std::string(16, 'N'), std::string(32, 'N')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        newDisc();
        const DRBurnStatusSnapshot end = burnFolder(index, source, c.name.c_str());
        ASSERT_EQ(end.state, kDRStatusStateDone) << end.error.toStdString();
        EXPECT_EQ(VolumeId(disc(), false), c.iso9660);
        EXPECT_EQ(VolumeId(disc(), true), c.joliet);
        const std::string udf = "\n" + RunProgram("udfinfo", {disc()});
        EXPECT_NE(udf.find("\nlvid=" + c.udf + "\n"), std::string::npos) << udf;
        // The UDF volume identifier proper holds 15 characters (30 of 8 bits): a start of them.
        const size_t vid = udf.find("\nvid=");
        ASSERT_NE(vid, std::string::npos) << udf;
        const std::string start = udf.substr(vid + 5, udf.find('\n', vid + 5) - vid - 5);
        EXPECT_FALSE(start.empty());
        EXPECT_EQ(c.udf.rfind(start, 0), 0u) << start;
    }
}

} // namespace
