// Source and destination choice, the size, space and buffer texts, and the start button.
#include "MainWindowTest.h"

#include "Language.h"
#include "Log.h"

#include <QFileInfo>

namespace mainwindowtest
{
namespace
{

// Builds the destination text expected for a folder job: the needed size and the free space, each
// put into its own caption and joined by "; ". For example, FolderText(5, 60) gives the need
// caption with 5, then "; ", then the free-space caption with 60.
QString FolderText(int size, int freeSize)
{
    return LangFormat(L"LBL_SpaceNeed_Caption", {size}) + "; " +
           LangFormat(L"LBL_FreeSpace_Caption", {freeSize});
}

TEST_F(MainWindowTest, ClassesTheSourceBySizeAndFileSystem)
{
    AddBurner("Burner A");
    Open();
    // The probe captures discSource by reference, so setting it in each case changes which path
    // counts as ISO 9660 without installing a new probe.
    QString discSource;
    SetFileSysTypeProbe([&discSource](const char *path) {
        return QString::fromUtf8(path) == discSource ? int(FILESYS_TYPE_ISO9660)
                                                     : GetMountedFileSysType(path);
    });
    // The rows sit on the boundaries. 4478 is the last size captioned single-layer and 4479 the
    // first dual-layer; 8143 is the last size that can start and 8144 the first refused as too
    // large. A folder source keeps the folder caption below that limit, while its destination
    // caption still follows the size.
    struct Case {
        bool disc;
        int mib;
        const wchar_t *srcKey, *dstKey;
        bool start;
    } cases[] = {
        // A single-layer DVD+R holds 2,295,104 sectors (4482.6 MiB), a DVD-R DL 4,171,712 (8147.9
        // MiB); the file systems take up to 4 MiB of that.
        {true, 4478, L"LBL_DVDD5Src_Caption", L"LBL_DVDD5Dst_Caption", true},
        {true, 4479, L"LBL_DVDD9Src_Caption", L"LBL_DVDD9Dst_Caption", true},
        {true, 4600, L"LBL_DVDD9Src_Caption", L"LBL_DVDD9Dst_Caption", true},
        {true, 8143, L"LBL_DVDD9Src_Caption", L"LBL_DVDD9Dst_Caption", true},
        {true, 8144, L"LBL_DVDLarge_Caption", L"LBL_DVDLarge_Caption", false},
        {true, 8500, L"LBL_DVDLarge_Caption", L"LBL_DVDLarge_Caption", false},
        {false, 4478, L"LBL_DVDFloder_Caption", L"LBL_DVDD5Dst_Caption", true},
        {false, 4479, L"LBL_DVDFloder_Caption", L"LBL_DVDD9Dst_Caption", true},
        {false, 8143, L"LBL_DVDFloder_Caption", L"LBL_DVDD9Dst_Caption", true},
        {false, 8144, L"LBL_DVDLarge_Caption", L"LBL_DVDLarge_Caption", false},
    };
    // All sources are named MOVIE, so n gives each case a folder of its own, and no case picks up
    // an earlier case's files.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mib) + (c.disc ? " disc" : " folder"));
        const QString source = MakeSource(work.path() + "/" + QString::number(n++), "MOVIE", c.mib);
        // Clearing discSource sends folder cases through to GetMountedFileSysType, the real
        // mounted type of the work directory.
        discSource = c.disc ? source : QString();
        PickSource(source);
        EXPECT_EQ(c.mib, Access::SrcSize(*window));
        EXPECT_EQ(LangFormat(c.srcKey, {c.mib}), window->labSrcInfo->text());
        EXPECT_EQ(LangFormat(c.dstKey, {c.mib}), window->labDstInfo->text());
        EXPECT_EQ(c.start, window->pbtnStart->isEnabled());
        // No buffer notice appears in any row, so the start button here depends on the size alone.
        EXPECT_EQ(QString(), window->labSettingInfo->text());
    }

