#include "DvdNames.h"

#include <strings.h>

namespace melquist
{

namespace
{

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string Upper(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// VIDEO_TS.IFO, .BUP or .VOB, or VTS_nn_n with one of those, in capitals.
bool IsDvdVideoFileName(const std::string &upper)
{
    if (upper.size() != 12 || upper[8] != '.')
        return false;
    const std::string ext = upper.substr(9);
    if (ext != "IFO" && ext != "BUP" && ext != "VOB")
        return false;
    if (upper.compare(0, 8, "VIDEO_TS") == 0)
        return true;
    return upper.compare(0, 4, "VTS_") == 0 && IsDigit(upper[4]) && IsDigit(upper[5]) &&
           upper[6] == '_' && IsDigit(upper[7]);
}

} // namespace

bool IsDvdFolderName(const std::string &name, const char *folder)
{
    return ::strcasecmp(name.c_str(), folder) == 0;
}

std::string CopiedFileName(const std::string &name, bool dvdVideoFile)
{
    std::string copied = name;
    size_t digits = copied.size();
    while (digits > 0 && IsDigit(copied[digits - 1]))
        --digits;
    if (digits < copied.size() && digits > 0 && copied[digits - 1] == ';') {
        size_t end = digits - 1;
        if (end > 0 && copied[end - 1] == '.')
            --end;
        if (end > 0)
            copied.erase(end);
    }
    if (dvdVideoFile && IsDvdVideoFileName(Upper(copied)))
        copied = Upper(copied);
    return copied;
}

} // namespace melquist
