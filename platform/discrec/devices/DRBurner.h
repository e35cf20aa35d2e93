// What burns, erases and status reads need of the burner under a DRDevice record, with one
// implementation for a real drive (libburn by its device node) and one for a virtual burner (its
// folder's disc.img, written through libburn's "stdio:" pseudo-drive). The record picks the
// implementation once, when it is made; nothing else tells the two kinds apart.
#ifndef DUPLICATOR_DRBURNER_H
#define DUPLICATOR_DRBURNER_H

#include "DRDevice.h"

#include <QString>

#include <memory>

namespace LibburnAdapter
{
class BurnDrive;
class EraseDrive;
} // namespace LibburnAdapter

class DRBurner
{
  public:
    virtual ~DRBurner() = default;

    // The status as the platform reports it now; busy stays false unless the platform says so.
    virtual DRDeviceStatusInfo readStatus() const = 0;
    // Whether readStatus() may run while a burn or erase of this process holds the burner; a
    // drive inquiry would grab the drive under the write.
    virtual bool readableWhileBusy() const = 0;
    // A burn or erase of this process takes the burner (counted) or lets it go again.
    virtual void setInUse(bool) const {}
    virtual bool isAttached() const = 0;

    // Before the drive is grabbed: the medium is there and can take trackBytes; false with *error.
    virtual bool checkMedium(qint64 trackBytes, QString *error) const = 0;
    // The address that BurnDrive::grab takes.
    virtual QString writeAddress() const = 0;
    // The write and read-back speed in kilobytes per second; 0 for as fast as it goes.
    virtual int writeSpeed() const = 0;
    // Once the drive is grabbed: the medium has room for trackBytes; false with *error.
    virtual bool checkRoom(const LibburnAdapter::BurnDrive &drive, qint64 trackBytes,
                           QString *error) const = 0;
    // After the drive was given back (with an eject when eject is set): whatever else ending
    // the burn takes. False with *error when the medium is no longer the one drive wrote.
    virtual bool completeBurn(const LibburnAdapter::BurnDrive &drive, bool eject,
                              QString *error) const = 0;

    // Grabs the burner for an erase; null with *error when it cannot be grabbed or its medium
    // cannot be erased.
    virtual std::unique_ptr<LibburnAdapter::EraseDrive> grabForErase(QString *error) const = 0;
};

// The two implementations. A drive: its device node. A virtual burner: its absolute folder.
std::shared_ptr<const DRBurner> DRMakeDriveBurner(const QString &devNode);
std::shared_ptr<const DRBurner> DRMakeVirtualBurner(const QString &folder);

#endif
