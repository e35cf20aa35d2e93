// Files of the application directory: the pictures under "images", the product file, the help
// page. Every name is a relative path that begins with "/" ("/images/top.png") and is joined to
// the directory without a separator of its own. Only a regular file (or a link to one) is read or
// handed on: a FIFO, a folder or a device in its place counts as missing and is never waited on.
#ifndef DUPLICATOR_APPIMAGE_H
#define DUPLICATOR_APPIMAGE_H

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <string>

#include "PathBuffers.h"

// dir followed directly by name, cut to kPathChars characters (what a path buffer holds). NULL
// parts count as empty.
std::wstring JoinAppPath(const wchar_t *dir, const wchar_t *name);

// The joined path as a file name (converted as every wide text of the program is).
QString AppFilePath(const wchar_t *dir, const wchar_t *name);

// Whether path names a regular file (links followed). Looks without opening it.
bool IsRegularFile(const QString &path);

// The whole content of the regular file at path into content; false (content empty) when nothing
// is there, it cannot be read, or it is no regular file. The file is opened without waiting and
// checked once open, so nothing put in its place in between is read.
bool ReadRegularFile(const QString &path, QByteArray &content);

// The picture in the file at path, the format found from its content; a null picture when the
// file is no regular file or does not decode.
QImage LoadPicture(const QString &path);
QPixmap LoadPixmap(const QString &path);

// Loads the picture at dir followed by name, the format found from the file. Returns a null picture
// when the file is missing or unreadable. sourceRect becomes 0, 0, width, height of the picture
// (all 0 for a null picture).
QImage LoadAppImage(const wchar_t *dir, const wchar_t *name, QRectF &sourceRect);

#endif
