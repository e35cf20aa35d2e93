// Links the disc-recording core alone into a shared object, to read what the core brings along.
#include "DRNotificationCenter.h"

DRNotificationCenter *discrecLinkProbe()
{
    return DRNotificationCenter::currentRunLoopCenter();
}
