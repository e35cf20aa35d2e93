// The classes of disc that a job's size in MiB falls into, for the texts that name the disc a job
// needs and for the start button. A size is compared as a double, each limit taken inclusively.
#ifndef DUPLICATOR_DISCSIZES_H
#define DUPLICATOR_DISCSIZES_H

// The largest job, in MiB, that a single-layer disc takes: 4.7 x 1024 = 4812.8, so 4812 is the
// largest whole size in this class.
constexpr double kSingleLayerMiB = 4812.8;
// The largest job, in MiB, that a dual-layer disc takes; anything larger fits no disc.
constexpr double kDualLayerMiB = 8704.0;

static_assert(kSingleLayerMiB == 4.7 * 1024, "the single-layer limit is 4.7 x 1024 MiB");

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

#endif