    // A file system of neither class keeps the source text; the size still counts.
    const QString before = window->labSrcInfo->text();
    SetFileSysTypeProbe([](const char *) { return 18; });
    PickSource(MakeSource(work.path() + "/other", "MOVIE", 4000));
    EXPECT_EQ(before, window->labSrcInfo->text());
    EXPECT_EQ(4000, Access::SrcSize(*window));
    // The destination text still follows the size: 4000 MiB is below 4479, so it takes the
    // single-layer caption.
    EXPECT_EQ(LangFormat(L"LBL_DVDD5Dst_Caption", {4000}), window->labDstInfo->text());
}

TEST_F(MainWindowTest, FolderDestinationNeedsMoreFreeSpaceThanTheSource)
{
    SmallFileSystem target(64);
    if (!target.Mounted())
        GTEST_SKIP() << "no right to mount a small file system";
    // The free space is read back from the mounted file system, not derived from its size, so the
    // cases follow whatever the file system reports.
    const int freeSize = GetMountedFileSysFreesize(QFile::encodeName(target.Path()).constData());
    // More than 1 MiB is needed so that the second case, freeSize - 1, is still a positive size.
    ASSERT_GT(freeSize, 1);
    Open();
    PickDestinationFolder(target.Path());
    // A source exactly as large as the free space must not start; one MiB less must. With 60 MiB
    // free, 60 stays disabled and 59 is enabled, so the folder check is strictly less than.
    for (int mib : {freeSize, freeSize - 1}) {
        SCOPED_TRACE(mib);
        PickSource(MakeSource(work.path() + "/" + QString::number(mib), "MOVIE", mib));
        EXPECT_EQ(FolderText(mib, freeSize), window->labDstInfo->text());
        EXPECT_EQ(mib < freeSize, window->pbtnStart->isEnabled());
    }
}

TEST_F(MainWindowTest, BurnJobWaitsForRoomInTheBuffer)
{
    SmallFileSystem small(64);
    if (!small.Mounted())
        GTEST_SKIP() << "no right to mount a small file system";
    const int freeSize = GetMountedFileSysFreesize(QFile::encodeName(small.Path()).constData());
    // The buffer is pointed at the small file system, so a burn job's size is checked against its
    // free space.
    KTSetConfigStr(kBufferDirectoryKey, small.Path().toStdWString().c_str());
    AddBurner("Burner A");
    Open();
    struct Case {
        int mib;
        bool warned;
    } cases[] = {{freeSize + 1, true}, {freeSize, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mib);
        PickSource(MakeSource(work.path() + "/" + QString::number(c.mib), "MOVIE", c.mib));
        EXPECT_EQ(LangFormat(L"LBL_DVDD5Dst_Caption", {c.mib}), window->labDstInfo->text());
        EXPECT_EQ(c.warned ? LangText(L"INF_BufferLittle_Caption") : QString(),
                  window->labSettingInfo->text());
        EXPECT_EQ(!c.warned, window->pbtnStart->isEnabled());
    }

    // A folder job does not go through the buffer.
    PickSource(MakeSource(work.path() + "/big", "MOVIE", freeSize + 1));
    // Switching the same oversized source to a folder destination clears the warning and enables
    // start again.
    ASSERT_TRUE(QDir().mkpath(work.path() + "/out"));
    PickDestinationFolder(work.path() + "/out");
    EXPECT_EQ(QString(), window->labSettingInfo->text());
    EXPECT_TRUE(window->pbtnStart->isEnabled());
}

TEST_F(MainWindowTest, BurnJobWithoutABufferDirectoryIsHeldBackAtOnce)
{
    // An account without any home folder: start-up leaves the buffer directory empty.
    KTSetConfigStr(kBufferDirectoryKey, L"");
    AddBurner("Burner A");
    Open();
    // The empty buffer is reported as soon as the window opens, with no source or size involved
    // yet.
    EXPECT_EQ(LangText(L"INF_BufferLittle_Caption"), window->labSettingInfo->text())
        << "before any source is chosen";
    PickSource(MakeSource(work.path(), "MOVIE", 0)); // even a source of 0 MiB
    EXPECT_EQ(LangText(L"INF_BufferLittle_Caption"), window->labSettingInfo->text());
    EXPECT_FALSE(window->pbtnStart->isEnabled());

    // A folder job does not go through the buffer.
    ASSERT_TRUE(QDir().mkpath(work.path() + "/out"));
    PickDestinationFolder(work.path() + "/out");
    EXPECT_EQ(QString(), window->labSettingInfo->text());
    EXPECT_TRUE(window->pbtnStart->isEnabled());
}

TEST_F(MainWindowTest, TakesOnlySourcesThatNameAJobFolder)
{
    const QString w = work.path();
    MakeSource(w, "DISC", 1);
    ASSERT_TRUE(QDir().mkpath(w + "/MYVIDEO_TS"));
    ASSERT_TRUE(QDir().mkpath(w + "/lower/video_ts"));
    // The 127-character name must be taken and the 128-character one refused, so the limit on name
    // length lies between them.
    const QString longest(127, QChar('n')), tooLong(128, QChar('n'));
    MakeSource(w, longest, 1);
    MakeSource(w, tooLong, 1);
    Open();
    const QString input = LangText(L"INF_Input_ERROR");

    // A refused pick keeps the previous source, so each row's expected source is the one left by
    // the row above it. The rows must stay in this order.
    struct Case {
        QString chosen;
        QString notice; // empty: none
        QString source, name;
    } cases[] = {
        {w + "/DISC", "", w + "/DISC", "DISC"},
        {w + "/lower", "", w + "/lower", "lower"}, // its video_ts in any case
        {w + "/DISC/VIDEO_TS", "", w + "/DISC", "DISC"},
        {w + "/MYVIDEO_TS", "", w, QFileInfo(w).fileName()},
        {"/VIDEO_TS", input, w, QFileInfo(w).fileName()},
        {w + "/missing", input, w, QFileInfo(w).fileName()},
        {w + "/" + QString(600, QChar('a')) + "/VIDEO_TS", input, w, QFileInfo(w).fileName()},
        {w + "/" + tooLong, input, w, QFileInfo(w).fileName()},
        {w + "/" + longest, "", w + "/" + longest, longest},
        {"", "", w + "/" + longest, longest}, // cancelled
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen.left(80).toStdString());
        prompts.shown.clear();
        PickSource(c.chosen);
        // Only refused picks show the input notice; a cancel (empty chosen) shows nothing.
        EXPECT_EQ(c.notice.isEmpty() ? QStringList() : QStringList{c.notice}, prompts.shown);
        EXPECT_EQ(c.source, Access::SrcPath(*window));
        EXPECT_EQ(c.name, Access::Name(*window));
        // The combo box's first entry mirrors the accepted source and stays selected.
        EXPECT_EQ(c.source, window->cmbSrc->itemText(0));
        EXPECT_EQ(0, window->cmbSrc->currentIndex());
    }
}

