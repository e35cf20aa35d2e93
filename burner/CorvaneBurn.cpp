// Burning without panels: folder and image-file burns to a listed burner, their status and abort,
// and the burner object's burn-status observer.
#include "CorvanePrivate.h"
#include "CorvaneBurn.h"

#include "AutoreleasePool.h"
#include "CorvaneLog.h"
#include "DRBurn.h"
#include "DiscNames.h"
#include "DRMediumFacts.h"
#include "DRDevice.h"
#include "DRNotification.h"
#include "DRTrack.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{

// The burn properties of an export: disc-at-once always; with a record its verification and
// completion action, and UDF 1.02 for a folder.
DRBurnProperties burnProperties(const DRBurn &burn, const DR_BurnParam *param, bool folder)
{
    DRBurnProperties props = burn.properties();
    props.discAtOnce = true;
    if (param) {
        props.verify = param->bVerify != 0;
        props.eject = param->bEject != 0;
        if (folder)
            props.udfWriteVersion = 0x0102;
    }
    return props;
}

// A failure record of kind with detail (UTF-8, cut at a whole character to fit).
DR_BurnFailure failureOf(int kind, const QString &detail)
{
    DR_BurnFailure failure{};
    failure.eKind = kind;
    QByteArray bytes = detail.toUtf8();
    int length = std::min<int>(bytes.size(), sizeof failure.szDetail - 1);
    while (length > 0 && length < bytes.size() && (bytes[length] & 0xC0) == 0x80)
        --length; // never half a character
    memcpy(failure.szDetail, bytes.constData(), length);
    return failure;
}

// Notes in the burner object why a start made no burn.
void noteStartFailure(Corvane *obj, const DR_BurnFailure &failure)
{
    const CorvaneRef corvane = CVAcquireCorvane(obj);
    if (corvane)
        corvane->setStartFailure(failure);
}

// Steps 4 to 8 of both burn exports: find the burner, make the burn and record it in the burner
// object, set its properties and start writing. missingLog is the log line for a missing burner.
int startBurn(int deviceIndex, Corvane *obj, const std::shared_ptr<DRTrack> &track,
              const DR_BurnParam *param, bool folder, const char *missingLog)
{
    const CorvaneRef corvane = CVAcquireCorvane(obj);
    const DRDeviceRef device = CVCopyDRDevice(deviceIndex);
    if (!device) {
        CVLog(missingLog, deviceIndex);
        noteStartFailure(obj, failureOf(BURN_FAILURE_BURNER_GONE,
                                        QStringLiteral("no burner at index %1").arg(deviceIndex)));
        return -3;
    }
    const std::shared_ptr<DRBurn> burn = DRBurn::create(device);
    // Aborted before its write starts when the abort came while its folder was laid out.
    if (corvane && corvane->recordStartedBurn(burn) && burn)
        burn->abort();
    if (!burn) {
        noteStartFailure(obj, failureOf(BURN_FAILURE_BURNER_GONE,
                                        QStringLiteral("the burner is no longer attached")));
        return -4;
    }
    burn->setProperties(burnProperties(*burn, param, folder));
    burn->writeLayout(track);
    if (folder)
        CVLog("[burnObj writeLayout:track];");
    return 0;
}

// Marks a burn export's start on its burner object while it lives (Corvane::beginStart).
class StartMark
{
  public:
    explicit StartMark(Corvane *obj) : m_corvane(CVAcquireCorvane(obj))
    {
        if (m_corvane)
            m_corvane->beginStart();
    }
    ~StartMark()
    {
        if (m_corvane)
            m_corvane->endStart();
    }
    StartMark(const StartMark &) = delete;
    StartMark &operator=(const StartMark &) = delete;

  private:
    CorvaneRef m_corvane;
};

} // namespace

