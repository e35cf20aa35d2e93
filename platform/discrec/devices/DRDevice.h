// A burner of the disc-recording layer: an optical drive that udev reports (by its device node),
// or a virtual burner (a subfolder of the folder named by DUPLICATOR_VIRTUAL_BURNERS, whose medium
// is the file disc.img in it).
//
// Records are immutable and shared: hold a DRDeviceRef for as long as the burner is needed; a
// record stays valid after its burner is gone (its status then reads as no disc). Two records for
// the same physical burner compare equal. A virtual burner's status is read from its files at
// every call; a real drive's is the last one that the drive status reader read on a thread of its
// own (DriveStatusReader.h), so that status() never waits for a drive.
#ifndef DUPLICATOR_DRDEVICE_H
#define DUPLICATOR_DRDEVICE_H

#include <QString>

#include <memory>

class DRBurner;
class DRDevice;
using DRDeviceRef = std::shared_ptr<const DRDevice>;

enum class DRDeviceKind { Drive, Virtual };

// Medium states, the texts that CVGetDeviceStatus copies into szMediaState.
extern const char kDRDeviceMediaStatePresent[];      // "Media Present"
extern const char kDRDeviceMediaStateNone[];         // "No Media"
extern const char kDRDeviceMediaStateInTransition[]; // "In Transition"

// What the platform reports about a medium that is present. Counts are 2,048-byte blocks; a
// value that the platform does not report stays 0 / false / empty.
struct DRMediaDescription {
    QString type; // "DVD-R", "DVD+RW", ...
    bool blank = false;
    bool erasable = false;
    bool overwritable = false; // can be written from its start: blank write-once or rewritable
    qint64 blocksUsed = 0;
    qint64 blocksFree = 0;
    qint64 overwritableSpace = 0;
    // The sectors that a burn from the medium's start can write; 0 when it reports none.
    qint64 roomSectors() const { return blank ? blocksFree : overwritable ? overwritableSpace : 0; }
};

// One snapshot of a burner's status.
struct DRDeviceStatusInfo {
    bool busy = false;
    QString mediaState;       // one of kDRDeviceMediaState*, empty when the platform gives none
    bool hasMedia = false;    // true exactly when mediaState is kDRDeviceMediaStatePresent
    DRMediaDescription media; // meaningful only when hasMedia
};

class DRDevice
{
  public:
    // A real drive: its device node ("/dev/sr0"), the names udev gives it and its serial number
    // (part of its identity, so another drive that later takes the same node is another burner).
    static DRDeviceRef makeDrive(const QString &devNode, const QString &displayName,
                                 const QString &interconnect, const QString &serial);
    // A virtual burner: its folder; the display name is the folder's name, interconnect "Virtual".
    static DRDeviceRef makeVirtual(const QString &folderPath);

    // Which list the record came from; what the burner does is burner()'s.
    DRDeviceKind kind() const { return m_kind; }
    // The device node of a drive, the absolute folder of a virtual burner.
    const QString &path() const { return m_path; }
    const QString &displayName() const { return m_displayName; }
    const QString &interconnect() const { return m_interconnect; }
    // The drive or virtual burner that burns and erases go through.
    const DRBurner &burner() const { return *m_burner; }

    // The burner's status: a drive's last one read, a virtual burner's medium file now.
    DRDeviceStatusInfo status() const;
    // The burner is still attached: a drive's device node exists, a virtual burner's folder too.
    bool isAttached() const;

    // Same physical burner.
    bool operator==(const DRDevice &other) const;
    bool operator!=(const DRDevice &other) const { return !(*this == other); }

    // Marks the burner busy (a burn or erase of this process runs on it); status() reports it,
    // and for a drive reads nothing else then (the medium is in transition), so that no inquiry
    // grabs a drive that is being written. Counted, so nested users are fine; keyed by identity,
    // so every record of the burner sees it.
    static void setBusy(const DRDevice &device, bool busy);

  private:
    DRDevice(DRDeviceKind kind, std::shared_ptr<const DRBurner> burner, const QString &path,
             const QString &displayName, const QString &interconnect, const QString &serial);
    QString identity() const;

    DRDeviceKind m_kind;
    std::shared_ptr<const DRBurner> m_burner;
    QString m_path;
    QString m_displayName;
    QString m_interconnect;
    QString m_serial;
};

// Equality of two references: both null, or both set and the same physical burner.
bool DRDeviceEqual(const DRDeviceRef &a, const DRDeviceRef &b);

#endif