TEST_F(MainWindowTest, FolderPickedBeforeTheSourceMovesToTheJobName)
{
    const QString out = work.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    Open();
    PickDestinationFolder(out);
    // Before any source the destination is the chosen folder with a trailing "/", ready for the
    // job name to be appended.
    EXPECT_EQ(out + "/", Access::DstPath(*window));
    EXPECT_EQ(out + "/", window->ledtDst->text());
    // With no source the need is 0 MiB, and start stays disabled.
    EXPECT_EQ(LangFormat(L"LBL_SpaceNeed_Caption", {0}), window->labDstInfo->text());
    EXPECT_FALSE(window->pbtnStart->isEnabled());

    PickSource(MakeSource(work.path(), "MOVIE", 2));
    EXPECT_EQ(out + "/MOVIE", Access::DstPath(*window));
    EXPECT_EQ(out + "/MOVIE", window->ledtDst->text());
    // Picking the source creates the job folder on disk, not only its path.
    EXPECT_TRUE(QFileInfo(out + "/MOVIE").isDir());
    EXPECT_TRUE(window->pbtnStart->isEnabled());

    // A burner chosen later keeps the folder; the next source still moves it.
    AddBurner("Burner A");
    ASSERT_TRUE(WaitForBurners(1));
    ChooseDestination(0);
    // Choosing the burner clears ToFolder, but the folder text is left as it was.
    EXPECT_EQ(0, Access::ToFolder(*window));
    EXPECT_EQ(out + "/MOVIE", window->ledtDst->text());
    PickSource(MakeSource(work.path(), "SECOND", 2));
    EXPECT_EQ(out + "/SECOND", Access::DstPath(*window));
    EXPECT_TRUE(QFileInfo(out + "/SECOND").isDir());
    // The earlier job folder stays on disk after the destination moves to SECOND.
    EXPECT_TRUE(QFileInfo(out + "/MOVIE").isDir());
}

