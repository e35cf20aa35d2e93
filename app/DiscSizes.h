// The classes of disc that a job's size in MiB falls into, for the texts that name the disc a job
// needs and for the start button. A size is compared as a double, each limit taken inclusively.
// The limits are what the smallest disc of each class holds, less the room of the file systems
// (DRMediumFacts.h).
#ifndef DUPLICATOR_DISCSIZES_H
#define DUPLICATOR_DISCSIZES_H

#include "DRMediumFacts.h"

// The largest job, in MiB, that a single-layer disc takes: a DVD+R's 2,295,104 sectors less the
// reserve are 4478.625 MiB, so 4478 is the largest whole size in this class.
constexpr double kSingleLayerMiB =
    double(kDRSingleLayerSectors - kDRFileSystemReserveSectors) / kDRSectorsPerMiB;
// The largest job, in MiB, that a dual-layer disc takes (a DVD-R DL, 8143.875 MiB); anything
// larger fits no disc.
constexpr double kDualLayerMiB =
    double(kDRDualLayerSectors - kDRFileSystemReserveSectors) / kDRSectorsPerMiB;

static_assert(kSingleLayerMiB == 4478.625, "a single-layer DVD+R less the file systems' room");
static_assert(kDualLayerMiB == 8143.875, "a DVD-R DL less the file systems' room");

enum class DiscClass {
    SingleLayer, // up to kSingleLayerMiB
    DualLayer,   // above it, up to kDualLayerMiB
    TooLarge,    // above kDualLayerMiB
};

constexpr DiscClass DiscClassOf(int sizeMiB)
{
    const double size = sizeMiB;
    return size <= kSingleLayerMiB ? DiscClass::SingleLayer
           : size <= kDualLayerMiB ? DiscClass::DualLayer
                                   : DiscClass::TooLarge;
}

// The whole MiB of room that a job of sizeMiB needs on a disc, its file systems included.
constexpr int JobRoomMiB(int sizeMiB)
{
    return int((DRJobSectors(sizeMiB) + kDRSectorsPerMiB - 1) / kDRSectorsPerMiB);
}

#endif
