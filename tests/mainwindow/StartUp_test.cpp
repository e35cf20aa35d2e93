// The program's start-up steps: the application directory, the interface language, the buffer
// directory and its default folder.
#include "StartUp.h"

#include "AboutForm.h"
#include "FifoRelease.h"
#include "Language.h"
#include "Log.h"
#include "MainWindow.h"
#include "TestApp.h"
#include "TextHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace
{

using testapp::BinDir;

TEST(StartUp, ApplicationDirectoryIsTheExecutablesFolder)
{
    struct Case {
        const char *program;
        std::string expected;
    } cases[] = {
        {"./duplicator", "/x"},
        {"./sub/duplicator", "/x/sub"},
        {"sub/./duplicator", "/x/sub"},
        {"/Applications/Tool/duplicator", "/Applications/Tool"},
        {"/duplicator", "/"},
        // Started through PATH: the folder of the running program, here the test's own.
        {"duplicator", QDir(BinDir()).canonicalPath().toStdString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, AppDirFromProgramPath(c.program, "/x")) << c.program;
}

// Each case gets a settings file of its own.
class StartUpSettings : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        testapp::Application();
        MLInit(BinDir().toStdWString().c_str());
    }
    void TearDown() override
    {
        ShutdownGlobalConfig();
        MLClose();
    }
    void FreshSettings()
    {
        ShutdownGlobalConfig();
        configs.emplace_back(std::make_unique<QTemporaryDir>());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configs.back()->path()));
        ASSERT_EQ(1, InitGlobalConfig(L"Config.xml", L"config_root", L"1.0", 0));
    }
    QString ConfigFile() const { return configs.back()->path() + "/duplicator/Config.xml"; }
    static QString Stored(const wchar_t *key) { return WideToQString(KTGetConfigStrPtr(key)); }

    std::vector<std::unique_ptr<QTemporaryDir>> configs;
};

TEST_F(StartUpSettings, LanguageDefaultsToEnglishAndIsStoredOnlyThen)
{
    FreshSettings();
    MLLoadLanguageResByName(L"Deutsch");
    SettleInterfaceLanguage();
    EXPECT_EQ("English", Stored(kLanguageNameKey));
    EXPECT_EQ("Help", LangText(L"BTN_Help_Caption"));

    FreshSettings();
    ASSERT_EQ(1, KTSetConfigStr(kLanguageNameKey, L"Deutsch"));
    const QByteArray before = testapp::ReadFile(ConfigFile());
    MLLoadLanguageResByName(L"English");
    SettleInterfaceLanguage();
    EXPECT_NE("Help", LangText(L"BTN_Help_Caption"));
    EXPECT_EQ(before, testapp::ReadFile(ConfigFile()));
}

TEST_F(StartUpSettings, BufferKeepsAStoredFolderOfTheUserOnly)
{
    QTemporaryDir homes;
    const LoginUser ann{"ann", (homes.path() + "/ann").toStdString()};
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ann.home)));
    const QString fallback = QString::fromStdString(ann.home) + "/DVDTemp";
    struct Case {
        const wchar_t *stored; // NULL: no value
        QString expected;
    } cases[] = {
        {nullptr, fallback},
        {L"/Volumes/Big/ann/jobs", "/Volumes/Big/ann/jobs"},
        {L"/Volumes/Big/jobs", fallback},
        {L"/Users/joanna/DVDTemp", "/Users/joanna/DVDTemp"},
        {L"/Users/Ann/DVDTemp", fallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        QDir(fallback).removeRecursively();
        FreshSettings();
        if (c.stored) {
            ASSERT_EQ(1, KTSetConfigStr(kBufferDirectoryKey, c.stored));
        }
        SettleBufferDirectory(ann);
        EXPECT_EQ(c.expected, Stored(kBufferDirectoryKey));
        // The home folder's DVDTemp is made whatever the buffer names.
        EXPECT_TRUE(QFileInfo(fallback).isDir());
    }
}

TEST_F(StartUpSettings, DefaultFolderIsMadeOnlyWhereNothingOfItsNameIs)
{
    QTemporaryDir homes;
    FreshSettings();
    const QString home = homes.path() + "/bob";
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(testapp::WriteFile(home + "/DVDTemp", "a file, not a folder"));
    SettleBufferDirectory({"bob", home.toStdString()});
    EXPECT_TRUE(QFileInfo(home + "/DVDTemp").isFile());
    EXPECT_EQ(home + "/DVDTemp", Stored(kBufferDirectoryKey));

    // A home folder that cannot be listed gets nothing.
    const QString gone = homes.path() + "/gone";
    SettleBufferDirectory({"gone", gone.toStdString()});
    EXPECT_FALSE(QFileInfo::exists(gone));
}

