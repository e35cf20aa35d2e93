#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Log.h"
#include "SettingsKeys.h"
#include "DvdFixture.h"
#include "Wide.h"

// The settings store calls rename() through the dynamic linker, so this definition stands in for
// the C library's one in the whole test program. While g_crashAtRename is set, the process dies at
// the very moment the new settings file is complete and about to replace the old one.
static volatile sig_atomic_t g_crashAtRename = 0;

extern "C" int rename(const char *from, const char *to) noexcept
{
    if (g_crashAtRename)
        raise(SIGKILL);
    using RenameFn = int (*)(const char *, const char *);
    static const RenameFn real = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

// Likewise for read(): while g_readError is set, every read fails with that error, as a disk
// that cannot deliver the file's blocks makes it fail.
static volatile sig_atomic_t g_readError = 0;

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    if (g_readError) {
        errno = g_readError;
        return -1;
    }
    using ReadFn = ssize_t (*)(int, void *, size_t);
    static const ReadFn real = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
    return real(fd, buffer, count);
}

namespace
{

// Each test gets a configuration folder of its own; HOME and XDG_CONFIG_HOME come back afterwards.
class ConfigTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Save("HOME", m_home);
        Save("XDG_CONFIG_HOME", m_xdg);
        setenv("XDG_CONFIG_HOME", (m_dir / "xdg").c_str(), 1);
        setenv("HOME", (m_dir / "home").c_str(), 1);
    }
    void TearDown() override
    {
        ShutdownGlobalConfig();
        Restore("HOME", m_home);
        Restore("XDG_CONFIG_HOME", m_xdg);
    }

    std::string ConfigPath() const { return m_dir / "xdg/duplicator/Config.xml"; }
    std::string ConfigFolder() const { return m_dir / "xdg/duplicator"; }

    static bool Open() { return InitGlobalConfig(L"Config.xml", L"config_root", L"1.0", 0) == 1; }
    // Closes and opens the configuration again, as the next run of the program does.
    static bool Reopen()
    {
        ShutdownGlobalConfig();
        return Open();
    }
    static std::wstring Value(const wchar_t *key)
    {
        const wchar_t *value = KTGetConfigStrPtr(key);
        return value != nullptr ? value : L"<none>";
    }
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(ConfigFolder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir m_dir;

  private:
    struct Saved {
        bool set = false;
        std::string value;
    };
    static void Save(const char *name, Saved &saved)
    {
        const char *value = getenv(name);
        saved.set = value != nullptr;
        saved.value = value != nullptr ? value : "";
    }
    static void Restore(const char *name, const Saved &saved)
    {
        if (saved.set)
            setenv(name, saved.value.c_str(), 1);
        else
            unsetenv(name);
    }
    Saved m_home;
    Saved m_xdg;
};

TEST_F(ConfigTest, ValueStoredIsReadBackInThisRunAndTheNext)
{
    const std::wstring values[] = {
        L"English",
        L"/home/jörg/Meine DVDs/DVDTemp",
        L"<tag attr=\"x\"> & 'quotes' </tag>",
        L"  padded with spaces  ",
        L"",
    };
    ASSERT_TRUE(Open());
    EXPECT_EQ(KTGetConfigStrPtr(kLanguageNameKey), nullptr) << "a new configuration is empty";

    for (const std::wstring &value : values) {
        ASSERT_EQ(KTSetConfigStr(kBufferDirectoryKey, value.c_str()), 1);
        ASSERT_EQ(KTSetConfigStr(kLanguageNameKey, L"Deutsch"), 1);
        EXPECT_EQ(Value(kBufferDirectoryKey), value);
        ASSERT_TRUE(Reopen());
        EXPECT_EQ(Value(kBufferDirectoryKey), value);
        EXPECT_EQ(Value(kLanguageNameKey), L"Deutsch");
    }

    // A string handed out stays as it was while other keys are asked for.
    const wchar_t *language = KTGetConfigStrPtr(kLanguageNameKey);
    const wchar_t *buffer = KTGetConfigStrPtr(kBufferDirectoryKey);
    KTGetConfigStrPtr(L"Language.Other");
    EXPECT_STREQ(language, L"Deutsch");
    EXPECT_STREQ(buffer, L"");
}

