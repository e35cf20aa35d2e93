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

// Copies text (NULL gives "") into a fixed wide field, cut to fit and always terminated.
template <size_t N> void CopyWide(wchar_t (&field)[N], const wchar_t *text)
{
    std::wmemset(field, 0, N);
    if (text)
        std::wcsncpy(field, text, N - 1);
}

// A UTF-8 text (a path from the system) as the wide text that the libraries take.
std::wstring Utf8ToWide(const std::string &text);

// A wide text (a language text or a path) as the widgets take it: converted by the C library into
// at most kPathChars bytes of UTF-8 (a path buffer's worth), cut before a character that does not
// fit. NULL gives "".
QString WideToQString(const wchar_t *text);

// The current language's text for key.
QString LangText(const wchar_t *key);

// A language format filled with integer values, at most 127 bytes of UTF-8. Only integer
// conversions (d i u o x X, with flags, width and precision) and "%%" are taken, each conversion
// taking the next value; anything else, and a conversion without a value left, is shown as written.
QString FormatIntText(const wchar_t *format, std::initializer_list<long long> values);

// The current language's format for key, filled as FormatIntText does.
QString LangFormat(const wchar_t *key, std::initializer_list<long long> values);

#endif
