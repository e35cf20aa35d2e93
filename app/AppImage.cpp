#include "AppImage.h"

#include "TextHelpers.h"

std::wstring JoinAppPath(const wchar_t *dir, const wchar_t *name)
{
    std::wstring path = dir ? dir : L"";
    if (name)
        path += name;
    if (path.size() > size_t(kPathChars))
        path.resize(size_t(kPathChars));
    return path;
}

QString AppFilePath(const wchar_t *dir, const wchar_t *name)
{
    return WideToQString(JoinAppPath(dir, name).c_str());
}

QImage LoadAppImage(const wchar_t *dir, const wchar_t *name, QRectF &sourceRect)
{
    QImage image(AppFilePath(dir, name));
    sourceRect = QRectF(0, 0, image.width(), image.height());
    return image;
}
