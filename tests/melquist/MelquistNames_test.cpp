// The names a copy writes: a disc mounted without name mapping shows ISO 9660 versions (";1"),
// one mounted without Joliet shows its names in lower case; the copy writes the names a player
// looks for, and refuses a source two of whose names would become one.
#include "CopyReceiver.h"
#include "DvdFixture.h"
#include "Melquist.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Each call makes its own engine and receiver. Waiting until no copy thread is left before
// MQDestroy means no message can arrive for a destroyed engine. The result is the first
// MSG_COPY_FINISHED value, or -10 if none came before the timeout.
int32_t CopyAndWait(const std::string &destination, const std::string &source)
{
    void *engine = MQCreate();
    CopyReceiver receiver;
    MQSetMsgHWnd(engine, receiver.window());
    EXPECT_EQ(MQ_OK, MQCopyTo(engine, destination.c_str(), source.c_str()));
    EXPECT_TRUE(receiver.WaitFinished()) << "no MSG_COPY_FINISHED";
    PumpUntilCopiesEnded();
    MQDestroy(engine);
    return receiver.result();
}

// Every path under root (folders end in "/"), relative to it.
std::vector<std::string> Tree(const std::string &root)
{
    std::vector<std::string> paths;
    std::error_code ec;
    // The error_code overloads make a missing root, such as a copy that was refused, give an empty
    // list instead of throwing.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        paths.push_back(fs::relative(it->path(), root).string() + (it->is_directory() ? "/" : ""));
    // Sorting makes the comparison with the expected names independent of directory order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Makes each file of source (a name ending in "/" is a folder) with content of its own.
void MakeSource(const std::string &root, const std::vector<std::string> &paths)
{
    // Every entry uses up one seed, folders included, so each file gets its own size and pattern.
    // The first entry gets 3100 bytes with seed 1 and the second gets 3200 bytes with seed 2. A
    // file written under another file's name therefore fails FilesEqual.
    uint32_t seed = 1;
    for (const std::string &path : paths) {
        if (path.back() == '/')
            fs::create_directories(root + "/" + path);
        else
            ASSERT_TRUE(WritePatternFile(root + "/" + path, 3000 + seed * 100, seed));
        ++seed;
    }
}

TEST(MelquistNames, DiscNamesAreWrittenAsAPlayerLooksForThem)
{
    struct Case {
        const char *name;
        std::vector<std::string> source;
        // Folders map to themselves, with the trailing "/" on both sides.
        std::map<std::string, std::string> written; // written name -> source name
    } const cases[] = {
        {"ISO 9660 names without mapping",
         {"VIDEO_TS/VIDEO_TS.IFO;1", "VIDEO_TS/VTS_01_1.VOB;1", "VIDEO_TS/VTS_01_0.BUP;12",
          "AUDIO_TS/"},
         {{"VIDEO_TS/VIDEO_TS.IFO", "VIDEO_TS/VIDEO_TS.IFO;1"},
          {"VIDEO_TS/VTS_01_1.VOB", "VIDEO_TS/VTS_01_1.VOB;1"},
          {"VIDEO_TS/VTS_01_0.BUP", "VIDEO_TS/VTS_01_0.BUP;12"},
          {"AUDIO_TS/", "AUDIO_TS/"}}},
        {"a disc without Joliet shown in lower case",
         {"video_ts/video_ts.ifo", "video_ts/vts_01_1.vob", "video_ts/video_ts.bup", "audio_ts/"},
         {{"VIDEO_TS/VIDEO_TS.IFO", "video_ts/video_ts.ifo"},
          {"VIDEO_TS/VTS_01_1.VOB", "video_ts/vts_01_1.vob"},
          {"VIDEO_TS/VIDEO_TS.BUP", "video_ts/video_ts.bup"},
          {"AUDIO_TS/", "audio_ts/"}}},
        {"other names keep their case and lose only a version",
         {"Video_Ts/Vts_02_1.Vob;2", "Video_Ts/ReadMe.txt;1", "Video_Ts/NOTES.;1",
          "Video_Ts/Extra/clip.vob;1", "Video_Ts/a;b", "Video_Ts/;1", "Video_Ts/VTS_1_1.VOB"},
         {{"VIDEO_TS/VTS_02_1.VOB", "Video_Ts/Vts_02_1.Vob;2"},
          {"VIDEO_TS/ReadMe.txt", "Video_Ts/ReadMe.txt;1"},
          {"VIDEO_TS/NOTES", "Video_Ts/NOTES.;1"},
          {"VIDEO_TS/Extra/", "Video_Ts/Extra/"},
          {"VIDEO_TS/Extra/clip.vob", "Video_Ts/Extra/clip.vob;1"},
          {"VIDEO_TS/a;b", "Video_Ts/a;b"},
          {"VIDEO_TS/;1", "Video_Ts/;1"},
          {"VIDEO_TS/VTS_1_1.VOB", "Video_Ts/VTS_1_1.VOB"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        MakeSource(tmp / "disc", c.source);
        ASSERT_EQ(MQ_COPY_DONE, CopyAndWait(tmp / "copy", tmp / "disc"));
        // The copy always holds VIDEO_TS/, even where a case lists only files inside it. Sorting
        // before unique matters because unique drops only adjacent repeats.
        std::vector<std::string> expected{"VIDEO_TS/"};
        for (const auto &w : c.written)
            expected.push_back(w.first);
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(expected, Tree(tmp / "copy"));
        for (const auto &w : c.written) {
            // Folders have no content to compare, so only their presence in the tree, checked
            // above, counts.
            if (w.first.back() == '/')
                continue;
            std::string why;
            EXPECT_TRUE(FilesEqual(tmp / ("disc/" + w.second), tmp / ("copy/" + w.first), &why))
                << w.first << ": " << why;
        }
    }
}

TEST(MelquistNames, ASourceTwoOfWhoseNamesWouldBecomeOneIsRefused)
{
    // Each source holds two names that map to one written name. For example, "VIDEO_TS.IFO;1" and
    // "VIDEO_TS.IFO;2" both lose their version, and "AUDIO_TS/" and "Audio_TS/" become the same
    // upper-case folder.
    const std::vector<std::string> cases[] = {
        {"VIDEO_TS/VIDEO_TS.IFO;1", "VIDEO_TS/VIDEO_TS.IFO;2"},
        {"VIDEO_TS/VIDEO_TS.IFO", "VIDEO_TS/video_ts.ifo"},
        {"VIDEO_TS/VTS_01_1.VOB", "VIDEO_TS/VTS_01_1.VOB;1"},
        {"VIDEO_TS/VIDEO_TS.IFO", "video_ts/VIDEO_TS.IFO"},
        {"VIDEO_TS/VIDEO_TS.IFO", "AUDIO_TS/", "Audio_TS/"},
        {"VIDEO_TS/Extra/notes;1", "VIDEO_TS/Extra/notes"},
    };
    for (const std::vector<std::string> &source : cases) {
        // The last name differs in every case, so it identifies the case in a failure.
        SCOPED_TRACE(source.back());
        TempDir tmp;
        MakeSource(tmp / "disc", source);
        EXPECT_EQ(MQ_ERR_SOURCE, CopyAndWait(tmp / "copy", tmp / "disc"));
        // The refusal has to come before the first write, or half a copy would stand.
        EXPECT_FALSE(fs::exists(tmp / "copy/VIDEO_TS")) << "the copy wrote before it refused";
    }
}

// copy-bench copies as the program does: a disc shown in lower case is a source like any other.
TEST(MelquistNames, CopyBenchCopiesADiscShownInLowerCase)
{
    const char *bin = std::getenv("DUPLICATOR_BIN_DIR");
    const std::string bench = std::string(bin ? bin : "") + "/copy-bench";
    // Without the built binary there is nothing to run, so the test is skipped rather than failed.
    if (::access(bench.c_str(), X_OK) != 0)
        GTEST_SKIP() << bench << " is not built here (the benchmarks are off in this build)";
    TempDir tmp;
    MakeSource(tmp / "disc", {"video_ts/video_ts.ifo;1", "video_ts/vts_01_1.vob", "audio_ts/"});
    const std::string from = tmp / "disc", to = tmp / "copy", out = tmp / "out.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's stdout goes to out.txt so that the parent can read the reported byte count.
        // Exit code 126 marks a failed redirect and 127 a failed exec.
        if (!freopen(out.c_str(), "w", stdout))
            _exit(126);
        execl(bench.c_str(), bench.c_str(), from.c_str(), to.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = -1;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // Only the two files count. The folder audio_ts adds no bytes.
    const uint64_t bytes = fs::file_size(tmp / "disc/video_ts/video_ts.ifo;1") +
                           fs::file_size(tmp / "disc/video_ts/vts_01_1.vob");
    // The output is checked before the exit status, and is printed on a mismatch, so a failed run
    // still shows what the program said.
    EXPECT_NE(std::string::npos, ReadFile(out).find("bytes " + std::to_string(bytes) + "\n"))
        << ReadFile(out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "copy-bench failed";
    // Names shown in lower case are written in upper case, and ";1" is dropped.
    const std::vector<std::string> expected{"AUDIO_TS/", "VIDEO_TS/", "VIDEO_TS/VIDEO_TS.IFO",
                                            "VIDEO_TS/VTS_01_1.VOB"};
    EXPECT_EQ(expected, Tree(tmp / "copy"));
    EXPECT_TRUE(FilesEqual(tmp / "disc/video_ts/vts_01_1.vob", tmp / "copy/VIDEO_TS/VTS_01_1.VOB"));
}

} // namespace
