/*
 * Maps disc profile numbers to a medium type name and to flags for rewritable and written-in-place
 * media, all through one table searched from the top. An unknown profile gets an empty name and
 * false flags, and an unknown name gets kNoProfile. Some names belong to several profiles, so a
 * lookup by name can return only one of them.
 */
#include "DRMediumKind.h"

namespace DRMediumKind
{

namespace
{

struct Kind {
    int profile;
    const char *type;
    bool rewritable;
    bool overwritable; // rewritable and written in place
};

// Order matters for profileOfType, which returns the first case-insensitive match: "DVD-RW" yields
// kDvdRwRestrictedOverwrite, "DVD-R DL" kDvdRDualLayerSequential and "BD-R" kBdRSequential.
const Kind kKinds[] = {
    {kCdRom, "CD-ROM", false, false},
    {kCdR, "CD-R", false, false},
    {kCdRw, "CD-RW", true, false},
    {kDvdRom, "DVD-ROM", false, false},
    {kDvdRSequential, "DVD-R", false, false},
    {kDvdRam, "DVD-RAM", true, true},
    {kDvdRwRestrictedOverwrite, "DVD-RW", true, true},
    {kDvdRwSequential, "DVD-RW", true, false},
    {kDvdRDualLayerSequential, "DVD-R DL", false, false},
    {kDvdRDualLayerJump, "DVD-R DL", false, false},
    {kDvdPlusRw, "DVD+RW", true, true},
    {kDvdPlusR, "DVD+R", false, false},
    {kDvdPlusRDualLayer, "DVD+R DL", false, false},
    {kBdRom, "BD-ROM", false, false},
    {kBdRSequential, "BD-R", false, false},
    {kBdRRandom, "BD-R", false, false},
    {kBdRe, "BD-RE", true, true},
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

bool isOverwritable(int profile)
{
    const Kind *kind = find(profile);
    return kind && kind->overwritable;
}

} // namespace DRMediumKind
