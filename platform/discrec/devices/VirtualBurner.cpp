#include "VirtualBurner.h"

#include "DRMediumKind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace VirtualBurner
{

namespace
{

// The first line of a small file in folder, trimmed; empty when absent or unreadable.
QString readSmallFile(const QString &folder, const char *name)
{
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readLine(256)).trimmed();
}

} // namespace

QString rootFolder()
{
    const QByteArray root = qgetenv(kRootVariable);
    if (root.isEmpty())
        return QString();
    return QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(root)).absoluteFilePath());
}

QStringList burnerFolders(const QString &root)
{
    QStringList folders;
    if (root.isEmpty())
        return folders;
    const QDir dir(root);
    const QStringList names =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &name : names)
        folders << dir.absoluteFilePath(name);
    return folders;
}

QString mediumType(const QString &folder)
{
    const QString type = readSmallFile(folder, kTypeFile);
    return type.isEmpty() ? QString::fromLatin1(kDefaultType) : type;
}

qint64 capacitySectors(const QString &folder)
{
    const QString text = readSmallFile(folder, kCapacityFile);
    bool ok = false;
    const qint64 sectors = text.toLongLong(&ok);
    if (ok && sectors > 0)
        return std::min(sectors, kMaxCapacity);
    // A whole number too large for any integer type is still a size: more than any disc holds.
    static const QRegularExpression wholeNumber(QStringLiteral("^\\+?0*[1-9][0-9]*$"));
    if (!ok && wholeNumber.match(text).hasMatch())
        return kMaxCapacity;
    const qint64 ofType =
        DRMediumKind::capacitySectors(DRMediumKind::profileOfType(mediumType(folder)));
    return ofType > 0 ? ofType : kDefaultCapacity;
}

int writeSpeed(const QString &folder)
{
    bool ok = false;
    const int kbps = readSmallFile(folder, kSpeedFile).toInt(&ok);
    return ok && kbps > 0 ? kbps : 0;
}

bool isRewritableType(const QString &type)
{
    return DRMediumKind::isRewritable(DRMediumKind::profileOfType(type));
}

DRDeviceStatusInfo readStatus(const QString &folder)
{
    DRDeviceStatusInfo info;
    const QFileInfo medium(folder + QLatin1Char('/') + QLatin1String(kMediumFile));
    // Only a regular file is a medium: a link, a pipe or a device is none.
    if (!QFileInfo(folder).isDir() || medium.isSymLink() || !medium.isFile()) {
        info.mediaState = QString::fromLatin1(kDRDeviceMediaStateNone);
        return info;
    }
    info.mediaState = QString::fromLatin1(kDRDeviceMediaStatePresent);
    info.hasMedia = true;

    DRMediaDescription &m = info.media;
    m.type = mediumType(folder);
    m.erasable = isRewritableType(m.type);
    const qint64 capacity = capacitySectors(folder);
    const qint64 used = (medium.size() + kSectorSize - 1) / kSectorSize;
    m.blank = medium.size() == 0;
    // A burn writes a blank medium, and a rewritable one from its start whatever it holds.
    m.overwritable = m.blank || m.erasable;
    m.blocksUsed = used;
    m.blocksFree = m.blank ? capacity : 0;
    m.overwritableSpace = m.overwritable ? capacity : 0;
    return info;
}

} // namespace VirtualBurner
