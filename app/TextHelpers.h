// Turning the libraries' wide texts into what the widgets show, and wide paths into the 8-bit
// texts the libraries take.
#ifndef DUPLICATOR_TEXTHELPERS_H
#define DUPLICATOR_TEXTHELPERS_H

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>

#include <QByteArray>
#include <QString>

#include "PathBuffers.h"

// A wide path in its 8-bit form, as WideToQString converts it (at most kPathChars bytes).
QByteArray PathBytes(const wchar_t *path);

// A wide name or path as the libraries take it: at most kPathChars bytes from the C library's
// conversion, the rest of out zeros; "" when the text cannot be converted.
template <size_t N> void WideToLibraryBytes(const wchar_t *text, char (&out)[N])
{
    static_assert(N > kPathChars, "room for the longest path and its terminator");
    std::memset(out, 0, N);
    if (std::wcstombs(out, text, kPathChars) == static_cast<size_t>(-1))
        out[0] = '\0';
}

// Copies text whole into a fixed wide field, the rest of it zeros. A text that does not fit, or
// NULL, leaves the field empty and gives false: every field holds a path or a job name, and a cut
// one would name another folder.
template <size_t N> bool CopyWide(wchar_t (&field)[N], const wchar_t *text)
{
    std::wmemset(field, 0, N);
    if (text == nullptr || std::wcslen(text) >= N)
        return false;
    std::wmemcpy(field, text, std::wcslen(text));
    return true;
}

// A UTF-8 text (a path from the system) as the wide text that the libraries take.
std::wstring Utf8ToWide(const std::string &text);

// A wide text (a language text or a path) as the widgets take it: converted by the C library into
// at most kPathChars bytes of UTF-8 (a path buffer's worth), cut before a character that does not
// fit. NULL gives "".
QString WideToQString(const wchar_t *text);

// The current language's text for key.
QString LangText(const wchar_t *key);

// A language format filled with integer values, at most 127 bytes of UTF-8: each "%d" takes the
// next value and "%%" stands for '%'. True when format holds exactly one "%d" for each value and
// no other use of '%'; otherwise false and text empty, for a format whose conversions are not the
// ones its caller fills in would show the figures out of place.
bool FormatIntText(const wchar_t *format, std::initializer_list<long long> values, QString &text);

// The current language's format for key, filled as FormatIntText does; each value stands for one
// "%d" of the text. A text that is missing or takes other conversions is replaced by the English
// one; when that fails too, the key shows alone, without the figures.
QString LangFormat(const wchar_t *key, std::initializer_list<long long> values);

// Two formatted texts and the separator between them as one formatted text, cut as FormatIntText
// cuts.
QString JoinFormatted(const QString &first, const QString &separator, const QString &second);

#endif
