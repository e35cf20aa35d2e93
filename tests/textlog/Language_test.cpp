/*
 * Tests the language library, which reads one XML file per language from a Language folder, lists
 * the languages by index, makes one current and looks texts up by key. Each test builds or finds
 * an application folder, calls MLInit on it before any lookup, and checks the count, names and
 * texts it returns. The library's state is process-wide, so MLClose in TearDown empties it again
 * and a later test starts with no languages loaded.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Language.h"
#include "DvdFixture.h"
#include "ShippedLanguages.h"
#include "Wide.h"

namespace
{

// Pastes name and texts in unescaped, so callers pass attribute-safe names and ready-made text
// elements.
std::string LanguageFile(const std::string &name, const std::string &texts)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language name=\"" + name + "\">\n" +
           texts + "</language>\n";
}

class LanguageTest : public ::testing::Test
{
  protected:
    // Without this, languages loaded by one test would still be counted and current in the next.
    void TearDown() override { MLClose(); }

    // Reads the resource files of an application folder of our own.
    int InitFrom(const TempDir &appDir) { return MLInit(Wide(appDir.path()).c_str()); }
};

// Collects the names in index order, from 0 to MLGetLanguageCount() - 1, and comes out empty when
// nothing is loaded.
std::vector<std::wstring> LanguageNames()
{
    std::vector<std::wstring> names;
    for (int index = 0; index < MLGetLanguageCount(); ++index)
        names.push_back(MLGetLanguageName(index));
    return names;
}

TEST_F(LanguageTest, ShippedLanguagesLoadBesideTheLibrary)
{
    const std::vector<ShippedLanguage> shipped =
        ShippedLanguages(QString::fromLocal8Bit(qgetenv("DUPLICATOR_BIN_DIR")));
    ASSERT_FALSE(shipped.empty());
    // A null folder makes the library read the folder beside itself, so its count must match the
    // files ShippedLanguages finds in DUPLICATOR_BIN_DIR.
    ASSERT_EQ(MLInit(nullptr), int(shipped.size()));
    std::vector<std::wstring> names;
    for (const ShippedLanguage &language : shipped)
        names.push_back(language.name);
    EXPECT_EQ(LanguageNames(), names) << "in the order of their names";
    EXPECT_STREQ(MLGetText(L"BTN_Cancel_Caption"), L"Cancel") << "English is current after start";
}

// Each language shipped loads by its own name and speaks its own texts; a name that no file has
// keeps the current language.
class ShippedLanguageTest : public ::testing::TestWithParam<std::wstring>
{
  protected:
    void TearDown() override { MLClose(); }
};

TEST_P(ShippedLanguageTest, LoadsByItsOwnNameAndSpeaksItsTexts)
{
    const std::vector<ShippedLanguage> shipped = ShippedLanguages();
    const auto language =
        std::find_if(shipped.begin(), shipped.end(),
                     [](const ShippedLanguage &l) { return l.name == GetParam(); });
    ASSERT_NE(language, shipped.end());
    ASSERT_FALSE(language->texts.empty());
    ASSERT_EQ(MLInit(Wide(ShippedAppDir()).c_str()), int(shipped.size()));

    // Names handed out are the ones the library takes back.
    const std::vector<std::wstring> names = LanguageNames();
    const auto index = std::find(names.begin(), names.end(), GetParam());
    ASSERT_NE(index, names.end());
    // The test passes back the pointer the library handed out rather than GetParam(), so the test
    // covers that round trip.
    EXPECT_EQ(MLLoadLanguageResByName(MLGetLanguageName(int(index - names.begin()))), 1);
    for (const auto &[key, text] : language->texts)
        EXPECT_EQ(std::wstring(MLGetText(key.c_str())), text);

    // The unknown names are an invented name, a different case of a real one, an empty name and
    // null. Each must return 0 and leave the language loaded above current, which the first text
    // checks.
    for (const wchar_t *unknown :
         {L"Klingon", L"english", L"", static_cast<const wchar_t *>(nullptr)}) {
        EXPECT_EQ(MLLoadLanguageResByName(unknown), 0);
        const auto &[key, text] = *language->texts.begin();
        EXPECT_EQ(std::wstring(MLGetText(key.c_str())), text);
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedLanguageTest, ::testing::ValuesIn(ShippedLanguageNames()),
                         [](const ::testing::TestParamInfo<std::wstring> &info) {
                             // Test names may hold only letters, digits and underscores, so
                             // TestNameOf codes the other characters of each language name.
                             return TestNameOf(info.param);
                         });

TEST(LanguageNames, TestNamesKeepLettersAndDigitsAndCodeTheRest)
{
    const struct {
        const wchar_t *name;
        const char *expected;
    } cases[] = {
        {L"English", "English"}, {L"Français", "Fran_e7_ais"},      {L"Deutsch 2", "Deutsch_20_2"},
        {L"a_b", "a_5f_b"},      {L"日本語", "_65e5__672c__8a9e_"}, {L"", "_"},
    };
    // As the table shows, "ç" becomes "_e7_", its hex code between underscores, and "_" becomes
    // "_5f_". Coding the underscore too means two different names never give the same test name.
    // An empty name gives "_" so the test name is never empty.
    for (const auto &c : cases)
        EXPECT_EQ(TestNameOf(c.name), c.expected);
}

TEST_F(LanguageTest, KeyWithoutTextGivesTheKeyItself)
{
    TempDir app;
    WriteFile(
        app / "Language/English.xml",
        LanguageFile("English", "<text key=\"Full\">Text</text>\n<text key=\"Empty\"></text>\n"));
    ASSERT_EQ(InitFrom(app), 1);

    EXPECT_STREQ(MLGetText(L"Full"), L"Text");
    // An empty text, an absent key and a key differing only in case all fall back to the key
    // itself, so lookup is case-sensitive.
    for (const wchar_t *key : {L"Empty", L"Missing", L"full"}) {
        const wchar_t *text = MLGetText(key);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, key);
    }
    // A null key gives an empty string, never null, so callers can print the result directly.
    ASSERT_NE(MLGetText(nullptr), nullptr);
    EXPECT_STREQ(MLGetText(nullptr), L"");

    // English answers for a key of its own only.
    EXPECT_STREQ(MLGetEnglishText(L"Full"), L"Text");
    // Unlike MLGetText, this returns null for an empty or absent text, so callers can tell that no
    // English exists.
    for (const wchar_t *key : {L"Empty", L"Missing", static_cast<const wchar_t *>(nullptr)})
        EXPECT_EQ(MLGetEnglishText(key), nullptr);

    MLClose();
    EXPECT_STREQ(MLGetText(L"Full"), L"Full") << "after close every key answers for itself";
    EXPECT_EQ(MLGetEnglishText(L"Full"), nullptr);
    EXPECT_EQ(MLGetLanguageCount(), 0);
}

TEST_F(LanguageTest, DamagedFilesAreReportedAndSkipped)
{
    TempDir app;
    WriteFile(app / "Language/Alpha.xml", LanguageFile("Alpha", "<text key=\"K\">alpha</text>\n"));
    WriteFile(app / "Language/Broken.xml",
              "<?xml version=\"1.0\"?>\n<language name=\"Broken\">\n<text key=");
    WriteFile(app / "Language/Empty.xml", "");
    WriteFile(app / "Language/NoName.xml", "<language><text key=\"K\">x</text></language>\n");
    WriteFile(app / "Language/Other.xml", "<strings name=\"Other\"/>\n");
    WriteFile(app / "Language/Second.xml",
              LanguageFile("Alpha", "<text key=\"K\">second alpha</text>\n"));
    WriteFile(app / "Language/Beta.xml", LanguageFile("Beta", "<text key=\"K\">beta</text>\n"));
    WriteFile(app / "Language/readme.txt", "not a language");
    // Names of language files that are no files: never read, and never waited on.
    std::filesystem::create_directories(app / "Language/Folder.xml/inner");
    // Opening a FIFO for reading blocks until a writer appears, so this test would hang if the
    // library opened it.
    ASSERT_EQ(mkfifo((app / "Language/Pipe.xml").c_str(), 0600), 0);

    ::testing::internal::CaptureStderr();
    const int count = InitFrom(app);
    const std::string report = ::testing::internal::GetCapturedStderr();

    // Alpha and Beta are the only languages counted. Second.xml repeats the name Alpha and is
    // reported and dropped. readme.txt is skipped without a report because it is not an .xml file.
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(MLGetLanguageName(0), L"Alpha");
    EXPECT_STREQ(MLGetLanguageName(1), L"Beta");
    for (const char *file : {"Broken.xml", "Empty.xml", "NoName.xml", "Other.xml", "Second.xml",
                             "Folder.xml", "Pipe.xml"})
        EXPECT_NE(report.find(file), std::string::npos) << file << " not reported in:\n" << report;
    EXPECT_EQ(report.find("Alpha.xml"), std::string::npos) << report;
    EXPECT_EQ(report.find("readme.txt"), std::string::npos) << report;

    // Without "English" the first language is current; the first file of a name wins.
    EXPECT_STREQ(MLGetText(L"K"), L"alpha");
    EXPECT_EQ(MLGetEnglishText(L"K"), nullptr) << "no English to fall back on";
    EXPECT_EQ(MLLoadLanguageResByName(L"Beta"), 1);
    EXPECT_STREQ(MLGetText(L"K"), L"beta");
}

TEST_F(LanguageTest, NoLanguageFolderLeavesKeysShowing)
{
    TempDir app;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(InitFrom(app), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("no language files"),
              std::string::npos);

    EXPECT_EQ(MLGetLanguageCount(), 0);
    EXPECT_STREQ(MLGetText(L"Product_Name"), L"Product_Name");
    EXPECT_EQ(MLLoadLanguageResByName(L"English"), 0);
    // Any index outside the list, including 0 when the list is empty, gives an empty string rather
    // than null.
    for (int index : {-1, 0, 5}) {
        ASSERT_NE(MLGetLanguageName(index), nullptr);
        EXPECT_STREQ(MLGetLanguageName(index), L"");
    }
}

TEST_F(LanguageTest, TextsKeepTheirCharactersAndMarkup)
{
    TempDir app;
    WriteFile(app / "Language/Deutsch.xml",
              LanguageFile("Deutsch", "<text key=\"A\">Größe &lt;%d&gt; &amp; “mehr” …</text>\n"
                                      "<text key=\"B\"><![CDATA[50%% <b>]]></text>\n"));
    ASSERT_EQ(InitFrom(app), 1);
    // Entities are decoded and non-ASCII characters kept as they are. CDATA comes through
    // verbatim, so "%%" stays doubled and no printf-style processing is applied to texts.
    EXPECT_STREQ(MLGetText(L"A"), L"Größe <%d> & “mehr” …");
    EXPECT_STREQ(MLGetText(L"B"), L"50%% <b>");
}

} // namespace
