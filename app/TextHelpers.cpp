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

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The most digits of a conversion's width, and of its precision.
constexpr int kMostFieldDigits = 3;

// Takes the digits at format[i] into spec, advancing i; false when there are more than
// kMostFieldDigits of them.
bool ReadFieldDigits(const char *format, size_t length, size_t &i, std::string &spec)
{
    for (int digits = 0; i < length && IsDigit(format[i]); ++digits) {
        if (digits == kMostFieldDigits)
            return false;
        spec += format[i++];
    }
    return true;
}

// Reads an integer conversion at format[pos] (which is '%') and rebuilds it for a long long
// argument in spec. Flags, a width and a precision of up to kMostFieldDigits digits each and any
// integer length modifier are taken; '*', positions, "%n", "%s" and every other form are refused.
bool ReadIntConversion(const char *format, size_t length, size_t pos, size_t &end,
                       std::string &spec)
{
    size_t i = pos + 1;
    spec = "%";
    while (i < length && strchr("-+ #0", format[i]) != nullptr && format[i] != '\0')
        spec += format[i++];
    if (!ReadFieldDigits(format, length, i, spec))
        return false;
    if (i < length && format[i] == '.') {
        spec += format[i++];
        if (!ReadFieldDigits(format, length, i, spec))
            return false;
    }
    // The value is always passed as long long, whatever length the format names.
    if (i < length && (format[i] == 'h' || format[i] == 'l')) {
        const char modifier = format[i++];
        if (i < length && format[i] == modifier)
            ++i;
    } else if (i < length && strchr("jzt", format[i]) != nullptr && format[i] != '\0') {
        ++i;
    }
    if (i >= length || strchr("diuoxX", format[i]) == nullptr || format[i] == '\0')
        return false;
    spec += "ll";
    spec += format[i];
    end = i + 1;
    return true;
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

QString FormatIntText(const wchar_t *format, std::initializer_list<long long> values)
{
    char source[kTextBytes + 1];
    const size_t length = WideToBytes(format, source);
    const long long *next = values.begin();
    std::string out;
    size_t pos = 0;
    while (pos < length && out.size() <= kFormattedBytes) {
        if (source[pos] != '%') {
            out += source[pos++];
            continue;
        }
        if (pos + 1 < length && source[pos + 1] == '%') {
            out += '%';
            pos += 2;
            continue;
        }
        size_t end = 0;
        std::string spec;
        if (next != values.end() && ReadIntConversion(source, length, pos, end, spec)) {
            char piece[kFormattedBytes + 1];
            // spec is rebuilt from checked parts only: one integer conversion for one long long.
            snprintf(piece, sizeof piece, spec.c_str(), *next++);
            out += piece;
            pos = end;
        } else {
            out += source[pos++];
        }
    }
    const size_t kept = Utf8Prefix(out.data(), out.size(), kFormattedBytes);
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(kept));
}

QString LangFormat(const wchar_t *key, std::initializer_list<long long> values)
{
    return FormatIntText(MLGetText(key), values);
}

std::wstring Utf8ToWide(const std::string &text)
{
    return QString::fromStdString(text).toStdWString();
}