// $HOME wins when it is set and absolute, as Qt and GLib take it; else the password entry's.
TEST(StartUp, HomeFolderIsHomeWhenAbsoluteElseThePasswordEntrys)
{
    struct Case {
        const char *passwordHome; // NULL: no password entry
        const char *environmentHome;
        std::string expected;
    } cases[] = {
        {"/home/ann", "/elsewhere", "/elsewhere"},
        {"/home/ann", nullptr, "/home/ann"},
        {"/home/ann", "", "/home/ann"},
        {"/home/ann", "relative/home", "/home/ann"},
        {nullptr, "/home/nobody", "/home/nobody"},
        {"", "/home/nobody", "/home/nobody"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
        {nullptr, "relative", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, HomeFolder(c.passwordHome, c.environmentHome))
            << (c.passwordHome ? c.passwordHome : "(none)") << " / "
            << (c.environmentHome ? c.environmentHome : "(none)");
}

// The program's own start-up takes the home folder that this test program was given: the default
// buffer lies in it, and nothing goes into the account's real home.
TEST_F(StartUpSettings, DefaultBufferFollowsHome)
{
    FreshSettings();
    const QByteArray home = qgetenv("HOME");
    ASSERT_TRUE(home.startsWith('/'));
    const LoginUser user = CurrentLoginUser();
    // Stops here otherwise: the folder would be made in the account's real home.
    ASSERT_EQ(home.toStdString(), user.home);
    SettleBufferDirectory(user);
    EXPECT_EQ(QString::fromUtf8(home) + "/DVDTemp", Stored(kBufferDirectoryKey));
    EXPECT_TRUE(QFileInfo(QString::fromUtf8(home) + "/DVDTemp").isDir());
}

TEST_F(StartUpSettings, WithoutAnyHomeTheBufferStaysEmpty)
{
    // Without a password entry or $HOME: no "/DVDTemp" that no job could write; the main window's
    // buffer check then says so at once.
    FreshSettings();
    SettleBufferDirectory({"", ""});
    EXPECT_EQ("", Stored(kBufferDirectoryKey));
    EXPECT_NE(nullptr, KTGetConfigStrPtr(kBufferDirectoryKey)) << "the key holds a value";

    // A stored buffer is kept as it is.
    FreshSettings();
    ASSERT_EQ(1, KTSetConfigStr(kBufferDirectoryKey, L"/srv/jobs"));
    SettleBufferDirectory({"", ""});
    EXPECT_EQ("/srv/jobs", Stored(kBufferDirectoryKey));
}

// A FIFO in place of a file of the program's folder is no file: start-up, painting and the about
// window leave it out as if it were missing, and never wait for a writer that never comes.
TEST(StartUp, FifosInTheProgramFolderAreLeftOutAndNeverWaitedFor)
{
    testapp::Application();
    QTemporaryDir burners;
    qputenv("DUPLICATOR_VIRTUAL_BURNERS", QFile::encodeName(burners.path()));
    const QImage top(BinDir() + "/images/top.png");
    ASSERT_FALSE(top.isNull());
    // Each case makes one file of a copy of the program's folder a FIFO.
    for (const char *file :
         {"images/line.png", "images/top.png", "images/info1.png", "images/start.png",
          "images/Melquist.png", "ProductConfig.xml", "Language/English.xml"}) {
        SCOPED_TRACE(file);
        QTemporaryDir work;
        const QString app = work.path() + "/app";
        ASSERT_TRUE(testapp::CopyAppFiles(app));
        const QString fifo = app + "/" + file;
        ASSERT_TRUE(QFile::remove(fifo));
        ASSERT_EQ(0, mkfifo(QFile::encodeName(fifo).constData(), 0644));

        testapp::Libraries libs(app);
        libs.Start(L"English", work.path());
        // A start-up that waits on the FIFO is freed after a while, and the case fails.
        const FifoRelease release({QFile::encodeName(fifo).toStdString()}, std::chrono::seconds(5));
        MainWindow window(nullptr);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grab().toImage();
        window.actionAbout->trigger();
        const QList<AboutForm *> about = window.findChildren<AboutForm *>();
        ASSERT_EQ(1, about.size());
        EXPECT_FALSE(release.Released()) << "waited on the FIFO";

        // The window is painted all the same, with the FIFO's picture left out.
        const QPoint origin = window.centralwidget->pos();
        if (QByteArray(file) != "images/top.png") {
            EXPECT_EQ(top.pixelColor(3, 3), shot.pixelColor(origin + QPoint(3, 3)));
        } else {
            EXPECT_NE(top.pixelColor(3, 3), shot.pixelColor(origin + QPoint(3, 3)));
        }
        EXPECT_EQ(QByteArray(file) == "images/Melquist.png",
                  about.front()->labAbout->pixmap().isNull());
        EXPECT_EQ(QByteArray(file) == "ProductConfig.xml",
                  about.front()->labSupport->text().isEmpty());
        const int shipped = int(QDir(BinDir() + "/Language").entryList({"*.xml"}).size());
        EXPECT_EQ(QByteArray(file) == "Language/English.xml" ? shipped - 1 : shipped,
                  MLGetLanguageCount());
        window.close();
    }
    qunsetenv("DUPLICATOR_VIRTUAL_BURNERS");
}

} // namespace
