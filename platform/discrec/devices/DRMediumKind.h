// The kinds of optical media that the disc-recording layer tells apart, by MMC profile number (the
// "current profile" that a drive reports for its medium), with their short type names and whether
// they can be written again. A real drive's medium is known by its profile; a virtual burner names
// its medium's type in its "type" file, and that name stands for the profile of that name.
#ifndef DUPLICATOR_DRMEDIUMKIND_H
#define DUPLICATOR_DRMEDIUMKIND_H

#include <QString>

namespace DRMediumKind
{

// MMC profile numbers (MMC-5, "Profile List").
enum Profile : int {
    kNoProfile = 0,
    kCdRom = 0x08,
    kCdR = 0x09,
    kCdRw = 0x0a,
    kDvdRom = 0x10,
    kDvdRSequential = 0x11,
    kDvdRam = 0x12,
    kDvdRwRestrictedOverwrite = 0x13,
    kDvdRwSequential = 0x14,
    kDvdRDualLayerSequential = 0x15,
    kDvdRDualLayerJump = 0x16,
    kDvdPlusRw = 0x1a,
    kDvdPlusR = 0x1b,
    kDvdPlusRDualLayer = 0x2b,
    kBdRom = 0x40,
    kBdRSequential = 0x41,
    kBdRRandom = 0x42,
    kBdRe = 0x43,
};

// The short type of profile ("DVD-R", "DVD+RW", ...); empty for a profile not listed above.
QString typeName(int profile);
// The profile that the short type names, in any letter case (the first of two profiles that share
// a name: "DVD-RW" is a DVD-RW in restricted overwrite); kNoProfile for a name not listed.
int profileOfType(const QString &type);
// Media that can be erased and written again: CD-RW, DVD-RAM, DVD-RW, DVD+RW, BD-RE.
bool isRewritable(int profile);
// Rewritable media written in place, which take an image from their start while they hold data:
// DVD-RAM, DVD-RW in restricted overwrite, DVD+RW, BD-RE. A CD-RW or a DVD-RW in sequential
// recording has to be erased first.
bool isOverwritable(int profile);
// The sectors of a blank disc of the profile (DRMediumFacts.h): the DVD kinds; 0 for the others.
qint64 capacitySectors(int profile);

} // namespace DRMediumKind

#endif
