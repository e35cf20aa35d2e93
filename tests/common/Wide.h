// Paths and texts as the wide strings that the program's libraries take (UTF-8 in, as Qt reads it).
#ifndef DUPLICATOR_TESTS_WIDE_H
#define DUPLICATOR_TESTS_WIDE_H

#include <QString>

#include <string>

inline std::wstring Wide(const QString &text)
{
    return text.toStdWString();
}

inline std::wstring Wide(const std::string &text)
{
    return Wide(QString::fromStdString(text));
}

inline std::wstring Wide(const char *text)
{
    return Wide(QString::fromUtf8(text));
}

#endif
