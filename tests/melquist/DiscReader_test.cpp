// Reading a DVD's files through libdvdread, as the engine does where a mounted disc refuses plain
// reads: from a disc image made by genisoimage and from a DVD folder, against the files themselves.
#include "DiscReader.h"
#include "DvdFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace
{

bool RunProgram(std::vector<std::string> args)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uint64_t SizeIn(const std::string &folder, const std::string &name)
{
    struct stat st;
    return ::stat((folder + "/" + name).c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The whole file name of VIDEO_TS through reader, read in blocks of step bytes.
std::string ReadThrough(melquist::DiscReader &reader, const std::string &videoTs,
                        const std::string &name, size_t step)
{
    const uint64_t size = SizeIn(videoTs, name);
    if (!reader.SelectFile(name,
                           [&](const std::string &sibling) { return SizeIn(videoTs, sibling); }))
        return "<not selected>";
    std::string data;
    std::vector<unsigned char> buffer(step);
    for (uint64_t offset = 0; offset < size;) {
        const ssize_t n = reader.Read(offset, buffer.data(),
                                      static_cast<size_t>(std::min<uint64_t>(step, size - offset)));
        if (n <= 0)
            return "<read failed at " + std::to_string(offset) + ">";
        data.append(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(n));
        offset += static_cast<uint64_t>(n);
    }
    return data;
}

class DiscReaderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const std::string dvd = DvdFixturePath();
        ASSERT_FALSE(dvd.empty());
        // The second title set's VOB split in two, as discs split title VOBs at 1 GiB, so that
        // reading the second part depends on finding where it starts in the title's stream.
        m_folder = m_tmp / "disc";
        fs::copy(dvd, m_folder, fs::copy_options::recursive);
        const std::string vob = m_folder + "/VIDEO_TS/VTS_02_1.VOB";
        const std::string whole = ReadFile(vob);
        ASSERT_GT(whole.size(), 4 * melquist::DiscReader::kBlock);
        const size_t cut =
            (whole.size() / melquist::DiscReader::kBlock / 2) * melquist::DiscReader::kBlock;
        ASSERT_TRUE(WriteFile(vob, whole.substr(0, cut)));
        ASSERT_TRUE(WriteFile(m_folder + "/VIDEO_TS/VTS_02_2.VOB", whole.substr(cut)));
        m_image = m_tmp / "disc.iso";
        ASSERT_TRUE(RunProgram(
            {"genisoimage", "-quiet", "-dvd-video", "-V", "FIXTURE", "-o", m_image, m_folder}));
    }

    TempDir m_tmp;
    std::string m_folder;
    std::string m_image;
};

TEST_F(DiscReaderTest, EveryVideoFileReadsTheSameAsThroughTheFileSystem)
{
    const std::string videoTs = m_folder + "/VIDEO_TS";
    for (const std::string &device : {m_image, m_folder}) {
        SCOPED_TRACE(device);
        auto reader = melquist::DiscReader::Open(device);
        ASSERT_TRUE(reader);
        int files = 0;
        for (const auto &entry : fs::directory_iterator(videoTs)) {
            const std::string name = entry.path().filename().string();
            SCOPED_TRACE(name);
            // An odd step for the byte-read IFO files; VOBs go by whole blocks.
            const size_t step = name.substr(9) == "VOB" ? 64 * melquist::DiscReader::kBlock : 5000;
            EXPECT_TRUE(ReadThrough(*reader, videoTs, name, step) ==
                        ReadFile(entry.path().string()));
            ++files;
        }
        EXPECT_EQ(9, files);
    }
}

TEST_F(DiscReaderTest, NamesThatAreNoDvdVideoFileAreRefused)
{
    auto reader = melquist::DiscReader::Open(m_image);
    ASSERT_TRUE(reader);
    const auto none = [](const std::string &) { return uint64_t(0); };
    for (const char *name :
         {"README.TXT", "VIDEO_TS.TXT", "VTS_1_1.VOB", "VTS_00_1.VOB", "VTS_01_0.TXT",
          "VTS_01_1.IFO", "XTS_01_1.VOB", "VTS_01-1.VOB", "VTS_03_1.VOB"})
        EXPECT_FALSE(reader->SelectFile(name, none)) << name;
}

TEST(DiscReader, WhatIsNoDvdDoesNotOpen)
{
    TempDir tmp;
    ASSERT_TRUE(WriteFile(tmp / "junk.iso", std::string(1 << 20, 'j')));
    const auto none = [](const std::string &) { return uint64_t(0); };
    for (const std::string &device : {tmp / "junk.iso", tmp / "missing.iso"}) {
        auto reader = melquist::DiscReader::Open(device);
        EXPECT_TRUE(!reader || !reader->SelectFile("VIDEO_TS.IFO", none)) << device;
    }
    EXPECT_FALSE(melquist::IsOnDiscFileSystem(tmp.path()));
}

} // namespace