TEST_F(ConfigTest, DottedKeysAreNestedElementsUnderTheRoot)
{
    ASSERT_TRUE(Open());
    ASSERT_EQ(KTSetConfigStr(kLanguageNameKey, L"English"), 1);
    ASSERT_EQ(KTSetConfigStr(kBufferDirectoryKey, L"/home/u/DVDTemp"), 1);
    ASSERT_EQ(KTSetConfigStr(kLanguageNameKey, L"Deutsch"), 1);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(ConfigPath().c_str()));
    pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.name(), "config_root");
    EXPECT_STREQ(root.attribute("version").value(), "1.0");
    EXPECT_STREQ(root.child("Language").child_value("Name"), "Deutsch");
    EXPECT_STREQ(root.child("Directory").child_value("Buffer"), "/home/u/DVDTemp");
    EXPECT_EQ(std::distance(root.children("Language").begin(), root.children("Language").end()), 1);

    // Elements written by someone else survive a store.
    ShutdownGlobalConfig();
    root.append_child("Window").append_child("Width").text().set("394");
    ASSERT_TRUE(doc.save_file(ConfigPath().c_str()));
    ASSERT_TRUE(Open());
    ASSERT_EQ(KTSetConfigStr(kLanguageNameKey, L"English"), 1);
    EXPECT_EQ(Value(L"Window.Width"), L"394");
}

std::string QuoteKey(const wchar_t *key)
{
    std::string text = "key \"";
    for (const wchar_t *c = key; *c != L'\0'; ++c)
        text += *c < 128 ? static_cast<char>(*c) : '?';
    return text + "\"";
}

TEST_F(ConfigTest, MalformedKeysAreRefused)
{
    ASSERT_TRUE(Open());
    for (const wchar_t *key : {L"", L".Name", L"Language.", L"Language..Name", L"Lang uage.Name",
                               L"1st.Name", L"Language.<x>", L"Sprache.Größe"}) {
        EXPECT_EQ(KTSetConfigStr(key, L"value"), 0) << QuoteKey(key);
        EXPECT_EQ(KTGetConfigStrPtr(key), nullptr) << QuoteKey(key);
    }
    EXPECT_FALSE(std::filesystem::exists(ConfigPath())) << "nothing was stored";
    EXPECT_EQ(KTSetConfigStr(nullptr, L"value"), 0);
    EXPECT_EQ(KTGetConfigStrPtr(nullptr), nullptr);
}

TEST_F(ConfigTest, NotOpenMeansNoValuesAndNoStore)
{
    EXPECT_EQ(KTGetConfigStrPtr(kLanguageNameKey), nullptr);
    EXPECT_EQ(KTSetConfigStr(kLanguageNameKey, L"English"), 0);
    EXPECT_EQ(InitGlobalConfig(nullptr, L"config_root", L"1.0", 0), 0);
    EXPECT_EQ(InitGlobalConfig(L"Config.xml", nullptr, L"1.0", 0), 0);
}

struct Damage {
    const char *name;
    std::string content;
};

void PrintTo(const Damage &damage, std::ostream *out)
{
    *out << damage.name;
}

class DamagedConfigTest : public ConfigTest, public ::testing::WithParamInterface<Damage>
{
};

TEST_P(DamagedConfigTest, IsSetAsideReportedAndDefaultsApply)
{
    std::filesystem::create_directories(ConfigFolder());
    const std::string damaged = GetParam().content;
    {
        std::ofstream(ConfigPath(), std::ios::binary) << damaged;
    }

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(Open());
    const std::string report = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(report.find("damaged"), std::string::npos) << report;
    EXPECT_NE(report.find("Config.xml.damaged"), std::string::npos) << report;
    EXPECT_EQ(ReadFile(ConfigPath() + ".damaged"), damaged);
    EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
    EXPECT_EQ(KTGetConfigStrPtr(kLanguageNameKey), nullptr) << "the defaults of start-up apply";

    // Start-up stores its defaults; they make a sound file again.
    ASSERT_EQ(KTSetConfigStr(kLanguageNameKey, L"English"), 1);
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(Value(kLanguageNameKey), L"English");
}

// Well-formed settings with the language set and inner as the root's further content.
std::string SettingsWith(const std::string &inner)
{
    return "<?xml version=\"1.0\"?>\n<config_root version=\"1.0\"><Language><Name>English</Name>"
           "</Language>" +
           inner + "</config_root>\n";
}

