#include <gtest/gtest.h>

#include <limits.h>
#include <locale.h>

#include <string>

#include "Language.h"
#include "DvdFixture.h"
#include "Wide.h"
#include "TextHelpers.h"

namespace
{

// The program runs with a UTF-8 locale; so do these tests unless one says otherwise.
class TextHelpersTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr); }
    void TearDown() override
    {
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
        EXPECT_LE(shown.toUtf8().size(), 511);
    }
    EXPECT_EQ(WideToQString(nullptr), QString());
}

TEST_F(TextHelpersTest, NonAsciiTextSurvivesALocaleThatCannotEncodeIt)
{
    ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(WideToQString(L"Größe"), QStringLiteral(u"Größe"));
    EXPECT_EQ(FormatIntText(L"Größe: %d MiB", {4812}), QStringLiteral(u"Größe: 4812 MiB"));
}

struct Formatting {
    const wchar_t *format;
    std::initializer_list<long long> values;
    const char16_t *expected;
};

TEST_F(TextHelpersTest, FormatsTakeOnlyIntegerConversions)
{
    const Formatting cases[] = {
        {L"Size: %d MiB", {4812}, u"Size: 4812 MiB"},
        {L"Needed: %d MiB; free: %d MiB", {4812, 12000}, u"Needed: 4812 MiB; free: 12000 MiB"},
        {L"%i %u %o %x %X", {-7, 7, 8, 255, 255}, u"-7 7 10 ff FF"},
        {L"[%5d] [%-5d] [%05d] [%+d] [% d] [%.3d] [%#x]",
         {42, 42, 42, 42, 42, 5, 255},
         u"[   42] [42   ] [00042] [+42] [ 42] [005] [0xff]"},
        {L"%ld %lld %hd %hhd %jd %zd %td", {1, 2, 70000, 300, 5, 6, 7}, u"1 2 70000 300 5 6 7"},
        {L"%d", {LLONG_MIN}, u"-9223372036854775808"},
        {L"100%% sure, %d%%", {50}, u"100% sure, 50%"},
        // Anything but an integer conversion shows as written and takes no value.
        {L"%s and %n and %d", {3}, u"%s and %n and 3"},
        {L"%p %f %c %ls %S %e %a %g %m", {1, 2, 3}, u"%p %f %c %ls %S %e %a %g %m"},
        {L"%*d %.*d %1$d %'d %Ld %qd", {1, 2, 3}, u"%*d %.*d %1$d %'d %Ld %qd"},
        {L"%1234d", {1}, u"%1234d"},
        {L"a lone % and a trailing %", {1}, u"a lone % and a trailing %"},
        {L"%", {}, u"%"},
        // A conversion without a value left shows as written; spare values are ignored.
        {L"%d of %d", {1}, u"1 of %d"},
        {L"%d", {}, u"%d"},
        {L"none", {1, 2}, u"none"},
    };
    for (const Formatting &c : cases)
        EXPECT_EQ(FormatIntText(c.format, c.values), QString::fromUtf16(c.expected))
            << QString::fromWCharArray(c.format).toStdString();
    EXPECT_EQ(FormatIntText(nullptr, {1}), QString());
}

TEST_F(TextHelpersTest, FormattedTextsAreCutAt127BytesOnCharacterBoundaries)
{
    EXPECT_EQ(FormatIntText(L"%200d", {7}), QString(127, u' '));
    EXPECT_EQ(FormatIntText(std::wstring(200, L'x').c_str(), {}), QString(127, u'x'));
    // 63 two-byte characters fill 126 bytes; half of the 64th would be a broken character.
    EXPECT_EQ(FormatIntText(std::wstring(100, L'ü').c_str(), {}), QString(63, u'ü'));
    const QString tail = FormatIntText((std::wstring(120, L'.') + L"%d").c_str(), {123456789});
    EXPECT_EQ(tail, QString(120, u'.') + QStringLiteral("1234567"));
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
    ASSERT_EQ(MLInit(Wide(app.path()).c_str()), 2);

    EXPECT_EQ(LangText(L"Plain"), QStringLiteral("Cancel"));
    EXPECT_EQ(LangFormat(L"Size", {4812}), QStringLiteral("Size: 4812 MiB"));
    EXPECT_EQ(LangFormat(L"Hostile", {3}), QStringLiteral("%s%s%s%n 3 %p%n%99999999d"));
    EXPECT_EQ(LangText(L"No_Such_Key"), QStringLiteral("No_Such_Key"));

    ASSERT_EQ(MLLoadLanguageResByName(L"Deutsch"), 1);
    EXPECT_EQ(LangText(L"Plain"), QStringLiteral("Abbrechen"));
    EXPECT_EQ(LangFormat(L"Size", {8704}), QStringLiteral(u"Größe: 8704 MiB"));
    EXPECT_EQ(LangFormat(L"Hostile", {3}), QStringLiteral("Hostile")) << "a key without a text";
}

} // namespace
