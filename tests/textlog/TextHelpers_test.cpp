/*
 * Tests the text helpers: WideToQString's cut to at most 511 UTF-8 bytes of whole characters,
 * FormatIntText's rule of one plain "%d" per value and its cut to 127 bytes, LangText and
 * LangFormat falling back from the current language to English and then to the bare key, and
 * CopyWide's whole-or-nothing copy into fixed fields. Every test runs in a C.UTF-8 locale, and the
 * fixture calls MLClose after each test so that no language loaded by one test is still loaded in
 * the next. The language tests call MLInit on a folder first and only then switch language with
 * MLLoadLanguageResByName.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <locale.h>

#include <string>

#include "Language.h"
#include "DvdFixture.h"
#include "TestApp.h"
#include "Wide.h"
#include "TextHelpers.h"

namespace
{

// The program runs with a UTF-8 locale; so do these tests unless one says otherwise.
class TextHelpersTest : public ::testing::Test
{
  protected:
    // The test stops here if C.UTF-8 is missing, rather than running under some other locale.
    void SetUp() override { ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr); }
    void TearDown() override
    {
        // One test switches to the "C" locale, so the UTF-8 locale is put back for the tests after
        // it.
        setlocale(LC_ALL, "C.UTF-8");
        MLClose();
    }
};

struct Conversion {
    std::wstring text;
    QString expected;
};

TEST_F(TextHelpersTest, WideTextsBecomeAtMost511BytesOfWholeCharacters)
{
    // The limit is 511 bytes, cut before the first character that does not fit whole: 300 "ä" at 2
    // bytes each keep 255 (510 bytes), 200 "€" at 3 bytes keep 170 (510 bytes), and 150 four-byte
    // characters keep 127 (508 bytes).
    const Conversion cases[] = {
        {L"", QString()},
        {L"Größe: 4812 MiB – “fertig” …", QStringLiteral(u"Größe: 4812 MiB – “fertig” …")},
        {std::wstring(511, L'a'), QString(511, u'a')},
        {std::wstring(600, L'a'), QString(511, u'a')},
        // Two-byte characters: 255 of them fill 510 bytes; the 256th does not fit whole.
        {std::wstring(300, L'ä'), QString(255, u'ä')},
        // Three-byte characters: 170 fill 510 bytes.
        {std::wstring(200, L'€'), QString(170, u'€')},
        // Four-byte characters: 127 fill 508 bytes.
        {std::wstring(150, L'\U0001F4BF'),
         QString::fromUcs4(std::u32string(127, U'\U0001F4BF').data(), 127)},
    };
    for (const Conversion &c : cases) {
        const QString shown = WideToQString(c.text.c_str());
        EXPECT_EQ(shown, c.expected) << c.text.size() << " characters";
        // This checks the byte limit apart from the expected text, so it still holds if an
        // expectation is wrong.
        EXPECT_LE(shown.toUtf8().size(), 511);
    }
    // A null pointer gives an empty string.
    EXPECT_EQ(WideToQString(nullptr), QString());
}

// FormatIntText's answer: the text, or "<refused>" when it refuses the format.
QString Formatted(const wchar_t *format, std::initializer_list<long long> values)
{
    QString text;
    return FormatIntText(format, values, text) ? text : QStringLiteral("<refused>");
}

TEST_F(TextHelpersTest, NonAsciiTextSurvivesALocaleThatCannotEncodeIt)
{
    // Under "C" the non-ASCII characters must still convert, so neither helper may depend on the
    // locale's multibyte conversion.
    ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(WideToQString(L"Größe"), QStringLiteral(u"Größe"));
    EXPECT_EQ(Formatted(L"Größe: %d MiB", {4812}), QStringLiteral(u"Größe: 4812 MiB"));
}

struct Formatting {
    const wchar_t *format;
    std::initializer_list<long long> values;
    const char16_t *expected;
};

TEST_F(TextHelpersTest, FormatsTakeExactlyOneDecimalConversionPerValue)
{
    // Only "%d" and "%%" are accepted, and the number of "%d" must equal the number of values.
    // LLONG_MIN shows that the whole long long range is printed, and "%%d" is a literal "%"
    // followed by "d", not a conversion.
    const Formatting cases[] = {
        {L"Size: %d MiB", {4812}, u"Size: 4812 MiB"},
        {L"Needed: %d MiB; free: %d MiB", {4812, 12000}, u"Needed: 4812 MiB; free: 12000 MiB"},
        {L"%d", {LLONG_MIN}, u"-9223372036854775808"},
        {L"100%% sure, %d%%", {50}, u"100% sure, 50%"},
        {L"%%d is written so: %d", {1}, u"%d is written so: 1"},
        {L"none", {}, u"none"},
        {L"", {}, u""},
        // Any other conversion, and a count of "%d" other than the values', is refused.
        {L"%d of %d", {1}, u"<refused>"},
        {L"%d", {}, u"<refused>"},
        {L"none", {1}, u"<refused>"},
        {L"%d%d%d", {1}, u"<refused>"},
        {L"%s and %d", {3}, u"<refused>"},
        {L"%n%d", {3}, u"<refused>"},
        {L"%i", {1}, u"<refused>"},
        {L"%u", {1}, u"<refused>"},
        {L"%x", {1}, u"<refused>"},
        {L"%ld", {1}, u"<refused>"},
        {L"%5d", {1}, u"<refused>"},
        {L"%.3d", {1}, u"<refused>"},
        {L"%-d", {1}, u"<refused>"},
        {L"%1$d", {1}, u"<refused>"},
        {L"%*d", {1}, u"<refused>"},
        {L"%p %f %c %ls %S %e %a %g %m", {}, u"<refused>"},
        {L"a lone % and %d", {1}, u"<refused>"},
        {L"%d and a trailing %", {1}, u"<refused>"},
        {L"%", {}, u"<refused>"},
        {L"%\u00e4%d", {1}, u"<refused>"},
    };
    // The format is printed with each failure so that the failing case can be found.
    for (const Formatting &c : cases)
        EXPECT_EQ(Formatted(c.format, c.values), QString::fromUtf16(c.expected))
            << QString::fromWCharArray(c.format).toStdString();
    // A null format is refused, not treated as empty.
    EXPECT_EQ(Formatted(nullptr, {}), QStringLiteral("<refused>"));
}

TEST_F(TextHelpersTest, FormattedTextsAreCutAt127BytesOnCharacterBoundaries)
{
    // 200 one-byte characters are cut to 127.
    EXPECT_EQ(Formatted(std::wstring(200, L'x').c_str(), {}), QString(127, u'x'));
    // 63 two-byte characters fill 126 bytes; half of the 64th would be a broken character.
    EXPECT_EQ(Formatted(std::wstring(100, L'ü').c_str(), {}), QString(63, u'ü'));
    // The cut comes after the value is filled in: 120 dots plus 9 digits make 129 bytes, and
    // cutting to 127 keeps the digits "1234567".
    const QString tail = Formatted((std::wstring(120, L'.') + L"%d").c_str(), {123456789});
    EXPECT_EQ(tail, QString(120, u'.') + QStringLiteral("1234567"));
    // JoinFormatted keeps the same limit: 100 + 2 + 100 bytes are cut to 100 + 2 + 25 = 127.
    EXPECT_EQ(JoinFormatted(QString(100, u'a'), "; ", QString(100, u'b')),
              QString(100, u'a') + "; " + QString(25, u'b'));
}

TEST_F(TextHelpersTest, LanguageTextsAndFormatsComeFromTheCurrentLanguage)
{
    TempDir app;
    WriteFile(app / "Language/English.xml",
              "<language name=\"English\">"
              "<text key=\"Plain\">Cancel</text>"
              "<text key=\"Size\">Size: %d MiB</text>"
              "<text key=\"Hostile\">%s%s%s%n %d %p%n%99999999d</text>"
              "</language>");
    WriteFile(app / "Language/Deutsch.xml", "<language name=\"Deutsch\">"
                                            "<text key=\"Plain\">Abbrechen</text>"
                                            "<text key=\"Size\">Größe: %d MiB</text>"
                                            "</language>");
    // MLInit returns the number of language files it read, here the two written above.
    ASSERT_EQ(MLInit(Wide(app.path()).c_str()), 2);

    EXPECT_EQ(LangText(L"Plain"), QStringLiteral("Cancel"));
    // Right after MLInit, the texts come from English.
    EXPECT_EQ(LangFormat(L"Size", {4812}), QStringLiteral("Size: 4812 MiB"));
    // "%s", "%n" and "%p" make the whole format unusable, so the key is shown alone.
    EXPECT_EQ(LangFormat(L"Hostile", {3}), QStringLiteral("Hostile")) << "damaged in English too";
    // An unknown key comes back as the key itself.
    EXPECT_EQ(LangText(L"No_Such_Key"), QStringLiteral("No_Such_Key"));

    // MLLoadLanguageResByName returns 1 when the language is found.
    ASSERT_EQ(MLLoadLanguageResByName(L"Deutsch"), 1);
    EXPECT_EQ(LangText(L"Plain"), QStringLiteral("Abbrechen"));
    EXPECT_EQ(LangFormat(L"Size", {8704}), QStringLiteral(u"Größe: 8704 MiB"));
    // German has no text for this key and the English fallback is damaged, so the key is shown.
    EXPECT_EQ(LangFormat(L"Hostile", {3}), QStringLiteral("Hostile")) << "a key without a text";
    EXPECT_EQ(LangFormat(L"No_Such_Key", {3}), QStringLiteral("No_Such_Key"));
}

// A format of the shipped language files whose conversions are not the one "%d" that the window
// fills in is replaced by the English text; where English is damaged too, or the key is missing
// from every language, the key shows alone, with no figure.
TEST_F(TextHelpersTest, DamagedFormatsOfTheLanguageFilesGiveTheEnglishTextOrTheKey)
{
    const char *key = "LBL_Info1_Caption";
    QTemporaryDir app;
    ASSERT_TRUE(testapp::CopyAppFiles(app.path()));
    const QString english = app.path() + "/Language/English.xml";
    const QString german = app.path() + "/Language/Deutsch.xml";
    // The copied application folder must read as many languages as MLInit(nullptr) does.
    ASSERT_EQ(MLInit(Wide(app.path()).c_str()), MLInit(nullptr));
    const QString englishText = QString::fromWCharArray(MLGetText(Wide(key).c_str()));
    // The expected fallback is built from the shipped English text, so that text must hold exactly
    // one "%d".
    ASSERT_EQ(englishText.count("%d"), 1);
    const QString filledEnglish = QString(englishText).replace("%d", "4812");

    struct Case {
        const char *german;  // NULL: no text for the key
        const char *english; // NULL: no text; "" leaves the shipped one
        QString expected;    // shown for 4812
    };
    const QString keyAlone = QString::fromUtf8(key);
    const Case cases[] = {
        {"Größe: %d MiB", "", QStringLiteral(u"Größe: 4812 MiB")},
        {"%d MiB, 100 %%", "", "4812 MiB, 100 %"},
        {nullptr, "", filledEnglish},
        {"", "", filledEnglish},
        {"Größe", "", filledEnglish},
        {"Größe: %d%d%d MiB", "", filledEnglish},
        {"%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", "", filledEnglish},
        {"Größe: %s MiB", "", filledEnglish},
        {"Größe: %n%d MiB", "", filledEnglish},
        {"Größe: %1$d MiB", "", filledEnglish},
        {"Größe: %%d MiB", "", filledEnglish},
        {"Größe: %5d MiB", "", filledEnglish},
        {"Größe: %.3d MiB", "", filledEnglish},
        {"Größe: %-d MiB", "", filledEnglish},
        {"Größe: %ld MiB", "", filledEnglish},
        {"Größe: %x MiB", "", filledEnglish},
        {"Größe: %*d MiB", "", filledEnglish},
        {"Größe: %d MiB, 100 %", "", filledEnglish},
        {"Größe: %d MiB, 100 % sicher", "", filledEnglish},
        {"Größe: %p %f %c %e %g %a %m %ls", "", filledEnglish},
        {"%s%s%s%s%s%s%s%s%n%n%n", "", filledEnglish},
        // English damaged as well, or the key missing from every language.
        {"Größe: %s MiB", "Size: %s MiB", keyAlone},
        {"Größe: %d%d MiB", "Size: %d%d MiB", keyAlone},
        {nullptr, "Size MiB", keyAlone},
        {nullptr, nullptr, keyAlone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.german ? c.german : "(no text)");
        SCOPED_TRACE(c.english ? c.english : "(no English text)");
        // Both files are restored from the shipped copies before each case, so an edit made for
        // one case does not carry into the next.
        for (const QString &file : {english, german}) {
            QFile::remove(file);
            ASSERT_TRUE(
                QFile::copy(testapp::BinDir() + "/Language/" + QFileInfo(file).fileName(), file));
        }
        ASSERT_TRUE(testapp::SetLanguageText(german, key, c.german));
        // An empty English string keeps the shipped text; nullptr removes it; any other string
        // replaces it.
        if (c.english == nullptr || c.english[0] != '\0') {
            ASSERT_TRUE(testapp::SetLanguageText(english, key, c.english));
        }
        // The languages are read again so that the edited files take effect.
        ASSERT_GE(MLInit(Wide(app.path()).c_str()), 2);
        ASSERT_EQ(MLLoadLanguageResByName(L"Deutsch"), 1);
        EXPECT_EQ(LangFormat(Wide(key).c_str(), {4812}), c.expected);
    }
}

// A path or name cut to its field would name another folder: a text that does not fit whole is
// not copied at all.
TEST_F(TextHelpersTest, WideFieldsTakeATextWholeOrNotAtAll)
{
    // The folder fills the field exactly; one more character makes it too long.
    const std::wstring folder = L"/home/ann/" + std::wstring(kPathChars - 10, L'a');
    ASSERT_EQ(folder.size(), size_t(kPathChars));
    struct Case {
        std::wstring text;
        bool copied;
    };
    const Case cases[] = {
        {L"", true},
        {L"/home/ann/DVDTemp", true},
        {folder, true},
        {folder + L"b", false},
        {folder + L"/VIDEO_TS", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.size());
        wchar_t field[kPathBufferChars];
        // Filling the field with 'x' makes any leftover or unterminated part show in the
        // comparison below.
        std::wmemset(field, L'x', kPathBufferChars);
        EXPECT_EQ(CopyWide(field, c.text.c_str()), c.copied);
        // A refused text leaves an empty string, never a cut-down prefix.
        EXPECT_EQ(std::wstring(field), c.copied ? c.text : std::wstring());
        // The character at index kPathChars is required to be a terminator whether the copy
        // succeeds or is refused.
        EXPECT_EQ(field[kPathChars], L'\0');
    }
    wchar_t name[kNameBufferChars];
    // kNameBufferChars characters leave no room for the terminator, so the copy is refused and the
    // field is emptied.
    EXPECT_FALSE(CopyWide(name, std::wstring(kNameBufferChars, L'n').c_str()));
    EXPECT_EQ(name[0], L'\0');
    EXPECT_TRUE(CopyWide(name, std::wstring(kNameChars, L'n').c_str()));
    EXPECT_EQ(std::wstring(name), std::wstring(kNameChars, L'n'));
    // A null source is refused and also empties the field.
    EXPECT_FALSE(CopyWide(name, nullptr));
    EXPECT_EQ(name[0], L'\0');
}

} // namespace
