// A disc mounted without Joliet shows its names in lower case: the window takes it as a source,
// picked by the folder that holds its video_ts or by video_ts itself, and measures it.
#include "MainWindowTest.h"

namespace mainwindowtest
{
namespace
{

TEST_F(MainWindowTest, TakesAndMeasuresADiscShownInLowerCase)
{
    const QString disc = work.path() + "/DISC";
    ASSERT_TRUE(QDir().mkpath(disc + "/video_ts"));
    ASSERT_TRUE(QDir().mkpath(disc + "/audio_ts"));
    QFile vob(disc + "/video_ts/vts_01_1.vob");
    ASSERT_TRUE(vob.open(QIODevice::WriteOnly) && vob.resize(3 * 1048576));
    vob.close();
    const QString mixed = work.path() + "/Mixed";
    MakeSource(work.path(), "Mixed", 0);
    ASSERT_TRUE(QDir(mixed).rename("VIDEO_TS", "Video_Ts"));
    AddBurner("Burner A");
    Open();
    SetFileSysTypeProbe([&disc](const char *path) {
        return QString::fromUtf8(path) == disc ? int(FILESYS_TYPE_ISO9660)
                                               : GetMountedFileSysType(path);
    });

    struct Case {
        QString chosen, source, name;
        int mib;
    } const cases[] = {
        {disc, disc, "DISC", 3},
        {mixed, mixed, "Mixed", 0},
        {disc + "/video_ts", disc, "DISC", 3},
        {mixed + "/Video_Ts", mixed, "Mixed", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        prompts.shown.clear();
        PickSource(c.chosen);
        EXPECT_EQ(QStringList(), prompts.shown) << "no notice";
        EXPECT_EQ(c.source, Access::SrcPath(*window));
        EXPECT_EQ(c.name, Access::Name(*window));
        EXPECT_EQ(c.mib, Access::SrcSize(*window));
        EXPECT_EQ(LangFormat(c.source == disc ? L"LBL_DVDD5Src_Caption" : L"LBL_DVDFloder_Caption",
                             {c.mib}),
                  window->labSrcInfo->text());
        EXPECT_TRUE(window->pbtnStart->isEnabled());
    }

    // A folder that holds no such folder in any case is still refused.
    ASSERT_TRUE(QDir().mkpath(work.path() + "/other/video_tsx"));
    prompts.shown.clear();
    PickSource(work.path() + "/other");
    EXPECT_EQ(QStringList{LangText(L"INF_OpenDlg_Caption")}, prompts.shown);
    EXPECT_EQ(mixed, Access::SrcPath(*window));
}

} // namespace
} // namespace mainwindowtest
