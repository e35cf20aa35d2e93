#include "ExternalProgram.h"

#include "WidgetTestSupport.h"

#include <QTemporaryDir>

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

} // namespace
