// The languages that a program folder ships, read from its language files without the Language
// library, so that the tests of the texts follow whatever is shipped: the build's folder, or the
// folder named by DUPLICATOR_APP_DIR (a copy with a language of the test's own).
#ifndef DUPLICATOR_TESTS_SHIPPEDLANGUAGES_H
#define DUPLICATOR_TESTS_SHIPPEDLANGUAGES_H

#include <QDir>
#include <QFile>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// The program folder whose shipped files the text tests check.
inline QString ShippedAppDir()
{
    const char *dir = std::getenv("DUPLICATOR_APP_DIR");
    return QString::fromLocal8Bit(dir && *dir ? dir : std::getenv("DUPLICATOR_BIN_DIR"));
}

struct ShippedLanguage {
    std::wstring name;                          // the language's own name
    std::map<std::wstring, std::wstring> texts; // key to text, empty texts left out
};

// The languages of appDir's Language folder, in the order of their names; a file that holds no
// <language name="..."> is left out.
inline std::vector<ShippedLanguage> ShippedLanguages(const QString &appDir = ShippedAppDir())
{
    std::vector<ShippedLanguage> languages;
    const QDir folder(appDir + "/Language");
    for (const QString &file : folder.entryList({"*.xml"}, QDir::Files)) {
        QFile xml(folder.filePath(file));
        if (!xml.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader reader(&xml);
        ShippedLanguage language;
        while (reader.readNextStartElement()) {
            if (reader.name() == u"language") {
                language.name = reader.attributes().value("name").toString().toStdWString();
                continue; // into its texts
            }
            const QString key = reader.attributes().value("key").toString();
            const QString text = reader.readElementText();
            if (!key.isEmpty() && !text.isEmpty())
                language.texts[key.toStdWString()] = text.toStdWString();
        }
        if (!language.name.empty())
            languages.push_back(std::move(language));
    }
    std::sort(languages.begin(), languages.end(),
              [](const ShippedLanguage &a, const ShippedLanguage &b) { return a.name < b.name; });
    return languages;
}

// The own names of the shipped languages.
inline std::vector<std::wstring> ShippedLanguageNames()
{
    std::vector<std::wstring> names;
    for (const ShippedLanguage &language : ShippedLanguages())
        names.push_back(language.name);
    return names;
}

// A name that GoogleTest takes for a test parameter (letters, digits and '_' only): ASCII letters
// and digits stay, every other character becomes '_', its code in hex and '_' ("Français" gives
// "Fran_e7_ais"), so that two names never give the same.
inline std::string TestNameOf(const std::wstring &name)
{
    std::string out;
    for (const wchar_t c : name) {
        if ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9')) {
            out += static_cast<char>(c);
        } else {
            char code[16];
            std::snprintf(code, sizeof code, "_%x_", static_cast<unsigned>(c));
            out += code;
        }
    }
    return out.empty() ? "_" : out;
}

#endif
