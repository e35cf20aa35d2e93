/*
 * Starts libburn once per process and reads a drive's medium by grabbing the drive, inquiring and
 * releasing it. The disc status and MMC profile are mapped into a DRDeviceStatusInfo.
 * readDriveStatus calls initialize first and holds one process-wide lock from the scan through the
 * release, so two status reads never grab drives at the same time.
 */
#include "LibburnAdapter.h"

#include <libburn/libburn.h>

#include <mutex>

// libburn's header puts its C API in namespace burn when it is read as C++.
using namespace burn;

namespace LibburnAdapter {

namespace {

// libburn's drive scanning and grabbing are not meant to run on two threads at once.
std::mutex &driveLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

bool initialize()
{
    static std::once_flag once;
    static bool started = false;
    // call_once makes concurrent first callers wait on a single burn_initialize. The result is
    // kept, so a failed start is never retried and every later call returns the same answer.
    std::call_once(once, [] {
        started = burn_initialize() == 1;
        if (started) {
            // Our own log reports what matters; libburn's messages are not printed.
            burn_msgs_set_severities(const_cast<char *>("NEVER"), const_cast<char *>("NEVER"),
                                     const_cast<char *>("libburn: "));
        }
    });
    return started;
}

QString profileMediaType(int profile)
{
    // Some names cover several profile numbers, e.g. 0x13 and 0x14 both give "DVD-RW". An unlisted
    // number gives an empty string, which readDriveStatus replaces with libburn's own profile
    // name.
    switch (profile) {
    case 0x08: return QStringLiteral("CD-ROM");
    case 0x09: return QStringLiteral("CD-R");
    case 0x0a: return QStringLiteral("CD-RW");
    case 0x10: return QStringLiteral("DVD-ROM");
    case 0x11: return QStringLiteral("DVD-R");
    case 0x12: return QStringLiteral("DVD-RAM");
    case 0x13:
    case 0x14: return QStringLiteral("DVD-RW");
    case 0x15:
    case 0x16: return QStringLiteral("DVD-R DL");
    case 0x1a: return QStringLiteral("DVD+RW");
    case 0x1b: return QStringLiteral("DVD+R");
    case 0x2b: return QStringLiteral("DVD+R DL");
    case 0x40: return QStringLiteral("BD-ROM");
    case 0x41:
    case 0x42: return QStringLiteral("BD-R");
    case 0x43: return QStringLiteral("BD-RE");
    default: return QString();
    }
}

DRDeviceStatusInfo readDriveStatus(const QString &devNode)
{
    DRDeviceStatusInfo info;
    // Starting as no medium means a failed libburn start or a drive that is not found returns that
    // state, with busy false.
    info.mediaState = QString::fromLatin1(kDRDeviceMediaStateNone);
    if (!initialize())
        return info;

    std::lock_guard<std::mutex> g(driveLock());
    QByteArray address = devNode.toLocal8Bit();
    burn_drive_info *drives = nullptr;
    const int grabbed = burn_drive_scan_and_grab(&drives, address.data(), 0);
    if (grabbed != 1) {
        if (grabbed < 0) { // there, but held by someone else
            info.busy = true;
            info.mediaState = QString::fromLatin1(kDRDeviceMediaStateInTransition);
        }
        // The list is freed whenever the scan left one, whether the grab succeeded or not.
        if (drives)
            burn_drive_info_free(drives);
        return info;
    }
    burn_drive *drive = drives[0].drive;

    const burn_disc_status disc = burn_disc_get_status(drive);
    switch (disc) {
    case BURN_DISC_EMPTY:
        break;
    case BURN_DISC_UNREADY:
    case BURN_DISC_UNGRABBED:
        info.mediaState = QString::fromLatin1(kDRDeviceMediaStateInTransition);
        break;
    default: {
        info.mediaState = QString::fromLatin1(kDRDeviceMediaStatePresent);
        info.hasMedia = true;
        DRMediaDescription &m = info.media;
        int profile = 0;
        char profileName[80] = {};
        // If the profile inquiry fails or gives an unlisted number, the type falls back to the
        // name libburn wrote into profileName.
        if (burn_disc_get_profile(drive, &profile, profileName) == 1)
            m.type = profileMediaType(profile);
        if (m.type.isEmpty())
            m.type = QString::fromLocal8Bit(profileName);
        m.blank = disc == BURN_DISC_BLANK;
        m.erasable = burn_disc_erasable(drive) != 0;
        // Rewritable media can be written from the start even when they hold data.
        const bool rewritable = profile == 0x12 || profile == 0x13 || profile == 0x1a ||
                                profile == 0x43;
        m.overwritable = m.blank || rewritable;
        int capacity = 0;
        const bool haveCapacity = burn_get_read_capacity(drive, &capacity, 0) == 1;
        // libburn gives space in bytes; dividing by the 2048-byte sector gives blocks, e.g.
        // 4,700,372,992 bytes give 2,295,104 blocks.
        const qint64 freeBlocks = burn_disc_available_space(drive, nullptr) / 2048;
        // A full disc counts no free blocks whatever libburn reports. blocksUsed takes the read
        // capacity only for a non-blank medium and only when that inquiry succeeded.
        m.blocksFree = disc == BURN_DISC_FULL ? 0 : freeBlocks;
        m.blocksUsed = m.blank ? 0 : (haveCapacity ? capacity : 0);
        m.overwritableSpace = m.overwritable ? freeBlocks : 0;
        break;
    }
    }
    // The drive is released without ejecting before the list is freed, and both happen under the
    // drive lock.
    burn_drive_release(drive, 0);
    burn_drive_info_free(drives);
    return info;
}

} // namespace LibburnAdapter