namespace
{

// The length of the UTF-8 character at text (at most left bytes on), 0 when none starts there.
int utf8CharBytes(const unsigned char *text, size_t left)
{
    const unsigned char lead = text[0];
    const int bytes = lead < 0x80                    ? 1
                      : lead >= 0xC2 && lead <= 0xDF ? 2
                      : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                     : 0;
    if (bytes == 0 || static_cast<size_t>(bytes) > left)
        return 0;
    for (int i = 1; i < bytes; ++i)
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if ((lead == 0xE0 && text[1] < 0xA0) || (lead == 0xED && text[1] >= 0xA0) ||
        (lead == 0xF0 && text[1] < 0x90) || (lead == 0xF4 && text[1] >= 0x90))
        return 0;
    return bytes;
}

} // namespace

void MaskVolumeName(const char *name, char out[256])
{
    memset(out, 0, 256);
    const auto *in = reinterpret_cast<const unsigned char *>(name);
    const size_t length = strlen(name);
    size_t from = 0, to = 0;
    while (from < length) {
        const int bytes = utf8CharBytes(in + from, length - from);
        if (bytes == 0) {
            // Not UTF-8: the byte keeps its low seven bits, and never becomes a control character.
            const unsigned char low = in[from++] & 0x7F;
            if (to == 255)
                break;
            out[to++] = static_cast<char>(low < 0x20 || low == 0x7F ? '_' : low);
            continue;
        }
        if (to + bytes > 255)
            break; // a character is never cut
        memcpy(out + to, in + from, bytes);
        from += bytes;
        to += bytes;
    }
}

QString VolumeNameString(const char *name)
{
    char masked[256];
    MaskVolumeName(name, masked);
    return QString::fromUtf8(masked);
}

int BurnStateFromString(const char *state)
{
    static const struct {
        const char *state;
        int value;
    } kTable[] = {
        {kDRStatusStatePreparing, BURN_STATE_PREPARING},
        {kDRStatusStateSessionOpen, BURN_STATE_PREPARING},
        {kDRStatusStateTrackOpen, BURN_STATE_PREPARING},
        {kDRStatusStateTrackWrite, BURN_STATE_WRITING},
        {kDRStatusStateTrackClose, BURN_STATE_CLOSING},
        {kDRStatusStateSessionClose, BURN_STATE_CLOSING},
        {kDRStatusStateFinishing, BURN_STATE_CLOSING},
        {kDRStatusStateVerifying, BURN_STATE_VERIFYING},
        {kDRStatusStateDone, BURN_STATE_DONE},
        {kDRStatusStateFailed, BURN_STATE_FAILED},
    };
    if (!state)
        return BURN_STATE_NONE;
    for (const auto &row : kTable)
        if (strcmp(state, row.state) == 0)
            return row.value;
    return BURN_STATE_NONE;
}

void Corvane::burnNotification(const DRNotification &notification)
{
    if (!notification.burn) {
        CVLog("burnNotification. is not DRBurn");
        return;
    }
    const DRBurnStatusSnapshot status = notification.burn->status();
    {
        std::lock_guard<std::mutex> g(m_lock);
        burnStatus.dPercentComplete = status.percentComplete;
        burnStatus.dKPS = status.currentKPS;
    }
    CVLog("==========DRStatusStateKey==========: %s", status.state.c_str());
}

namespace
{

// CreateTrackWithFolder, with why no track was made in *why.
DRTrack *makeFolderTrack(const QString &name, const QString &path, DR_BurnFailure *why)
{
    // A file that the disc would drop, cut or rename fails the burn before anything is written.
    const DiscNameProblem problem = findNameTheDiscCannotHold(path);
    if (problem.kind != BURN_FAILURE_NONE) {
        CVLog("CreateTrackWithFolder: %s cannot go on the disc under its name",
              problem.discPath.toUtf8().constData());
        *why = failureOf(problem.kind, problem.discPath);
        return nullptr;
    }
    QString error;
    const std::shared_ptr<DRTrack> track = DRTrack::trackForRootFolder(path, name.toUtf8(), &error);
    if (!track) {
        CVLog("CreateTrackWithFolder: %s", error.toUtf8().constData());
        *why = failureOf(BURN_FAILURE_LAYOUT, error);
        return nullptr;
    }
    return AutoreleasePool::add(track);
}

} // namespace

