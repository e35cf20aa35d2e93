// The facts of optical media that the program and the burning library both go by: the size of a
// sector and the sectors that each kind of recordable DVD holds, and the room that the disc's
// file systems take besides the files. Header only; no library needs to be linked for it.
#ifndef DUPLICATOR_DRMEDIUMFACTS_H
#define DUPLICATOR_DRMEDIUMFACTS_H

#include <stdint.h>

// A data sector of a disc (and a logical block of ISO 9660, UDF and DVD-Video).
inline constexpr int64_t kDRSectorBytes = 2048;
inline constexpr int64_t kDRSectorsPerMiB = (1 << 20) / kDRSectorBytes;

// The sectors of a blank disc of each kind (as the DVD-R, DVD-RW, DVD+R and DVD+RW standards give
// them):
inline constexpr int64_t kDRDvdRSectors = 2298496;              // DVD-R and DVD-RW, 4.7 GB
inline constexpr int64_t kDRDvdPlusRSectors = 2295104;          // DVD+R and DVD+RW, 4.7 GB
inline constexpr int64_t kDRDvdRDualLayerSectors = 4171712;     // DVD-R DL, 8.5 GB
inline constexpr int64_t kDRDvdPlusRDualLayerSectors = 4173824; // DVD+R DL, 8.5 GB
inline constexpr int64_t kDRDvdRamSectors = 2236704;            // DVD-RAM, 4.7 GB

// What any disc of a class holds: the smallest kind of it.
inline constexpr int64_t kDRSingleLayerSectors = kDRDvdPlusRSectors;
inline constexpr int64_t kDRDualLayerSectors = kDRDvdRDualLayerSectors;
// The largest DVD there is.
inline constexpr int64_t kDRLargestDvdSectors = kDRDvdPlusRDualLayerSectors;

// The room a job needs on the disc besides its files' bytes: 4 MiB. genisoimage's Joliet and UDF
// structures (volume descriptors, path tables, directories, UDF anchors and file entries) took 442
// sectors for a DVD-Video of 12 files, 518 for one of 83 files (ten title sets) and about one
// sector more for each further file; each file also ends on a whole sector (up to one more each),
// the image is padded to a 16-sector block (up to 15), and a size in whole MiB leaves up to 511
// sectors uncounted. 2,048 sectors hold all of that for a DVD-Video of several hundred files; a job
// that still does not fit is caught, with its exact size, before anything is written.
inline constexpr int64_t kDRFileSystemReserveSectors = 2048;

// The sectors a job of sizeMiB whole MiB of files needs on a disc.
constexpr int64_t DRJobSectors(int64_t sizeMiB)
{
    return sizeMiB * kDRSectorsPerMiB + kDRFileSystemReserveSectors;
}

#endif
