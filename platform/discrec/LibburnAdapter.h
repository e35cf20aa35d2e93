// Every libburn call of the program sits behind this adapter. libburn is started once for the
// process, on first use, and is never shut down (other threads may still hold drives at exit).
#ifndef DUPLICATOR_LIBBURNADAPTER_H
#define DUPLICATOR_LIBBURNADAPTER_H

#include "DRDevice.h"

#include <QString>

namespace LibburnAdapter {

// Starts libburn if that has not happened yet; false when it cannot be started. Thread-safe.
bool initialize();

// The medium of a real drive, read by grabbing the drive without loading its tray, inquiring and
// releasing it again. A drive that cannot be grabbed (in use elsewhere) reads as busy and in
// transition; a drive libburn cannot find reads as no medium.
DRDeviceStatusInfo readDriveStatus(const QString &devNode);

// The short medium type for an MMC profile number ("DVD-R", "DVD+RW", ...); empty when unknown.
QString profileMediaType(int profile);

} // namespace LibburnAdapter

#endif
