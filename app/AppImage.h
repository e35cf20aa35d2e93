// Files of the application directory: the pictures under "images", the product file, the help
// page. Every name is a relative path that begins with "/" ("/images/top.png") and is joined to
// the directory without a separator of its own.
#ifndef DUPLICATOR_APPIMAGE_H
#define DUPLICATOR_APPIMAGE_H

#include <QImage>
#include <QRectF>
#include <QString>

#include <string>

#include "PathBuffers.h"

// dir followed directly by name, cut to kPathChars characters (what a path buffer holds). NULL
// parts count as empty.
std::wstring JoinAppPath(const wchar_t *dir, const wchar_t *name);

// The joined path as a file name (converted as every wide text of the program is).
QString AppFilePath(const wchar_t *dir, const wchar_t *name);

// Loads the picture at dir followed by name, the format found from the file. Returns a null picture
// when the file is missing or unreadable. sourceRect becomes 0, 0, width, height of the picture
// (all 0 for a null picture).
QImage LoadAppImage(const wchar_t *dir, const wchar_t *name, QRectF &sourceRect);

#endif
