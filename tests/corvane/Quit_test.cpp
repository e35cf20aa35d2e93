// The program quits while a burn or an erase runs (quit_child, QuitChild.cpp, does as the program
// does): it ends cleanly, with no sanitizer report, the job stopped and no thread of it left.
#include "CorvaneTestSupport.h"

#include <sys/stat.h>

namespace
{

struct QuitCase {
    const char *name;
    const char *mode; // quit_child's first argument
};

void PrintTo(const QuitCase &c, std::ostream *os)
{
    *os << c.name;
}

class QuitTest : public ::testing::TestWithParam<QuitCase>
{
  protected:
    VirtualBurners burners;
    TempDir work{"corvane-quit"};
};

TEST_P(QuitTest, EndsCleanlyWithTheJobStoppedAndItsThreadsJoined)
{
    const QuitCase &c = GetParam();
    // A burn kept to 2,000 kB/s, which would take about 7 s to write this folder.
    burners.add("Slow");
    burners.putFile("Slow", "speed", "2000\n");
    burners.setMedium("Slow", "");
    const std::string folder = work / "job";
    MakeDvdLikeFolder(QString::fromStdString(folder), 2 * 1024 * 1024);
    // A written rewritable disc whose medium type an erase reads from a pipe.
    burners.add("Erasable");
    burners.setMedium("Erasable", std::string(5000, 'd'));
    ASSERT_EQ(mkfifo((burners.folder("Erasable") + "/type").c_str(), 0644), 0);

    int status = -1;
    const std::string output =
        RunProgram(DUPLICATOR_TEST_QUIT_CHILD, {c.mode, folder}, &status, true);
    EXPECT_EQ(status, 0) << output;
    for (const char *report : {"Sanitizer", "runtime error", "still there"})
        EXPECT_EQ(output.find(report), std::string::npos) << output;
    // The quit stopped the burn instead of waiting for it: the disc was neither finished nor
    // ejected.
    EXPECT_FALSE(FileExists(burners.folder("Slow") + "/ejected.img"));
}

const QuitCase kQuitCases[] = {
    {"DuringABurn", "burn"},
    {"DuringAnErase", "erase"},
};

INSTANTIATE_TEST_SUITE_P(Quit, QuitTest, ::testing::ValuesIn(kQuitCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
