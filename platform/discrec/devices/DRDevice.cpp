/*
 * Builds device records for real drives and virtual burners and counts, process-wide, the burns
 * and erases running on each one. identity() is the key of that count. status() checks the count
 * before asking the burner, so a burner that cannot be read under a write is left alone while
 * busy.
 */
#include "DRDevice.h"

#include "DRBurner.h"
#include "VirtualBurner.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <mutex>

const char kDRDeviceMediaStatePresent[] = "Media Present";
const char kDRDeviceMediaStateNone[] = "No Media";
const char kDRDeviceMediaStateInTransition[] = "In Transition";

namespace
{

struct BusyTable {
    std::mutex lock;
    QHash<QString, int> users; // identity -> number of running burns and erases
};

BusyTable &busyTable()
{
    // Made before the owner of the burn and erase threads (a job marks its burner busy first),
    // so at exit it outlives the jobs that the owner still joins (DRJobThread.h).
    static BusyTable t;
    return t;
}

// A device missing from the table has zero users and so reads as not busy.
bool isBusy(const QString &identity)
{
    BusyTable &t = busyTable();
    std::lock_guard<std::mutex> g(t.lock);
    return t.users.value(identity) > 0;
}

} // namespace

DRDevice::DRDevice(DRDeviceKind kind, std::shared_ptr<const DRBurner> burner, const QString &path,
                   const QString &displayName, const QString &interconnect, const QString &serial)
    : m_kind(kind), m_burner(std::move(burner)), m_path(path), m_displayName(displayName),
      m_interconnect(interconnect), m_serial(serial)
{
}

DRDeviceRef DRDevice::makeDrive(const QString &devNode, const QString &displayName,
                                const QString &interconnect, const QString &serial)
{
    return DRDeviceRef(new DRDevice(DRDeviceKind::Drive, DRMakeDriveBurner(devNode), devNode,
                                    displayName, interconnect, serial));
}

DRDeviceRef DRDevice::makeVirtual(const QString &folderPath)
{
    // Cleaning the absolute path gives one identity for each folder and drops a trailing slash,
    // e.g. "/srv/b1/" becomes "/srv/b1", whose fileName() "b1" is the display name.
    const QString folder = QDir::cleanPath(QFileInfo(folderPath).absoluteFilePath());
    return DRDeviceRef(new DRDevice(DRDeviceKind::Virtual, DRMakeVirtualBurner(folder), folder,
                                    QFileInfo(folder).fileName(),
                                    QString::fromLatin1(VirtualBurner::kInterconnect), QString()));
}

DRDeviceStatusInfo DRDevice::status() const
{
    const bool busy = isBusy(identity());
    // The burner is not called here; this status is made up from the busy flag alone.
    if (busy && !m_burner->readableWhileBusy()) {
        DRDeviceStatusInfo info;
        info.busy = true;
        info.mediaState = QString::fromLatin1(kDRDeviceMediaStateInTransition);
        return info;
    }
    DRDeviceStatusInfo info = m_burner->readStatus();
    info.busy = info.busy || busy;
    return info;
}

bool DRDevice::isAttached() const
{
    return m_burner->isAttached();
}

QString DRDevice::identity() const
{
    // A newline separates path from serial. A virtual burner's serial is empty, so its key ends at
    // the newline.
    return (m_kind == DRDeviceKind::Virtual ? QStringLiteral("virtual:")
                                            : QStringLiteral("drive:")) +
           m_path + QLatin1Char('\n') + m_serial;
}

bool DRDevice::operator==(const DRDevice &other) const
{
    return m_kind == other.m_kind && m_path == other.m_path && m_serial == other.m_serial;
}

void DRDevice::setBusy(const DRDevice &device, bool busy)
{
    BusyTable &t = busyTable();
    std::lock_guard<std::mutex> g(t.lock);
    const QString key = device.identity();
    // Two running jobs give a count of 2, and when one ends the device stays busy at 1. The entry
    // is removed at zero or below, so an unmatched release leaves no negative count.
    int &users = t.users[key];
    users += busy ? 1 : -1;
    if (users <= 0)
        t.users.remove(key);
    device.burner().setInUse(busy);
}

bool DRDeviceEqual(const DRDeviceRef &a, const DRDeviceRef &b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}
