// Burner information and medium status, read from the disc-recording layer at every call.
#include "CorvanePrivate.h"

#include "DRDevice.h"

#include <cstring>

namespace
{

// Copies text as UTF-8 into a field of size bytes, NUL included; a text too long is cut after
// its last whole character that fits. An empty text leaves the field as it is.
void copyTextField(char *field, size_t size, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || size == 0)
        return;
    size_t length = static_cast<size_t>(bytes.size());
    if (length > size - 1) {
        length = size - 1;
        // Step back over continuation bytes (10xxxxxx) to the lead byte of the cut character.
        while (length > 0 &&
               (static_cast<unsigned char>(bytes[static_cast<int>(length)]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(field, bytes.constData(), length);
    field[length] = '\0';
}

int32_t flag(bool value)
{
    return value ? 1 : 0;
}

} // namespace

extern "C" {

int CVGetDeviceInfo(int deviceIndex, DR_DeviceInfo *out)
{
    if (!out)
        return 0;
    const DRDeviceRef device = CVCopyDRDevice(deviceIndex);
    if (!device)
        return 0;
    copyTextField(out->szName, sizeof out->szName, device->displayName());
    copyTextField(out->szInterconnect, sizeof out->szInterconnect, device->interconnect());
    return 1;
}

int CVGetDeviceStatus(int deviceIndex, DR_DeviceStatus *out)
{
    if (!out)
        return 0;
    const DRDeviceRef device = CVCopyDRDevice(deviceIndex);
    if (!device)
        return 0;
    std::memset(out, 0, sizeof *out);
    const DRDeviceStatusInfo status = device->status(); // one snapshot for every field
    out->bBusy = flag(status.busy);
    copyTextField(out->szMediaState, sizeof out->szMediaState, status.mediaState);
    QString type;
    if (status.mediaState == QLatin1String(kDRDeviceMediaStatePresent)) {
        type = status.media.type;
        GetDeviceMediaInfo(&status.media, &out->stMediaInfo);
    } else if (status.mediaState == QLatin1String(kDRDeviceMediaStateNone)) {
        out->bNoDisc = 1;
        type = QStringLiteral("No Disc");
    } else {
        type = QStringLiteral("In Transition");
    }
    copyTextField(out->szMediaType, sizeof out->szMediaType, type);
    return 1;
}

int CVGetMediumRoom(int deviceIndex, int64_t *sectors)
{
    if (!sectors)
        return -1;
    const DRDeviceRef device = CVCopyDRDevice(deviceIndex);
    if (!device)
        return 0;
    const DRDeviceStatusInfo status = device->status();
    const qint64 room = status.hasMedia ? status.media.roomSectors() : 0;
    if (room <= 0)
        return 0;
    *sectors = room;
    return 1;
}

int GetDeviceMediaInfo(const DRMediaDescription *description, DR_MediaInfo *out)
{
    if (!description || !out)
        return 0;
    out->bBlank = flag(description->blank);
    out->bErasable = flag(description->erasable);
    out->bOverwritable = flag(description->overwritable);
    out->bBlocksUsed = flag(description->blocksUsed != 0);
    out->bBlocksFree = flag(description->blocksFree != 0);
    out->bOverwritableSpace = flag(description->overwritableSpace != 0);
    return 1;
}

} // extern "C"
