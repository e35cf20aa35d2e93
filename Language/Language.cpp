// Resource files are XML:
//   <language name="English">
//     <text key="BTN_Cancel_Caption">Cancel</text>
//   </language>
// Every file is read once by MLInit; switching languages only changes which table answers.
#include "Language.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "XmlFile.h"

namespace
{

// One resource file's contents: its language's own name and its texts by key, held as wide strings
// so the API's wide keys are looked up without conversion.
struct LanguageTable {
    std::wstring name;
    std::map<std::wstring, std::wstring> texts;
};

// The language that is current after MLInit and that damaged texts fall back on.
const wchar_t kEnglish[] = L"English";

// Owns every table MLInit read; g_current and every text pointer handed out point into it, so they
// stay valid only until the vector is cleared or reordered.
std::vector<LanguageTable> g_languages; // sorted by name
const LanguageTable *g_current = nullptr;

// The folder that holds this library, which is the application directory.
std::string LibraryDirectory()
{
    // dladdr on MLInit's own address names the shared object this code was loaded from; on
    // failure, or with no file name, the working directory "." is used.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&MLInit), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    char resolved[PATH_MAX];
    // realpath resolves symbolic links, so the folder is the one the library file really lies in;
    // when it fails, the name as dladdr gave it is kept.
    std::string path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A library at the root keeps "/" rather than an empty folder; "/opt/app/libLanguage.so" gives
    // "/opt/app".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> ResourceFiles(const std::string &folder)
{
    std::vector<std::string> files;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr)
        return files;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The name must be longer than the suffix, so an entry named just ".xml" is skipped; a
        // folder whose name ends in .xml passes here and is refused when it is read.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
            files.push_back(folder + "/" + name);
    }
    closedir(dir);
    // Sorting by path fixes the reading order, so when two files name the same language, the one
    // whose path sorts first is kept, whatever order readdir gave.
    std::sort(files.begin(), files.end());
    return files;
}

// Reads one resource file; false (after a line on standard error) when it is not usable.
bool ReadResourceFile(const std::string &path, LanguageTable &table)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result result = LoadXmlFile(doc, path);
    if (!result) {
        fprintf(stderr, "Language: skipping damaged file %s: %s at offset %lld\n", path.c_str(),
                result.description(), static_cast<long long>(result.offset));
        return false;
    }
    const pugi::xml_node root = doc.child("language");
    const char *name = root.attribute("name").value();
    // A missing root gives a null node whose attribute value is an empty string, so name may be
    // read before root is tested and both cases are reported alike.
    if (!root || *name == '\0') {
        fprintf(stderr, "Language: skipping %s: no <language name=\"...\"> element\n",
                path.c_str());
        return false;
    }
    table.name = pugi::as_wide(name);
    for (const pugi::xml_node text : root.children("text")) {
        const char *key = text.attribute("key").value();
        const char *value = text.child_value();
        // An empty text counts as missing, so that the key shows instead of a blank.
        if (*key != '\0' && *value != '\0')
            table.texts[pugi::as_wide(key)] = pugi::as_wide(value);
    }
    return true;
}

const LanguageTable *FindLanguage(const wchar_t *name)
{
    // Exact, case-sensitive comparison of whole names; MLInit also calls it before sorting, to
    // reject a language already read.
    for (const LanguageTable &table : g_languages) {
        if (table.name == name)
            return &table;
    }
    return nullptr;
}

} // namespace

extern "C" {

int MLInit(const wchar_t *appDir)
{
    // Clearing first makes a second call reread from scratch; every pointer handed out from the
    // earlier tables becomes invalid.
    MLClose();
    const std::string base = appDir != nullptr ? pugi::as_utf8(appDir) : LibraryDirectory();
    const std::string folder = base + "/Language";
    for (const std::string &path : ResourceFiles(folder)) {
        LanguageTable table;
        if (!ReadResourceFile(path, table))
            continue;
        if (FindLanguage(table.name.c_str()) != nullptr) {
            fprintf(stderr, "Language: skipping %s: language \"%s\" is already read\n",
                    path.c_str(), pugi::as_utf8(table.name).c_str());
            continue;
        }
        g_languages.push_back(std::move(table));
    }
    if (g_languages.empty())
        fprintf(stderr, "Language: no language files in %s\n", folder.c_str());
    // Sorting moves the tables, so g_current is chosen only afterwards; set earlier, it would
    // point at a slot now holding another language.
    std::sort(g_languages.begin(), g_languages.end(),
              [](const LanguageTable &a, const LanguageTable &b) { return a.name < b.name; });
    g_current = FindLanguage(kEnglish);
    // Without an English file, the language whose name sorts first becomes current; with no files
    // at all, g_current stays null and MLGetText answers with keys.
    if (g_current == nullptr && !g_languages.empty())
        g_current = &g_languages.front();
    return static_cast<int>(g_languages.size());
}

int MLLoadLanguageResByName(const wchar_t *name)
{
    if (name == nullptr)
        return 0;
    const LanguageTable *table = FindLanguage(name);
    if (table == nullptr)
        return 0;
    g_current = table;
    return 1;
}

const wchar_t *MLGetText(const wchar_t *key)
{
    if (key == nullptr)
        return L"";
    if (g_current != nullptr) {
        const auto found = g_current->texts.find(key);
        if (found != g_current->texts.end())
            return found->second.c_str();
    }
    // The caller's own pointer comes back, so its lifetime is the caller's, not the library's.
    return key;
}

const wchar_t *MLGetEnglishText(const wchar_t *key)
{
    // Looked up by name rather than through g_current, so the answer does not depend on which
    // language is current.
    const LanguageTable *english = FindLanguage(kEnglish);
    if (key == nullptr || english == nullptr)
        return nullptr;
    const auto found = english->texts.find(key);
    return found != english->texts.end() ? found->second.c_str() : nullptr;
}

int MLGetLanguageCount(void)
{
    return static_cast<int>(g_languages.size());
}

const wchar_t *MLGetLanguageName(int index)
{
    // Indexes follow the name order MLInit sorted into.
    if (index < 0 || index >= static_cast<int>(g_languages.size()))
        return L"";
    return g_languages[static_cast<size_t>(index)].name.c_str();
}

void MLClose(void)
{
    g_current = nullptr;
    g_languages.clear();
}

} // extern "C"
