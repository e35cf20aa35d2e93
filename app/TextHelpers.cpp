#include "TextHelpers.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Language.h"

namespace
{

constexpr size_t kTextBytes = kPathChars; // the most bytes a converted text holds
constexpr size_t kFormattedBytes = 127;   // the most bytes a formatted text holds

// The length of the longest prefix of text[0, length) that ends on a UTF-8 character boundary and
// holds at most limit bytes.
size_t Utf8Prefix(const char *text, size_t length, size_t limit)
{
    if (length <= limit)
        return length;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

// Converts text into out (kTextBytes + 1 bytes) and returns the number of bytes.
size_t WideToBytes(const wchar_t *text, char *out)
{
    if (text == nullptr) {
        out[0] = '\0';
        return 0;
    }
    size_t length = wcstombs(out, text, kTextBytes);
    if (length == static_cast<size_t>(-1)) {
        // The locale cannot encode the text (start-up makes it UTF-8; a stray C locale cannot hold
        // non-ASCII): encode the UTF-8 here instead of losing the text.
        const QByteArray utf8 = QString::fromWCharArray(text).toUtf8();
        length = Utf8Prefix(utf8.constData(), static_cast<size_t>(utf8.size()), kTextBytes);
        memcpy(out, utf8.constData(), length);
    }
    out[length] = '\0';
    return length;
}

// The bytes of a formatted text, cut on a character boundary.
QString FormattedText(const std::string &out)
{
    const size_t kept = Utf8Prefix(out.data(), out.size(), kFormattedBytes);
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(kept));
}

} // namespace

QString WideToQString(const wchar_t *text)
{
    char bytes[kTextBytes + 1];
    const size_t length = WideToBytes(text, bytes);
    return QString::fromUtf8(bytes, static_cast<qsizetype>(length));
}

QByteArray PathBytes(const wchar_t *path)
{
    return WideToQString(path).toUtf8();
}

QString LangText(const wchar_t *key)
{
    return WideToQString(MLGetText(key));
}

bool FormatIntText(const wchar_t *format, std::initializer_list<long long> values, QString &text)
{
    text.clear();
    if (format == nullptr)
        return false;
    char source[kTextBytes + 1];
    const size_t length = WideToBytes(format, source);
    const long long *next = values.begin();
    std::string out;
    for (size_t pos = 0; pos < length; ++pos) {
        if (source[pos] != '%') {
            out += source[pos];
            continue;
        }
        const char conversion = pos + 1 < length ? source[pos + 1] : '\0';
        if (conversion == '%') {
            out += '%';
        } else if (conversion == 'd' && next != values.end()) {
            out += std::to_string(*next++);
        } else {
            return false; // another conversion than "%d", or one more than there are values
        }
        ++pos;
    }
    if (next != values.end())
        return false; // fewer conversions than values
    text = FormattedText(out);
    return true;
}

QString LangFormat(const wchar_t *key, std::initializer_list<long long> values)
{
    QString text;
    if (FormatIntText(MLGetText(key), values, text) ||
        FormatIntText(MLGetEnglishText(key), values, text))
        return text;
    // Missing from every language, or damaged in English as well: no figure can be placed.
    return WideToQString(key);
}

QString JoinFormatted(const QString &first, const QString &separator, const QString &second)
{
    return FormattedText((first + separator + second).toStdString());
}

std::wstring Utf8ToWide(const std::string &text)
{
    return QString::fromStdString(text).toStdWString();
}
