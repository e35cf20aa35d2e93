// A virtual burner: a folder whose disc.img is the medium, written through libburn's "stdio:"
// pseudo-drive; its small files shape the medium (see VirtualBurner.h).
#include "DRBurner.h"

#include "DRTrack.h"
#include "LibburnAdapter.h"
#include "VirtualBurner.h"

#include <QDir>
#include <QFileInfo>

namespace
{

class VirtualBurnerFolder final : public DRBurner
{
  public:
    explicit VirtualBurnerFolder(const QString &folder)
        : m_folder(folder),
          m_medium(folder + QLatin1Char('/') + QLatin1String(VirtualBurner::kMediumFile))
    {
    }

    DRDeviceStatusInfo readStatus() const override { return VirtualBurner::readStatus(m_folder); }
    bool readableWhileBusy() const override { return true; } // reading a file disturbs nothing
    bool isAttached() const override { return QFileInfo(m_folder).isDir(); }

    // Checked before libburn opens disc.img: its pseudo-drive would make a missing file and
    // would write over a written one.
    bool checkMedium(qint64 trackBytes, QString *error) const override
    {
        const QFileInfo medium(m_medium);
        if (!isAttached() || (!medium.exists() && !medium.isSymLink())) {
            *error = QStringLiteral("no disc in %1").arg(m_folder);
            return false;
        }
        // A link is no disc (it would be written through to its target, outside the burner),
        // nor is a pipe (it would hold the write for ever) or a device.
        if (medium.isSymLink() || !medium.isFile()) {
            *error = QStringLiteral("the disc %1 is not a regular file").arg(m_medium);
            return false;
        }
        if (medium.size() > 0 &&
            !VirtualBurner::isRewritableType(VirtualBurner::mediumType(m_folder))) {
            *error = QStringLiteral("the disc in %1 is not blank").arg(m_folder);
            return false;
        }
        // Counted in sectors: a capacity in bytes need not fit a qint64.
        const qint64 capacity = VirtualBurner::capacitySectors(m_folder);
        const qint64 trackSectors =
            trackBytes / DRTrack::kSectorBytes + (trackBytes % DRTrack::kSectorBytes != 0);
        if (trackSectors > capacity) {
            *error = QStringLiteral("the image (%1 sectors) does not fit the disc (%2 sectors)")
                         .arg(trackSectors)
                         .arg(capacity);
            return false;
        }
        return true;
    }
    QString writeAddress() const override
    {
        return QStringLiteral("stdio:") + m_medium; // the record's folder is absolute
    }
    int writeSpeed() const override { return VirtualBurner::writeSpeed(m_folder); }
    // The capacity was checked with the medium; libburn's room for a file is the file system's.
    bool checkRoom(const LibburnAdapter::BurnDrive &, qint64, QString *) const override
    {
        return true;
    }
    // The burn wrote and read back the file held open since the grab: disc.img must still be
    // that file, or the burn would end with (and eject) a disc that nobody wrote.
    bool completeBurn(const LibburnAdapter::BurnDrive &drive, bool eject,
                      QString *error) const override
    {
        if (!drive.holdsMediumFile(m_medium)) {
            *error = replacedError();
            return false;
        }
        if (!eject)
            return true;
        QDir burner(m_folder);
        const QString ejected = QLatin1String(VirtualBurner::kEjectedFile);
        burner.remove(ejected);
        if (!burner.rename(QLatin1String(VirtualBurner::kMediumFile), ejected)) {
            *error = QStringLiteral("the disc in %1 cannot be ejected").arg(m_folder);
            return false;
        }
        // A file put in place of disc.img just before the rename went instead of the written one.
        if (!drive.holdsMediumFile(burner.filePath(ejected))) {
            *error = replacedError();
            return false;
        }
        return true;
    }

    std::unique_ptr<LibburnAdapter::EraseDrive> grabForErase(QString *error) const override
    {
        if (!VirtualBurner::isRewritableType(VirtualBurner::mediumType(m_folder))) {
            *error = QStringLiteral("the medium is not rewritable");
            return nullptr;
        }
        return LibburnAdapter::EraseDrive::grabMediumFile(m_medium, error);
    }

  private:
    QString replacedError() const
    {
        return QStringLiteral("the disc %1 was replaced during the burn: it is not the file that "
                              "was written")
            .arg(m_medium);
    }

    QString m_folder;
    QString m_medium;
};

} // namespace

std::shared_ptr<const DRBurner> DRMakeVirtualBurner(const QString &folder)
{
    return std::make_shared<VirtualBurnerFolder>(folder);
}
