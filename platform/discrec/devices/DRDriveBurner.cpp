// A real optical drive, reached through libburn by its device node.
#include "DRBurner.h"

#include "DriveStatusReader.h"
#include "LibburnAdapter.h"

#include <QFile>

#include <unistd.h>

namespace
{

class DriveBurner final : public DRBurner
{
  public:
    explicit DriveBurner(const QString &devNode) : m_devNode(devNode) {}

    // The last status that the reader's thread read: no caller waits for the drive.
    DRDeviceStatusInfo readStatus() const override
    {
        return DriveStatusReader::lastStatus(m_devNode);
    }
    bool readableWhileBusy() const override { return false; }
    void setInUse(bool inUse) const override { DriveStatusReader::setInUse(m_devNode, inUse); }
    bool isAttached() const override
    {
        return access(QFile::encodeName(m_devNode).constData(), F_OK) == 0;
    }

    // libburn inquires the medium when it grabs the drive; checkRoom() then has its figures.
    bool checkMedium(qint64, QString *) const override { return true; }
    QString writeAddress() const override { return m_devNode; }
    int writeSpeed() const override { return 0; }
    bool checkRoom(const LibburnAdapter::BurnDrive &drive, qint64 trackBytes,
                   QString *error) const override
    {
        const qint64 room = drive.availableBytes();
        if (room > 0 && trackBytes > room) {
            *error = QStringLiteral("the image (%1 bytes) does not fit the disc (%2 bytes)")
                         .arg(trackBytes)
                         .arg(room);
            return false;
        }
        return true;
    }
    // The drive ejected the disc itself when asked to.
    bool completeBurn(const LibburnAdapter::BurnDrive &, bool, QString *) const override
    {
        return true;
    }

    std::unique_ptr<LibburnAdapter::EraseDrive> grabForErase(QString *error) const override
    {
        return LibburnAdapter::EraseDrive::grabDrive(m_devNode, error);
    }

  private:
    QString m_devNode;
};

} // namespace

std::shared_ptr<const DRBurner> DRMakeDriveBurner(const QString &devNode)
{
    return std::make_shared<DriveBurner>(devNode);
}
