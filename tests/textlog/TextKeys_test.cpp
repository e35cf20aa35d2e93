// Every text key the program asks the Language library for has a text in every language file of
// resources/Language: a key missing from one language shows as the raw key. The keys are gathered
// from the sources as they stand (DUPLICATOR_TEST_SOURCE_DIR, handed over by CMake, names the
// source tree), so a key is checked as soon as the code uses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "Language.h"
#include "Wide.h"

#include <QString>

namespace
{

namespace fs = std::filesystem;

const fs::path kSource = DUPLICATOR_TEST_SOURCE_DIR;
// The program and its libraries.
const char *const kCodeFolders[] = {"app", "burner", "platform", "Melquist", "Log", "Language"};
// Every key begins with one of these; a lookup of any other literal fails the test below.
const char kKeyPattern[] = "(?:Title|LBL|BTN|INF|GB|MNU|TIP|Product|Qt)_[A-Za-z0-9_]+";

std::string Contents(const fs::path &file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each source file of the program and its libraries (C++ sources, headers and forms) with its
// text.
std::map<fs::path, std::string> Sources()
{
    std::map<fs::path, std::string> sources;
    for (const char *folder : kCodeFolders) {
        for (const fs::directory_entry &entry :
             fs::recursive_directory_iterator(kSource / folder)) {
            const fs::path ext = entry.path().extension();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".ui"))
                sources[entry.path()] = Contents(entry.path());
        }
    }
    return sources;
}

// The first group of every match of pattern in text.
std::set<std::string> Matches(const std::string &text, const std::string &pattern)
{
    std::set<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it)
        found.insert((*it)[1].str());
    return found;
}

// The keys the sources ask for: every wide literal that is a key (looked up at once, or chosen
// first and looked up later), and a form's text that is one.
std::map<std::string, fs::path> KeysInSources()
{
    std::map<std::string, fs::path> keys;
    for (const auto &[file, text] : Sources()) {
        const std::string pattern = file.extension() == ".ui"
                                        ? std::string("<string[^>]*>(") + kKeyPattern + ")</string>"
                                        : std::string("L\"(") + kKeyPattern + ")\"";
        for (const std::string &key : Matches(text, pattern))
            keys.emplace(key, file);
    }
    return keys;
}

TEST(TextKeys, EveryLiteralTheCodeLooksUpIsAKey)
{
    // A lookup of a literal that does not look like a key would escape the check below.
    const std::regex key(kKeyPattern);
    int lookups = 0;
    for (const auto &[file, text] : Sources()) {
        for (const std::string &literal :
             Matches(text, "\\b(?:MLGetText|LangText|LangFormat)\\s*\\(\\s*L\"([^\"]*)\"")) {
            ++lookups;
            EXPECT_TRUE(std::regex_match(literal, key))
                << file.string() << " looks up \"" << literal
                << "\", which begins with no prefix of kKeyPattern";
        }
    }
    EXPECT_GT(lookups, 0) << "no lookups found under " << kSource;
}

TEST(TextKeys, EveryKeyTheCodeAsksForHasATextInEveryLanguage)
{
    const std::map<std::string, fs::path> keys = KeysInSources();
    ASSERT_FALSE(keys.empty()) << "no keys found under " << kSource;

    const fs::path languages = kSource / "resources/Language";
    int files = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(languages))
        files += entry.path().extension() == ".xml";
    ASSERT_GT(files, 0);
    // Every file is read: none is skipped as damaged or as a second file of a language.
    ASSERT_EQ(files, MLInit(Wide((kSource / "resources").string()).c_str()));
    for (int i = 0; i < files; ++i) {
        const std::wstring name = MLGetLanguageName(i);
        ASSERT_EQ(1, MLLoadLanguageResByName(name.c_str()));
        for (const auto &[key, file] : keys) {
            const std::wstring wide = Wide(key);
            // The library answers a key it has no text for with the key itself.
            EXPECT_NE(MLGetText(wide.c_str()), wide.c_str())
                << "no text in " << QString::fromStdWString(name).toStdString() << " for " << key
                << " (asked for in " << file.lexically_relative(kSource).string() << ")";
        }
    }
    MLClose();
}

} // namespace