// Well-formed settings whose elements nest levels deep, the root counting 1.
std::string NestedSettings(int levels)
{
    std::string open;
    std::string close;
    for (int level = 1; level < levels; ++level) {
        open += "<a>";
        close += "</a>";
    }
    return SettingsWith(open + close);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, DamagedConfigTest,
    ::testing::Values(Damage{"Empty", ""}, Damage{"NotXml", "Language.Name=English\n"},
                      Damage{"Truncated", "<?xml version=\"1.0\"?>\n<config_root version=\"1.0\">\n"
                                          "  <Language><Name>Engl"},
                      Damage{"OtherRoot", "<settings><Language><Name>English</Name></Language>"
                                          "</settings>\n"},
                      Damage{"Binary", std::string("\x00\xff\xfe<", 4)},
                      // Sound XML, but larger or deeper than any settings file: reading, keeping
                      // and storing it would cost time and memory without bound.
                      Damage{"TwentyThousandLevels", NestedSettings(20000)},
                      Damage{"OneLevelTooDeep", NestedSettings(65)},
                      Damage{"TwoMiB",
                             SettingsWith("<Note>" + std::string(2 << 20, 'x') + "</Note>")}),
    [](const ::testing::TestParamInfo<Damage> &info) { return info.param.name; });

TEST_F(ConfigTest, EachDamagedFileIsKeptUnderANameOfItsOwn)
{
    const std::string damaged[] = {"<config_root><first", "second, not XML", NestedSettings(100)};
    for (const std::string &content : damaged) {
        std::filesystem::create_directories(ConfigFolder());
        ASSERT_TRUE(WriteFile(ConfigPath(), content));
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(Reopen());
        const std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("damaged"), std::string::npos) << report;
        EXPECT_EQ(KTGetConfigStrPtr(kLanguageNameKey), nullptr);
    }
    EXPECT_EQ(ReadFile(ConfigPath() + ".damaged"), damaged[0]);
    EXPECT_EQ(ReadFile(ConfigPath() + ".damaged.2"), damaged[1]);
    EXPECT_EQ(ReadFile(ConfigPath() + ".damaged.3"), damaged[2]);
    EXPECT_EQ(FolderEntries(),
              (std::vector<std::string>{"Config.xml.damaged", "Config.xml.damaged.2",
                                        "Config.xml.damaged.3"}));
}