extern "C" {

DRTrack *CreateTrackWithFolder(const QString &name, const QString &path)
{
    DR_BurnFailure why;
    return makeFolderTrack(name, path, &why);
}

int CVBurnFolderEx(int deviceIndex, Corvane *obj, const char *volumeName, const char *folderPath,
                   DR_BurnParam *param)
{
    if (!volumeName || !folderPath)
        return -1;
    const StartMark mark(obj);
    DR_BurnFailure why{};
    DRTrack *track =
        makeFolderTrack(VolumeNameString(volumeName), QFile::decodeName(folderPath), &why);
    if (!track) {
        noteStartFailure(obj, why);
        return -2;
    }
    return startBurn(deviceIndex, obj, track->shared_from_this(), param, true,
                     "In FUN(CVBurnFolderEx). CVGetDRDevice(%d) return nil");
}

int CVBurnImageFileEx(int deviceIndex, Corvane *obj, const char *imagePath, DR_BurnParam *param)
{
    if (!imagePath)
        return -1;
    const StartMark mark(obj);
    // An image file that gives no layout is not refused here: its burn fails at once and
    // CVGetBurnStatus tells so.
    QString error;
    std::shared_ptr<DRTrack> track =
        DRTrack::trackForImageFile(QFile::decodeName(imagePath), &error);
    if (!track)
        CVLog("CVBurnImageFileEx: %s", error.toUtf8().constData());
    else
        AutoreleasePool::add(track);
    return startBurn(deviceIndex, obj, track, param, false, "CVGetDRDevice(%d) return nil");
}

int CVGetBurnStatus(Corvane *obj, DR_BurnStatus *out)
{
    if (!out)
        return -1;
    const CorvaneRef corvane = CVAcquireCorvane(obj);
    if (!corvane)
        return -2;
    // The caller's copy of the burn keeps it alive even when another thread replaces it now.
    const std::shared_ptr<DRBurn> burn = corvane->getBurnObj();
    if (!burn)
        return -3;
    const DRBurnStatusSnapshot status = burn->status();
    out->dPercentComplete = status.percentComplete;
    out->dKPS = static_cast<double>(static_cast<long long>(status.currentKPS));
    out->eState = BurnStateFromString(status.state.c_str());
    CVLog("**********DRStatusStateKey**********: %s", status.state.c_str());
    // The reason of a failure is logged once, by whichever poller sees the failure first.
    if (status.state == kDRStatusStateFailed && burn->takeFailureReport())
        CVLog("The burn failed (%s)!", status.error.toUtf8().constData());
    return 1;
}

int CVGetBurnFailure(Corvane *obj, DR_BurnFailure *out)
{
    if (!out)
        return -1;
    const CorvaneRef corvane = CVAcquireCorvane(obj);
    if (!corvane)
        return -2;
    *out = corvane->startFailure();
    if (out->eKind != BURN_FAILURE_NONE)
        return 1;
    const std::shared_ptr<DRBurn> burn = corvane->getBurnObj();
    const DRBurnStatusSnapshot status = burn ? burn->status() : DRBurnStatusSnapshot();
    if (status.state != kDRStatusStateFailed)
        return 0;
    *out = failureOf(status.failureKind, status.error);
    // Whole MiB: what is needed rounded up, what the disc has rounded down, so that the one never
    // reads as fitting the other.
    const auto mib = [](qint64 sectors, bool up) {
        const qint64 whole = (sectors + (up ? kDRSectorsPerMiB - 1 : 0)) / kDRSectorsPerMiB;
        return static_cast<int32_t>(std::min<qint64>(whole, INT32_MAX));
    };
    out->nNeededMiB = mib(status.neededSectors, true);
    out->nRoomMiB = mib(status.roomSectors, false);
    return 1;
}

int CVAbortBurn(Corvane *obj)
{
    const CorvaneRef corvane = CVAcquireCorvane(obj);
    const std::shared_ptr<DRBurn> burn = corvane ? corvane->burnToAbort() : nullptr;
    if (!burn)
        return -1;
    burn->abort();
    return 0;
}

} // extern "C"
