/*
 * Turns udev block devices into DRDevice records of drives that write DVDs, both for the full list
 * and for single monitor events. driveFromDevice() is the one filter: a node, devtype "disk",
 * ID_CDROM=1 and at least one DVD writer property equal to "1". The name comes from the parent's
 * sysfs vendor and model, then from udev's properties, then from the kernel name. listDrives()
 * passes each enumerated device through that filter, and readEvent() passes the event's device
 * through it, except for removals. Each udev object created here is released before returning,
 * except the monitor that openMonitor() hands out.
 */
#include "UdevDrives.h"

#include <libudev.h>

namespace UdevDrives
{

namespace
{

QString property(udev_device *device, const char *key)
{
    // A missing property gives a null string, which never equals "1", so an absent flag reads as
    // false.
    const char *value = udev_device_get_property_value(device, key);
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

// udev writes spaces in model names as underscores; the sysfs attribute has them as they are.
QString sysfsAttribute(udev_device *device, const char *name)
{
    // Read from the parent device rather than the block device itself; simplified() trims and
    // collapses runs of whitespace, so padded fields come out single-spaced.
    udev_device *parent = udev_device_get_parent(device);
    const char *value = parent ? udev_device_get_sysattr_value(parent, name) : nullptr;
    return value ? QString::fromUtf8(value).simplified() : QString();
}

QString displayName(udev_device *device)
{
    QString vendor = sysfsAttribute(device, "vendor");
    QString model = sysfsAttribute(device, "model");
    if (vendor.isEmpty())
        vendor = property(device, "ID_VENDOR").replace(QLatin1Char('_'), QLatin1Char(' '));
    if (model.isEmpty())
        model = property(device, "ID_MODEL").replace(QLatin1Char('_'), QLatin1Char(' '));
    // For example, vendor "V" with an empty model gives "V ", which simplified() turns into "V".
    // When both are empty, the kernel name (such as sr0) is used.
    QString name = (vendor + QLatin1Char(' ') + model).simplified();
    if (name.isEmpty())
        name = QString::fromUtf8(udev_device_get_sysname(device));
    return name;
}

QString interconnect(udev_device *device)
{
    // Lowercased before matching, so any letter case maps alike. An unknown bus comes back
    // uppercased, and a missing ID_BUS gives an empty string.
    const QString bus = property(device, "ID_BUS").toLower();
    if (bus == QLatin1String("ata"))
        return QStringLiteral("ATA");
    if (bus == QLatin1String("usb"))
        return QStringLiteral("USB");
    if (bus == QLatin1String("scsi"))
        return QStringLiteral("SCSI");
    if (bus == QLatin1String("ieee1394"))
        return QStringLiteral("FireWire");
    return bus.toUpper();
}

// The properties by which udev says that a drive writes some kind of DVD; a drive without any of
// them (a DVD-ROM reader, a CD writer) is no burner for a DVD.
const char *const kDvdWriterProperties[] = {
    "ID_CDROM_DVD_R",       "ID_CDROM_DVD_RW",        "ID_CDROM_DVD_PLUS_R",
    "ID_CDROM_DVD_PLUS_RW", "ID_CDROM_DVD_PLUS_R_DL", "ID_CDROM_DVD_RAM",
};

bool writesDvds(udev_device *device)
{
    for (const char *key : kDvdWriterProperties)
        if (property(device, key) == QLatin1String("1"))
            return true;
    return false;
}

} // namespace

DRDeviceRef driveFromDevice(udev_device *device)
{
    if (!device)
        return nullptr;
    const char *node = udev_device_get_devnode(device);
    const char *devtype = udev_device_get_devtype(device);
    // Only whole disks with a node pass; partitions and nodeless devices are not drives.
    if (!node || !devtype || qstrcmp(devtype, "disk") != 0)
        return nullptr;
    if (property(device, "ID_CDROM") != QLatin1String("1") || !writesDvds(device))
        return nullptr;
    return DRDevice::makeDrive(QString::fromUtf8(node), displayName(device), interconnect(device),
                               property(device, "ID_SERIAL"));
}

std::vector<DRDeviceRef> listDrives(udev *context)
{
    std::vector<DRDeviceRef> drives;
    if (!context)
        return drives;
    udev_enumerate *enumerate = udev_enumerate_new(context);
    if (!enumerate)
        return drives;
    // The enumeration already narrows to block devices with ID_CDROM=1, but the DVD writer test
    // still happens per device in driveFromDevice().
    udev_enumerate_add_match_subsystem(enumerate, "block");
    udev_enumerate_add_match_property(enumerate, "ID_CDROM", "1");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry *entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
    {
        // This is null when the syspath vanished after the scan; driveFromDevice() then returns
        // null, and only a device that was made is released.
        udev_device *device =
            udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        if (DRDeviceRef drive = driveFromDevice(device))
            drives.push_back(drive);
        if (device)
            udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    return drives;
}

udev_monitor *openMonitor(udev *context)
{
    if (!context)
        return nullptr;
    // The "udev" source delivers events after udev's rules have run, so the properties tested here
    // are already set.
    udev_monitor *monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor)
        return nullptr;
    // On any setup failure, the monitor is released and null is returned, as when none could be
    // made.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", "disk") < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        return nullptr;
    }
    return monitor;
}

Event readEvent(udev_monitor *monitor)
{
    Event event;
    // Null when nothing is pending or on error; the default Event then has action Other and no
    // drive.
    udev_device *device = udev_monitor_receive_device(monitor);
    if (!device)
        return event;
    const char *action = udev_device_get_action(device);
    const QByteArray what = action ? QByteArray(action) : QByteArray();
    // Any disk with a node is reported as Removed, optical or not: with no properties to test,
    // only the node is kept.
    if (what == "remove") {
        // A departing device may no longer carry its properties: its node identifies it.
        if (const char *node = udev_device_get_devnode(device)) {
            event.action = Action::Removed;
            event.drive =
                DRDevice::makeDrive(QString::fromUtf8(node), QString(), QString(), QString());
        }
    } else if (DRDeviceRef drive = driveFromDevice(device)) {
        event.drive = drive;
        // Any other action of a DVD writer, such as "move", gives Other with the drive set.
        event.action = what == "add"      ? Action::Added
                       : what == "change" ? Action::Changed
                                          : Action::Other;
    }
    udev_device_unref(device);
    return event;
}

} // namespace UdevDrives
