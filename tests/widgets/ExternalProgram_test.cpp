#include "ExternalProgram.h"

#include "OpenLatch.h"
#include "WidgetTestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace
{

using widgettest::ReadFile;
using widgettest::WriteScript;

class ExternalProgramTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        record = dir.filePath("record");
        // Writes its argument count and arguments, one a line, after a pause: a caller that does
        // not wait finds no record yet.
        WriteScript(dir.filePath("recorder"),
                    "sleep 0.2\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record.toUtf8() + "\"\n");
    }

    QTemporaryDir dir;
    QString record;
};

TEST_F(ExternalProgramTest, PassesExactlyOneArgumentWithoutShellAndWaits)
{
    const QString argument = "/media/My Disc; touch \"$HOME\" $(touch pwned) `id` *";
    RunProgramAndWait(dir.filePath("recorder"), argument);
    EXPECT_EQ("1\n" + argument.toUtf8() + "\n", ReadFile(record));
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_FALSE(QFile::exists("pwned"));
}

TEST_F(ExternalProgramTest, FindsAProgramNamedWithoutFolderOnPath)
{
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path()) + ":" + oldPath);
    RunProgramAndWait("recorder", "index.html");
    qputenv("PATH", oldPath);
    EXPECT_EQ("1\nindex.html\n", ReadFile(record));
}

TEST_F(ExternalProgramTest, SkipsProgramsThatCannotRun)
{
    const QString notExecutable = dir.filePath("plain");
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\ntouch \"$1\"\n");
    file.close();

    for (const QString &program : {dir.filePath("missing"), notExecutable, QString()}) {
        SCOPED_TRACE(program.toStdString());
        RunProgramAndWait(program, dir.filePath("made"));
        EXPECT_FALSE(QFile::exists(dir.filePath("made")));
    }
}

// The opener may stay until the program it started is closed: the call returns at once, the
// event loop runs on while the opener runs, and the opener's end is collected, leaving no zombie.
TEST(RunOpenCommand, ReturnsWhileTheOpenerRunsAndCollectsItsEnd)
{
    OpenLatch latch;
    const QString target = "/media/My Disc; touch \"$HOME\" $(touch pwned) `id` *";
    RunOpenCommand(target);
    bool loopRan = false;
    QTimer::singleShot(0, [&] { loopRan = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loopRan && latch.Started(); }, 10000));
    EXPECT_TRUE(latch.Running()) << "the call returned only once the opener had ended";
    EXPECT_EQ(latch.Arguments(), "1\n" + target.toUtf8());

    latch.Release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return latch.Reaped(); }, 10000)) << "left as a zombie";
    EXPECT_TRUE(ChildProcesses(true).isEmpty());
}

// An opener that fails (no handler for the target, or none installed) leaves one line on
// standard output; one that succeeds leaves none.
TEST(RunOpenCommand, LogsAnOpenerThatFails)
{
    struct Case {
        const char *why;
        int exitStatus; // -1: no xdg-open on PATH at all
        std::string expected;
    } cases[] = {
        {"opened", 0, ""},
        {"no handler", 3, "xdg-open \"page.html\" failed with exit status 3\n"},
        {"not installed", -1,
         "xdg-open \"page.html\" could not be started: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        QTemporaryDir empty;
        OpenLatch latch(c.exitStatus);
        latch.Release();
        const QByteArray path = qgetenv("PATH");
        if (c.exitStatus < 0)
            qputenv("PATH", QFile::encodeName(empty.path()));
        testing::internal::CaptureStdout();
        RunOpenCommand("page.html");
        qputenv("PATH", path);
        const bool ended =
            c.exitStatus < 0 || QTest::qWaitFor([&] { return latch.Reaped(); }, 10000);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
        EXPECT_TRUE(ended);
    }
}

} // namespace
