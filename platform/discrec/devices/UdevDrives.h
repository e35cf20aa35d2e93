// Optical drives that write DVDs, as udev reports them (subsystem "block", ID_CDROM=1 and one of
// the DVD writer properties): the list now, and a monitor of their arrivals, departures and
// changes.
#ifndef DUPLICATOR_UDEVDRIVES_H
#define DUPLICATOR_UDEVDRIVES_H

#include "DRDevice.h"

#include <vector>

struct udev;
struct udev_device;
struct udev_monitor;

namespace UdevDrives
{

enum class Action { Added, Removed, Changed, Other };

struct Event {
    Action action = Action::Other;
    DRDeviceRef drive; // set for an optical drive (for Removed: the node only identifies it)
};

// The record of a DVD writer, or null when device is not one.
DRDeviceRef driveFromDevice(udev_device *device);

// The optical drives attached now, in udev's order.
std::vector<DRDeviceRef> listDrives(udev *context);

// A monitor of the block subsystem, or null when udev cannot give one (no netlink access).
udev_monitor *openMonitor(udev *context);
// Reads one pending event from the monitor; Other for anything but an optical drive.
Event readEvent(udev_monitor *monitor);

} // namespace UdevDrives

#endif