// A settings file that is there but cannot be read may hold the user's settings: a start and a
// change of the settings leave it exactly as it was, and the run goes on with what it stores in
// memory. The child reads as a user who may not read the file (as the superuser, it becomes the
// user nobody for that), or with every read failing as on a bad disk.
TEST_F(ConfigTest, UnreadableFileIsNeverWrittenOver)
{
    const struct {
        const char *name;
        mode_t mode;
        bool otherUser;
        int readError;
        const char *reason;
    } cases[] = {
        {"no permission to read", 0000, true, 0, "Permission denied"},
        {"read error", 0600, false, EIO, "Input/output error"},
    };
    const std::string content = SettingsWith("<Directory><Buffer>/home/ann/Filme</Buffer>"
                                             "</Directory><Window><Width>394</Width></Window>");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(ConfigFolder());
        std::filesystem::create_directories(ConfigFolder());
        ASSERT_TRUE(WriteFile(ConfigPath(), content));
        ASSERT_EQ(chmod(ConfigPath().c_str(), c.mode), 0);
        const uid_t nobody = 65534;
        if (c.otherUser && geteuid() == 0) {
            // The other user may write the folder, as its owner may: only the file is unreadable.
            for (const std::string &folder : {m_dir.path(), m_dir / "xdg"})
                ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
            ASSERT_EQ(chown(ConfigFolder().c_str(), nobody, nobody), 0);
        }

        EXPECT_EXIT(
            {
                if (c.otherUser && geteuid() == 0 &&
                    (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
                    exit(2);
                g_readError = c.readError;
                const bool opened = Open();
                g_readError = 0;
                bool sound = opened && KTGetConfigStrPtr(kLanguageNameKey) == nullptr;
                // Start-up stores its defaults, then the settings window stores a change.
                KTSetConfigStr(kLanguageNameKey, L"English");
                KTSetConfigStr(kBufferDirectoryKey, L"/home/ann/DVDTemp");
                sound = sound && KTSetConfigStr(kLanguageNameKey, L"Deutsch") == 0;
                const wchar_t *now = KTGetConfigStrPtr(kLanguageNameKey);
                sound = sound && now != nullptr && wcscmp(now, L"Deutsch") == 0;
                exit(sound ? 0 : 1);
            },
            ::testing::ExitedWithCode(0),
            std::string("cannot read the settings file .*Config.xml \\(") + c.reason);

        struct stat st {
        };
        ASSERT_EQ(stat(ConfigPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        ASSERT_EQ(chmod(ConfigPath().c_str(), 0600), 0);
        EXPECT_EQ(ReadFile(ConfigPath()), content);
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Config.xml"})
            << "nothing set aside, nothing left half-written";
        ASSERT_TRUE(Reopen());
        EXPECT_EQ(Value(kBufferDirectoryKey), L"/home/ann/Filme") << "readable again, all there";
    }
}

// However many and however long the values, the store keeps the file within what a start reads:
// it refuses to grow the file past that, and what it wrote is read back whole.
TEST_F(ConfigTest, WhatTheStoreWritesIsAlwaysReadBack)
{
    ASSERT_TRUE(Open());
    std::wstring deepest = L"Deep";
    for (int part = 2; part <= 63; ++part)
        deepest += L".Deep";
    ASSERT_EQ(KTSetConfigStr(deepest.c_str(), L"at the bottom"), 1);
    EXPECT_EQ(KTSetConfigStr((deepest + L".Deeper").c_str(), L"x"), 0) << "one level too deep";

    std::wstring value;
    while (value.size() < 16384)
        value += L"/home/jörg/<Filme> & \"DVDs\" ";
    int stored = 0;
    const auto key = [](int n) { return L"Many.Key" + std::to_wstring(n); };
    for (; stored < 200 && KTSetConfigStr(key(stored).c_str(), value.c_str()) == 1; ++stored) {
    }
    EXPECT_GT(stored, 20);
    EXPECT_LT(stored, 200) << "the store went on past any bound";
    EXPECT_EQ(KTGetConfigStrPtr(key(stored).c_str()), nullptr) << "a refused value is not kept";
    EXPECT_LE(std::filesystem::file_size(ConfigPath()), 1u << 20);

    ASSERT_TRUE(Reopen());
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Config.xml"});
    EXPECT_EQ(Value(deepest.c_str()), L"at the bottom");
    EXPECT_EQ(Value(key(0).c_str()), value);
    EXPECT_EQ(Value(key(stored - 1).c_str()), value);
    // A small value still fits in the full file.
    EXPECT_EQ(KTSetConfigStr(kLanguageNameKey, L"Deutsch"), 1);
}

// A file of many small elements as deep as a settings file may go: indenting each of them would
// multiply its size; storing into it keeps the file about as large as it was.
TEST_F(ConfigTest, StoringNeverMultipliesTheFileSize)
{
    std::string open;
    std::string close;
    for (int level = 2; level < 64; ++level) {
        open += "<W>";
        close += "</W>";
    }
    std::string leaves;
    while (leaves.size() < 800000)
        leaves += "<x/>";
    const std::string content = SettingsWith(open + leaves + "<y>bottom</y>" + close);
    std::filesystem::create_directories(ConfigFolder());
    ASSERT_TRUE(WriteFile(ConfigPath(), content));

    ASSERT_TRUE(Open());
    EXPECT_EQ(Value(kLanguageNameKey), L"English") << "a file within the bounds is read";
    ASSERT_EQ(KTSetConfigStr(kLanguageNameKey, L"Deutsch"), 1);
    EXPECT_LE(std::filesystem::file_size(ConfigPath()), 1u << 20);

    ASSERT_TRUE(Reopen());
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Config.xml"});
    EXPECT_EQ(Value(kLanguageNameKey), L"Deutsch");
    std::wstring bottom = L"W";
    for (int level = 3; level < 64; ++level)
        bottom += L".W";
    EXPECT_EQ(Value((bottom + L".y").c_str()), L"bottom");
}

// Something other than a file at Config.xml is set aside like a damaged file: it is never read
// (nor waited on, for a FIFO) and the defaults apply.
TEST_F(ConfigTest, EntryThatIsNoFileIsSetAsideAndDefaultsApply)
{
    const struct {
        const char *name;
        std::function<void(const std::string &)> make;
    } cases[] = {
        {"folder",
         [](const std::string &path) {
             std::filesystem::create_directories(path);
             WriteFile(path + "/inside.txt", "kept");
         }},
        {"FIFO", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(ConfigFolder());
        std::filesystem::create_directories(ConfigFolder());
        c.make(ConfigPath());
        const auto type = std::filesystem::symlink_status(ConfigPath()).type();

        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(Open());
        const std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("Config.xml.damaged"), std::string::npos) << report;
        EXPECT_EQ(std::filesystem::symlink_status(ConfigPath() + ".damaged").type(), type);
        if (type == std::filesystem::file_type::directory) {
            EXPECT_EQ(ReadFile(ConfigPath() + ".damaged/inside.txt"), "kept");
        }
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(ConfigPath())));
        EXPECT_EQ(KTGetConfigStrPtr(kLanguageNameKey), nullptr);

        ASSERT_EQ(KTSetConfigStr(kLanguageNameKey, L"English"), 1);
        ASSERT_TRUE(Reopen());
        EXPECT_EQ(Value(kLanguageNameKey), L"English");
    }
}

// The child dies between writing the new file and renaming it over the old one.
TEST_F(ConfigTest, CrashBeforeRenameLeavesTheOldFileIntact)
{
    ASSERT_TRUE(Open());
    ASSERT_EQ(KTSetConfigStr(kLanguageNameKey, L"English"), 1);
    const std::string before = ReadFile(ConfigPath());

    EXPECT_EXIT(
        {
            g_crashAtRename = 1;
            KTSetConfigStr(kLanguageNameKey, L"Deutsch");
            exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");

    EXPECT_EQ(ReadFile(ConfigPath()), before);
    // The new settings had been written whole, beside the old file, when the crash came.
    bool sawNewFile = false;
    for (const std::string &name : FolderEntries()) {
        pugi::xml_document written;
        if (name != "Config.xml" && written.load_file((m_dir / ("xdg/duplicator/" + name)).c_str()))
            sawNewFile |=
                std::string(written.document_element().child("Language").child_value("Name")) ==
                "Deutsch";
    }
    EXPECT_TRUE(sawNewFile);

    ASSERT_TRUE(Reopen());
    EXPECT_EQ(Value(kLanguageNameKey), L"English");
}

// A full disk: the file system refuses all but the first 512 bytes of the new file. (The limit
// holds for every file of the child, so its report must stay shorter than that.)
TEST_F(ConfigTest, FailedStoreLeavesTheOldSettingsReadable)
{
    const std::wstring longPath = L"/home/user/" + std::wstring(1000, L'd');
    ASSERT_TRUE(Open());
    ASSERT_EQ(KTSetConfigStr(kLanguageNameKey, L"English"), 1);
    ASSERT_EQ(KTSetConfigStr(kBufferDirectoryKey, longPath.c_str()), 1);
    const std::string before = ReadFile(ConfigPath());

    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 512;
            setrlimit(RLIMIT_FSIZE, &limit);
            const int stored = KTSetConfigStr(kLanguageNameKey, L"Deutsch");
            const wchar_t *now = KTGetConfigStrPtr(kLanguageNameKey);
            // The run goes on with the new value; only the file keeps the old one.
            exit(stored == 0 && now != nullptr && wcscmp(now, L"Deutsch") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "cannot store the settings");

    EXPECT_EQ(ReadFile(ConfigPath()), before);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Config.xml"}) << "no partial file is left";
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(Value(kLanguageNameKey), L"English");
    EXPECT_EQ(Value(kBufferDirectoryKey), longPath);
}

struct Location {
    const char *name;
    const char *xdg;      // XDG_CONFIG_HOME under the test folder; nullptr: unset; "": empty
    const char *expected; // the settings file under the test folder
};

void PrintTo(const Location &where, std::ostream *out)
{
    *out << where.name;
}

class ConfigLocationTest : public ConfigTest, public ::testing::WithParamInterface<Location>
{
};

TEST_P(ConfigLocationTest, SettingsLiveInTheUsersConfigurationFolder)
{
    const Location &where = GetParam();
    if (where.xdg == nullptr)
        unsetenv("XDG_CONFIG_HOME");
    else if (*where.xdg == '/')
        setenv("XDG_CONFIG_HOME", (m_dir / (where.xdg + 1)).c_str(), 1);
    else
        setenv("XDG_CONFIG_HOME", where.xdg, 1);

    ASSERT_TRUE(Open());
    ASSERT_EQ(KTSetConfigStr(kLanguageNameKey, L"English"), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(m_dir / where.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Environment, ConfigLocationTest,
    ::testing::Values(Location{"Xdg", "/cfg", "cfg/duplicator/Config.xml"},
                      Location{"XdgUnset", nullptr, "home/.config/duplicator/Config.xml"},
                      Location{"XdgEmpty", "", "home/.config/duplicator/Config.xml"},
                      Location{"XdgRelative", "relative/cfg",
                               "home/.config/duplicator/Config.xml"}),
    [](const ::testing::TestParamInfo<Location> &info) { return info.param.name; });

TEST(AppPathTest, IsKeptAndCopiedCut)
{
    SetAppPath(L"/opt/duplicator");
    wchar_t buffer[512];
    EXPECT_EQ(GetAppPath(buffer, 511), 15);
    EXPECT_STREQ(buffer, L"/opt/duplicator");

    wchar_t small[5] = {L'x', L'x', L'x', L'x', L'x'};
    EXPECT_EQ(GetAppPath(small, 4), 4);
    EXPECT_STREQ(small, L"/opt");

    EXPECT_EQ(GetAppPath(nullptr, 511), 0);
}

class ProductFileTest : public ::testing::Test
{
  protected:
    static std::wstring ProductPath()
    {
        return Wide(std::string(getenv("DUPLICATOR_BIN_DIR")) + "/ProductConfig.xml");
    }
};

TEST_F(ProductFileTest, ShippedFileHasTheVersionAndTheAddresses)
{
    void *product = ConfigFileInit(ProductPath().c_str());
    ASSERT_NE(product, nullptr);
    EXPECT_STREQ(ConfigGetStrPtr(product, L"Version"), Wide(DUPLICATOR_VERSION).c_str());
    for (const wchar_t *key : {L"Support", L"HomePage", L"Survey"}) {
        const std::wstring value = ConfigGetStrPtr(product, key);
        EXPECT_EQ(value.rfind(L"https://example.org/", 0), 0u) << value.size();
    }
    ConfigFileDestroy(product);
}

TEST_F(ProductFileTest, MissingKeysAndFilesGiveEmptyTexts)
{
    TempDir dir;
    const std::string good = dir / "Product.xml";
    const std::string broken = dir / "Broken.xml";
    WriteFile(good, "<product><Version>2.5</Version></product>");
    WriteFile(broken, "<product><Version>2.5</Vers");
    std::filesystem::create_directories(dir / "Folder.xml");

    void *handles[] = {ConfigFileInit(Wide(good).c_str()),
                       ConfigFileInit(Wide(dir / "Missing.xml").c_str()),
                       ConfigFileInit(Wide(broken).c_str()), ConfigFileInit(nullptr),
                       ConfigFileInit(Wide(dir / "Folder.xml").c_str())};
    for (void *handle : handles) {
        ASSERT_NE(handle, nullptr);
        for (const wchar_t *key : {L"Survey", L"Version.Major", L"", L"bad key"}) {
            ASSERT_NE(ConfigGetStrPtr(handle, key), nullptr);
            EXPECT_STREQ(ConfigGetStrPtr(handle, key), L"");
        }
    }
    EXPECT_STREQ(ConfigGetStrPtr(handles[0], L"Version"), L"2.5");
    EXPECT_STREQ(ConfigGetStrPtr(handles[2], L"Version"), L"");
    EXPECT_STREQ(ConfigGetStrPtr(nullptr, L"Version"), L"");

    wchar_t buffer[3];
    EXPECT_EQ(ConfigGetStrEx(handles[0], L"Version", buffer, 3), 1);
    EXPECT_STREQ(buffer, L"2.") << "cut to the buffer with its terminator";
    EXPECT_EQ(ConfigGetStrEx(handles[1], L"Version", buffer, 3), 0);
    EXPECT_STREQ(buffer, L"");

    for (void *handle : handles)
        ConfigFileDestroy(handle);
    ConfigFileDestroy(nullptr);
}

} // namespace
