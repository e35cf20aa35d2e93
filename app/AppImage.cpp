#include "AppImage.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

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

bool IsRegularFile(const QString &path)
{
    struct stat st {
    };
    return stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadRegularFile(const QString &path, QByteArray &content)
{
    content.clear();
    // Non-blocking, so that opening a FIFO does not wait for a writer; fstat then refuses it.
    const int fd =
        open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {
    };
    bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char chunk[16384];
    while (read) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            read = n == 0;
            break;
        }
        content.append(chunk, qsizetype(n));
    }
    close(fd);
    if (!read)
        content.clear();
    return read;
}

QImage LoadPicture(const QString &path)
{
    QByteArray content;
    return ReadRegularFile(path, content) ? QImage::fromData(content) : QImage();
}

QPixmap LoadPixmap(const QString &path)
{
    return QPixmap::fromImage(LoadPicture(path));
}

QImage LoadAppImage(const wchar_t *dir, const wchar_t *name, QRectF &sourceRect)
{
    QImage image = LoadPicture(AppFilePath(dir, name));
    sourceRect = QRectF(0, 0, image.width(), image.height());
    return image;
}
