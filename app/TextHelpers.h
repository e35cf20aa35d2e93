// Turning the libraries' wide texts into what the widgets show.
#ifndef DUPLICATOR_TEXTHELPERS_H
#define DUPLICATOR_TEXTHELPERS_H

#include <initializer_list>

#include <QString>

// A wide text (a language text or a path) as the widgets take it: converted by the C library into
// at most 511 bytes of UTF-8, cut before a character that does not fit. NULL gives "".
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
