/*
 * Maps MMC profile numbers to a short type name, rewritability, in-place overwritability and blank
 * capacity through one fixed table that each query scans from the top. A profile missing from the
 * table yields an empty name, zero sectors and false. A type name maps back to the first row whose
 * name matches it.
 */
#include "DRMediumKind.h"

#include "DRMediumFacts.h"

namespace DRMediumKind
{

namespace
{

struct Kind {
    int profile;
    const char *type;
    bool rewritable;
    bool overwritable; // rewritable and written in place
    qint64 sectors;    // what a blank disc of the kind holds; 0 where it varies or is not a DVD
};

// Row order matters to profileOfType: where two profiles share a name (DVD-RW, DVD-R DL, BD-R),
// the earlier row wins, so "dvd-rw" gives kDvdRwRestrictedOverwrite and "BD-R" gives
// kBdRSequential.
const Kind kKinds[] = {
    {kCdRom, "CD-ROM", false, false, 0},
    {kCdR, "CD-R", false, false, 0},
    {kCdRw, "CD-RW", true, false, 0},
    {kDvdRom, "DVD-ROM", false, false, 0},
    {kDvdRSequential, "DVD-R", false, false, kDRDvdRSectors},
    {kDvdRam, "DVD-RAM", true, true, kDRDvdRamSectors},
    {kDvdRwRestrictedOverwrite, "DVD-RW", true, true, kDRDvdRSectors},
    {kDvdRwSequential, "DVD-RW", true, false, kDRDvdRSectors},
    {kDvdRDualLayerSequential, "DVD-R DL", false, false, kDRDvdRDualLayerSectors},
    {kDvdRDualLayerJump, "DVD-R DL", false, false, kDRDvdRDualLayerSectors},
    {kDvdPlusRw, "DVD+RW", true, true, kDRDvdPlusRSectors},
    {kDvdPlusR, "DVD+R", false, false, kDRDvdPlusRSectors},
    {kDvdPlusRDualLayer, "DVD+R DL", false, false, kDRDvdPlusRDualLayerSectors},
    {kBdRom, "BD-ROM", false, false, 0},
    {kBdRSequential, "BD-R", false, false, 0},
    {kBdRRandom, "BD-R", false, false, 0},
    {kBdRe, "BD-RE", true, true, 0},
};

const Kind *find(int profile)
{
    for (const Kind &kind : kKinds)
        if (kind.profile == profile)
            return &kind;
    return nullptr;
}

} // namespace

QString typeName(int profile)
{
    const Kind *kind = find(profile);
    return kind ? QString::fromLatin1(kind->type) : QString();
}

int profileOfType(const QString &type)
{
    for (const Kind &kind : kKinds)
        if (type.compare(QLatin1String(kind.type), Qt::CaseInsensitive) == 0)
            return kind.profile;
    return kNoProfile;
}

bool isRewritable(int profile)
{
    const Kind *kind = find(profile);
    return kind && kind->rewritable;
}

qint64 capacitySectors(int profile)
{
    const Kind *kind = find(profile);
    // kNoProfile and any unlisted profile give 0, as do the CD and BD rows, whose sectors are 0.
    return kind ? kind->sectors : 0;
}

bool isOverwritable(int profile)
{
    const Kind *kind = find(profile);
    return kind && kind->overwritable;
}

} // namespace DRMediumKind