// The probe creates a file of its own and removes it; a "test.txt" already there is untouched.
TEST_F(MainWindowTest, WriteProbeNeverTouchesAnExistingFile)
{
    // Runs twice, with and without the user's own test.txt. window.reset() at the end makes each
    // pass open a fresh window.
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing);
        const QString out = work.path() + (existing ? "/with" : "/without");
        ASSERT_TRUE(QDir().mkpath(out));
        if (existing) {
            ASSERT_TRUE(testapp::WriteFile(out + "/test.txt", "the user's own notes\n"));
        }
        Open();
        PickSource(MakeSource(work.path(), "MOVIE", 1));
        PickDestinationFolder(out);
        EXPECT_EQ(1, Access::ToFolder(*window));
        EXPECT_EQ(prompts.shown, QStringList());
        QStringList expected{"MOVIE"};
        if (existing)
            expected.append("test.txt");
        // Listed by name, only the job folder and the user's file remain, so the probe's own file
        // has been removed.
        EXPECT_EQ(expected,
                  QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name));
        if (existing) {
            EXPECT_EQ("the user's own notes\n", testapp::ReadFile(out + "/test.txt"));
        }
        window.reset();
    }
}

TEST_F(MainWindowTest, RefusesDestinationsThatCannotHoldTheJob)
{
    // Two long folder names: together with the job name the path passes the 511 bytes that the
    // job's paths hold, so the job folder would be cut to another folder's name.
    const QString deep =
        work.path() + "/" + QString(200, QChar('d')) + "/" + QString(230, QChar('e'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString name(70, QChar('M'));
    // Whatever the work path, 200 + 1 + 230 + 1 + 70 bytes alone already reach 502. With the work
    // path and its slashes the total passes 511.
    ASSERT_GT(deep.toUtf8().size() + 1 + name.size(), 511);
    Open();
    PickSource(MakeSource(work.path(), name, 1));
    const QString output = LangText(L"INF_Output_ERROR");
    // Each refused destination shows the output notice, leaves ToFolder at 0 and clears DstPath.
    for (const QString &chosen : {QString("/proc"), work.path() + "/missing", deep}) {
        SCOPED_TRACE(chosen.left(60).toStdString());
        prompts.shown.clear();
        PickDestinationFolder(chosen);
        EXPECT_EQ(QStringList{output}, prompts.shown);
        EXPECT_EQ(0, Access::ToFolder(*window));
        EXPECT_EQ(QString(), Access::DstPath(*window));
    }
    // A refused destination creates nothing inside it.
    EXPECT_EQ(QStringList(), QDir(deep).entryList(QDir::AllEntries | QDir::NoDotAndDotDot));

    // The folder fits a short job name; a later source with the long name is refused, since its
    // destination would not fit.
    PickSource(MakeSource(work.path(), "MOVIE", 1));
    prompts.shown.clear();
    PickDestinationFolder(deep);
    EXPECT_EQ(QStringList(), prompts.shown);
    EXPECT_EQ(deep + "/MOVIE", Access::DstPath(*window));
    // The long-named source already exists from the first pick. It is refused now because deep
    // plus its name would not fit, so DstPath and Name keep MOVIE.
    PickSource(work.path() + "/" + name);
    EXPECT_EQ(QStringList{LangText(L"INF_Input_ERROR")}, prompts.shown);
    EXPECT_EQ(deep + "/MOVIE", Access::DstPath(*window));
    EXPECT_EQ("MOVIE", Access::Name(*window));
}

// With burners listed, the folder entry chosen but no folder picked yet starts nothing.
TEST_F(MainWindowTest, FolderEntryWithoutAFolderStartsNothing)
{
    AddBurner("Burner A");
    Open();
    PickSource(MakeSource(work.path(), "MOVIE", 3));
    ASSERT_TRUE(window->pbtnStart->isEnabled());
    // Entry 1 is the folder entry. The path field appears, but with no folder picked yet start is
    // off, and the label shows only the need with no free space.
    ChooseDestination(1);
    EXPECT_EQ(0, Access::ToDisc(*window));
    EXPECT_FALSE(window->ledtDst->isHidden());
    EXPECT_FALSE(window->pbtnStart->isEnabled());
    EXPECT_EQ(LangFormat(L"LBL_SpaceNeed_Caption", {3}), window->labDstInfo->text());

    // Cancelling the chooser changes nothing.
    window->pbtnDst->click();
    EXPECT_EQ(0, Access::ToFolder(*window));
    EXPECT_FALSE(window->pbtnStart->isEnabled());

    // Going back to the burner hides the field and enables start again.
    ChooseDestination(0);
    EXPECT_TRUE(window->ledtDst->isHidden());
    EXPECT_TRUE(window->pbtnStart->isEnabled());
}

// A damaged text of the language in use must not move the figures into the wrong places: the
// English text stands in for it, and a key without any usable text shows alone.
TEST_F(MainWindowTest, DamagedDestinationTextsShowTheEnglishTextOrTheKeyButNeverAWrongFigure)
{
    SmallFileSystem target(64);
    if (!target.Mounted())
        GTEST_SKIP() << "no right to mount a small file system";
    const int freeSize = GetMountedFileSysFreesize(QFile::encodeName(target.Path()).constData());
    QTemporaryDir app;
    ASSERT_TRUE(testapp::CopyAppFiles(app.path()));
    SetAppPath(app.path().toStdWString().c_str());
    const QString english = app.path() + "/Language/English.xml";
    const QString german = app.path() + "/Language/Deutsch.xml";
    // Each call loads the named language before reading the key, so it switches the loaded
    // language as a side effect.
    auto text = [](const char *language, const wchar_t *key) {
        MLLoadLanguageResByName(Wide(language).c_str());
        return QString::fromWCharArray(MLGetText(key));
    };
    // Replaces every "%d" in the format with the value.
    auto filled = [](QString format, int value) {
        return format.replace("%d", QString::number(value));
    };
    // Initialised once so that the shipped English and German texts can be read before any file is
    // edited.
    MLInit(Wide(app.path()).c_str());
    const QString need = text("English", L"LBL_SpaceNeed_Caption");
    const QString free = text("English", L"LBL_FreeSpace_Caption");
    const QString bedarf = text("Deutsch", L"LBL_SpaceNeed_Caption");
    const QString frei = text("Deutsch", L"LBL_FreeSpace_Caption");

    struct Case {
        const char *key, *germanText, *englishText; // englishText "" leaves the shipped one
        QString expected;
    };
    // The rows cover a missing German text, one with too many "%d", and one whose "%s" does not
    // match. In each, the English text stands in while the other caption stays German. In the last
    // row neither language has a text, so the key shows alone.
    const Case cases[] = {
        {"LBL_SpaceNeed_Caption", nullptr, "", filled(need, 4) + "; " + filled(frei, freeSize)},
        {"LBL_SpaceNeed_Caption", "%d%d%d%d%d%d%d%d", "",
         filled(need, 4) + "; " + filled(frei, freeSize)},
        {"LBL_FreeSpace_Caption", "frei: %s MiB", "",
         filled(bedarf, 4) + "; " + filled(free, freeSize)},
        {"LBL_SpaceNeed_Caption", nullptr, nullptr,
         "LBL_SpaceNeed_Caption; " + filled(frei, freeSize)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.germanText ? c.germanText : "(no text)");
        // Both language files are restored from the shipped copies each time, so one row's edit
        // never reaches the next.
        for (const QString &file : {english, german}) {
            QFile::remove(file);
            ASSERT_TRUE(QFile::copy(BinDir() + "/Language/" + QFileInfo(file).fileName(), file));
        }
        ASSERT_TRUE(testapp::SetLanguageText(german, c.key, c.germanText));
        // "" leaves the shipped English text; nullptr is passed on to SetLanguageText, which the
        // last row expects to leave no usable English text.
        if (c.englishText == nullptr || c.englishText[0] != '\0') {
            ASSERT_TRUE(testapp::SetLanguageText(english, c.key, c.englishText));
        }
        // Re-initialised so the edited files are read, then German is chosen as the language in
        // use.
        MLInit(Wide(app.path()).c_str());
        MLLoadLanguageResByName(L"Deutsch");
        Open();
        // The folder is picked first, so choosing the source produces the two-part folder text
        // with the real free space.
        PickDestinationFolder(target.Path());
        PickSource(MakeSource(work.path(), "MOVIE", 4));
        EXPECT_EQ(c.expected, window->labDstInfo->text());
        window.reset();
    }
}

} // namespace
} // namespace mainwindowtest
