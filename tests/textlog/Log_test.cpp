#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Log.h"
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
    EXPECT_EQ(KTGetConfigStrPtr(L"Language.Name"), nullptr) << "a new configuration is empty";

    for (const std::wstring &value : values) {
        ASSERT_EQ(KTSetConfigStr(L"Directory.Buffer", value.c_str()), 1);
        ASSERT_EQ(KTSetConfigStr(L"Language.Name", L"Deutsch"), 1);
        EXPECT_EQ(Value(L"Directory.Buffer"), value);
        ASSERT_TRUE(Reopen());
        EXPECT_EQ(Value(L"Directory.Buffer"), value);
        EXPECT_EQ(Value(L"Language.Name"), L"Deutsch");
    }

    // A string handed out stays as it was while other keys are asked for.
    const wchar_t *language = KTGetConfigStrPtr(L"Language.Name");
    const wchar_t *buffer = KTGetConfigStrPtr(L"Directory.Buffer");
    KTGetConfigStrPtr(L"Language.Other");
    EXPECT_STREQ(language, L"Deutsch");
    EXPECT_STREQ(buffer, L"");
}

TEST_F(ConfigTest, DottedKeysAreNestedElementsUnderTheRoot)
{
    ASSERT_TRUE(Open());
    ASSERT_EQ(KTSetConfigStr(L"Language.Name", L"English"), 1);
    ASSERT_EQ(KTSetConfigStr(L"Directory.Buffer", L"/home/u/DVDTemp"), 1);
    ASSERT_EQ(KTSetConfigStr(L"Language.Name", L"Deutsch"), 1);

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
    ASSERT_EQ(KTSetConfigStr(L"Language.Name", L"English"), 1);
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
    EXPECT_EQ(KTGetConfigStrPtr(L"Language.Name"), nullptr);
    EXPECT_EQ(KTSetConfigStr(L"Language.Name", L"English"), 0);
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
    EXPECT_EQ(KTGetConfigStrPtr(L"Language.Name"), nullptr) << "the defaults of start-up apply";

    // Start-up stores its defaults; they make a sound file again.
    ASSERT_EQ(KTSetConfigStr(L"Language.Name", L"English"), 1);
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(Value(L"Language.Name"), L"English");
}

INSTANTIATE_TEST_SUITE_P(
    Contents, DamagedConfigTest,
    ::testing::Values(Damage{"Empty", ""}, Damage{"NotXml", "Language.Name=English\n"},
                      Damage{"Truncated", "<?xml version=\"1.0\"?>\n<config_root version=\"1.0\">\n"
                                          "  <Language><Name>Engl"},
                      Damage{"OtherRoot", "<settings><Language><Name>English</Name></Language>"
                                          "</settings>\n"},
                      Damage{"Binary", std::string("\x00\xff\xfe<", 4)}),
    [](const ::testing::TestParamInfo<Damage> &info) { return info.param.name; });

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
        EXPECT_EQ(KTGetConfigStrPtr(L"Language.Name"), nullptr);

        ASSERT_EQ(KTSetConfigStr(L"Language.Name", L"English"), 1);
        ASSERT_TRUE(Reopen());
        EXPECT_EQ(Value(L"Language.Name"), L"English");
    }
}

// The child dies between writing the new file and renaming it over the old one.
TEST_F(ConfigTest, CrashBeforeRenameLeavesTheOldFileIntact)
{
    ASSERT_TRUE(Open());
    ASSERT_EQ(KTSetConfigStr(L"Language.Name", L"English"), 1);
    const std::string before = ReadFile(ConfigPath());

    EXPECT_EXIT(
        {
            g_crashAtRename = 1;
            KTSetConfigStr(L"Language.Name", L"Deutsch");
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
    EXPECT_EQ(Value(L"Language.Name"), L"English");
}

// A full disk: the file system refuses all but the first 512 bytes of the new file. (The limit
// holds for every file of the child, so its report must stay shorter than that.)
TEST_F(ConfigTest, FailedStoreLeavesTheOldSettingsReadable)
{
    const std::wstring longPath = L"/home/user/" + std::wstring(1000, L'd');
    ASSERT_TRUE(Open());
    ASSERT_EQ(KTSetConfigStr(L"Language.Name", L"English"), 1);
    ASSERT_EQ(KTSetConfigStr(L"Directory.Buffer", longPath.c_str()), 1);
    const std::string before = ReadFile(ConfigPath());

    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 512;
            setrlimit(RLIMIT_FSIZE, &limit);
            const int stored = KTSetConfigStr(L"Language.Name", L"Deutsch");
            const wchar_t *now = KTGetConfigStrPtr(L"Language.Name");
            // The run goes on with the new value; only the file keeps the old one.
            exit(stored == 0 && now != nullptr && wcscmp(now, L"Deutsch") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "cannot store the settings");

    EXPECT_EQ(ReadFile(ConfigPath()), before);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Config.xml"}) << "no partial file is left";
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(Value(L"Language.Name"), L"English");
    EXPECT_EQ(Value(L"Directory.Buffer"), longPath);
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
    ASSERT_EQ(KTSetConfigStr(L"Language.Name", L"English"), 1);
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
