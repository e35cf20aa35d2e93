// Virtual burners: when DUPLICATOR_VIRTUAL_BURNERS names a folder, each of its subfolders is a
// burner. Its medium is the file "disc.img": absent, no disc; empty, a blank disc; not empty, a
// written one. The optional files "type" (medium type, default "DVD-R") and "capacity" (size in
// 2,048-byte sectors, default a single-layer DVD-R) shape the medium; "speed" (kilobytes per
// second) holds a burn to that pace. Ejecting renames disc.img to "ejected.img".
#ifndef DUPLICATOR_VIRTUALBURNER_H
#define DUPLICATOR_VIRTUALBURNER_H

#include "DRDevice.h"
#include "DRMediumFacts.h"

#include <QString>
#include <QStringList>

#include <limits>

namespace VirtualBurner
{

inline constexpr char kRootVariable[] = "DUPLICATOR_VIRTUAL_BURNERS";
inline constexpr char kMediumFile[] = "disc.img";
inline constexpr char kEjectedFile[] = "ejected.img";
inline constexpr char kTypeFile[] = "type";
inline constexpr char kCapacityFile[] = "capacity";
inline constexpr char kSpeedFile[] = "speed";
inline constexpr char kDefaultType[] = "DVD-R";
inline constexpr char kInterconnect[] = "Virtual";
inline constexpr qint64 kSectorSize = kDRSectorBytes;
// The sectors of a disc whose type names no DVD: a single-layer DVD-R.
inline constexpr qint64 kDefaultCapacity = kDRDvdRSectors;
// The largest capacity taken from the "capacity" file: its size in bytes still fits a qint64.
inline constexpr qint64 kMaxCapacity = std::numeric_limits<qint64>::max() / kSectorSize;

// The folder named by the environment, as an absolute path; empty when unset or empty.
QString rootFolder();
// The burner folders under root, absolute, in name order; empty when root is not a folder.
QStringList burnerFolders(const QString &root);

// The medium type from the "type" file (first line, trimmed), else "DVD-R".
QString mediumType(const QString &folder);
// The capacity from the "capacity" file, else what a disc of its type holds (DRMediumKind.h), else
// the default; a bad or non-positive value counts as
// absent, a whole number above kMaxCapacity (however long) reads as kMaxCapacity.
qint64 capacitySectors(const QString &folder);
// The write speed from the "speed" file in kilobytes per second; 0 (as fast as it goes) when absent
// or not a positive number.
int writeSpeed(const QString &folder);
// A medium of the type can be erased and written again (DVD+RW, DVD-RW, DVD-RAM, CD-RW, BD-RE, in
// any letter case): the type names the medium kind of that name (DRMediumKind.h). A virtual medium
// is written in place, so a rewritable one also takes a new image while it holds data.
bool isRewritableType(const QString &type);

// The status as the medium file shows it now (busy is left false).
DRDeviceStatusInfo readStatus(const QString &folder);

} // namespace VirtualBurner

#endif
