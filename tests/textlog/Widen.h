// The test paths are ASCII, so a byte-wise widening is exact.
#ifndef DUPLICATOR_TEXTLOG_WIDEN_H
#define DUPLICATOR_TEXTLOG_WIDEN_H

#include <string>

inline std::wstring Widen(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

#endif
