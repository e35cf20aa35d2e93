// Panel-driven burns and erases: the burn and erase setup and progress panels run by the library,
// erasing by device index, erase status, the burner object's panel delegate methods and its
// erase-status observer.
#include "CorvanePrivate.h"
#include "CorvaneBurn.h"

#include "AutoreleasePool.h"
#include "BurnPanels.h"
#include "CorvaneLog.h"
#include "DRBurn.h"
#include "DRErase.h"
#include "DRNotification.h"
#include "DRNotificationCenter.h"
#include "DRTrack.h"

#include <QFile>
#include <QString>

#include <cstring>
#include <vector>

namespace
{

bool isFinalState(const std::string &state)
{
    return state == kDRStatusStateDone || state == kDRStatusStateFailed;
}

int EraseStateFromString(const std::string &state)
{
    static const struct {
        const char *state;
        int value;
    } kTable[] = {
        {kDRStatusStatePreparing, ERASE_STATE_PREPARING},
        {kDRStatusStateErasing, ERASE_STATE_ERASING},
        {kDRStatusStateDone, ERASE_STATE_DONE},
        {kDRStatusStateFailed, ERASE_STATE_FAILED},
    };
    for (const auto &row : kTable)
        if (state == row.state)
            return row.value;
    return ERASE_STATE_NONE;
}

// Every listed burner, in device-index order: what the setup panels offer.
std::vector<DRDeviceRef> listedBurners()
{
    std::vector<DRDeviceRef> burners;
    const int count = CVGetDRDeviceCount();
    for (int i = 0; i < count; ++i)
        if (DRDeviceRef burner = CVCopyDRDevice(i))
            burners.push_back(std::move(burner));
    return burners;
}

// The burner object as the progress panels' delegate; holds it while a panel lives.
class CorvaneDelegate : public DRBurnProgressPanelDelegate, public DREraseProgressPanelDelegate
{
  public:
    explicit CorvaneDelegate(CorvaneRef corvane) : m_corvane(std::move(corvane)) {}

    void burnProgressPanelWillBegin(const DRNotification &n) override
    {
        m_corvane->burnProgressPanelWillBegin(n);
    }
    void burnProgressPanelDidFinish(const DRNotification &n) override
    {
        m_corvane->burnProgressPanelDidFinish(n);
    }
    bool burnProgressPanelBurnDidFinish(DRBurnProgressPanel *panel, DRBurn *burn) override
    {
        return m_corvane->burnProgressPanelBurnDidFinish(panel, burn) != 0;
    }
    void eraseProgressPanelWillBegin(const DRNotification &n) override
    {
        m_corvane->eraseProgressPanelWillBegin(n);
    }
    void eraseProgressPanelDidFinish(const DRNotification &n) override
    {
        m_corvane->eraseProgressPanelDidFinish(n);
    }
    bool eraseProgressPanelEraseDidFinish(DREraseProgressPanel *panel, DRErase *erase) override
    {
        return m_corvane->eraseProgressPanelEraseDidFinish(panel, erase) != 0;
    }

  private:
    CorvaneRef m_corvane;
};

// Steps 4 to 9 of the panel burns: setup panel, progress panel with obj as its delegate, the burn
// recorded in obj, disc-at-once, then the burn of track begins. observe registers obj's
// burnNotification for the burn.
int runPanelBurn(Corvane *obj, const std::shared_ptr<DRTrack> &track, bool observe)
{
    const std::unique_ptr<DRBurnSetupPanel> setup = DRBurnSetupPanel::setupPanel(listedBurners());
    if (setup->runSetupPanel() != 1)
        return -10;
    const CorvaneRef corvane = CVAcquireCorvane(obj);
    DRBurnProgressPanel *panel = DRBurnProgressPanel::progressPanel();
    if (corvane)
        panel->setDelegate(std::make_shared<CorvaneDelegate>(corvane));
    const std::shared_ptr<DRBurn> burn = setup->burnObject();
    if (corvane) {
        corvane->setBurnObj(burn);
        if (observe) {
            DRNotificationCenter *center = DRNotificationCenter::currentRunLoopCenter();
            Corvane *observer = corvane.get();
            center->addObserver(
                observer,
                [center, observer, corvane](const DRNotification &n) {
                    corvane->burnNotification(n);
                    // The observation ends with the burn.
                    if (n.burn && isFinalState(n.burn->status().state))
                        center->removeObserver(observer, kDRBurnStatusChangedNotification,
                                               n.burn.get());
                },
                kDRBurnStatusChangedNotification, burn);
        }
    }
    DRBurnProperties properties = burn->properties();
    properties.discAtOnce = true;
    burn->setProperties(properties);
    panel->beginProgressPanelForBurn(burn, track);
    return 0;
}

} // namespace

// ---- Delegate methods and the erase observer ----

void Corvane::burnProgressPanelWillBegin(const DRNotification &)
{
    burning = 1;
    CVLog("burn begin.");
    PostMessage(__atomic_load_n(&g_hWndMsg, __ATOMIC_ACQUIRE), MSG_BURN_PANEL_BEGIN, 0, 0);
}

void Corvane::burnProgressPanelDidFinish(const DRNotification &)
{
    burning = 0;
    CVLog("burn end.");
    PostMessage(__atomic_load_n(&g_hWndMsg, __ATOMIC_ACQUIRE), MSG_BURN_PANEL_END, 0, 0);
}

char Corvane::burnProgressPanelBurnDidFinish(void *, DRBurn *burn)
{
    const DRBurnStatusSnapshot status = burn ? burn->status() : DRBurnStatusSnapshot();
    if (burn && status.state != kDRStatusStateFailed)
        CVLog("Burn finished fine");
    else if (!burn)
        CVLog("The burn failed (no burn)!");
    else if (burn->takeFailureReport()) // not logged already by a CVGetBurnStatus
        CVLog("The burn failed (%s)!", status.error.toUtf8().constData());
    return 1;
}

void Corvane::eraseProgressPanelWillBegin(const DRNotification &)
{
    erasing = 1;
}

void Corvane::eraseProgressPanelDidFinish(const DRNotification &)
{
    erasing = 0;
}

char Corvane::eraseProgressPanelEraseDidFinish(void *, DRErase *)
{
    return 1;
}

void Corvane::eraseNotification(const DRNotification &notification)
{
    if (!notification.erase) {
        CVLog("burnNotification. is not DRErase");
        return;
    }
    const DREraseStatusSnapshot status = notification.erase->status();
    if (isFinalState(status.state))
        DRNotificationCenter::currentRunLoopCenter()->removeObserver(
            this, kDREraseStatusChangedNotification, notification.erase.get());
    CVLog("==========DRStatusStateKey==========: %s", status.state.c_str());
}

extern "C" {

int CVBurnFolder(int, Corvane *obj, const char *volumeName, const char *folderPath)
{
    if (!volumeName || !folderPath)
        return -1;
    // The track is a temporary of this call, and the burn holds it from here on. A pool of the
    // call's own gives it up on return: the thread's pool would keep it and its descriptors, and a
    // thread without one (the GUI thread, where panels run) until the thread ends.
    AutoreleasePool *pool = AutoreleasePool::create();
    DRTrack *made =
        CreateTrackWithFolder(VolumeNameString(volumeName), QFile::decodeName(folderPath));
    const std::shared_ptr<DRTrack> track = made ? made->shared_from_this() : nullptr;
    AutoreleasePool::release(pool);
    if (!track)
        return -2;
    return runPanelBurn(obj, track, true);
}

int CVBurnImageFile(int, Corvane *obj, const char *imagePath)
{
    if (!imagePath)
        return -1;
    // An image file that gives no layout is not refused here: the panel's burn fails at once.
    QString error;
    std::shared_ptr<DRTrack> track =
        DRTrack::trackForImageFile(QFile::decodeName(imagePath), &error);
    if (!track)
        CVLog("CVBurnImageFile: %s", error.toUtf8().constData());
    return runPanelBurn(obj, track, false);
}

int CVEraseDisc(int, Corvane *obj)
{
    const std::unique_ptr<DREraseSetupPanel> setup = DREraseSetupPanel::setupPanel(listedBurners());
    if (setup->runSetupPanel() != 1)
        return -10;
    const CorvaneRef corvane = CVAcquireCorvane(obj);
    const std::shared_ptr<DRErase> erase = setup->eraseObject();
    DREraseProgressPanel *panel = DREraseProgressPanel::progressPanel();
    if (corvane) {
        corvane->setEraseObj(erase);
        panel->setDelegate(std::make_shared<CorvaneDelegate>(corvane));
    }
    panel->beginProgressPanelForErase(erase);
    return 0;
}

int CVEraseDiscEx(int deviceIndex, Corvane *obj, int quick)
{
    const CorvaneRef corvane = CVAcquireCorvane(obj);
    // Every listed entry is a burner record, so nothing found can be something else (-2).
    const DRDeviceRef device = CVCopyDRDevice(deviceIndex);
    if (!device)
        return -1;
    const std::shared_ptr<DRErase> erase = DRErase::create(device);
    if (corvane)
        corvane->setEraseObj(erase);
    if (!erase)
        return -3;
    erase->setEraseType(quick ? DREraseType::Quick : DREraseType::Complete);
    erase->start();
    CVLog("Erase Start.");
    return 0;
}

int CVGetEraseStatus(Corvane *obj, DR_EraseStatus *out)
{
    if (!out)
        return -1;
    const CorvaneRef corvane = CVAcquireCorvane(obj);
    if (!corvane)
        return -2;
    const std::shared_ptr<DRErase> erase = corvane->getEraseObj();
    if (!erase)
        return -3;
    const DREraseStatusSnapshot status = erase->status();
    out->dPercentComplete = status.percentComplete;
    int result = 0;
    if (status.hasProgress) {
        out->dElapsed = status.elapsed;
        out->dEstimated = status.estimated;
        out->dRemaining = status.remaining;
        CVLog("Elasped:%1.4f, Estimated:%1.4f, Remaining:%1.4f", status.elapsed, status.estimated,
              status.remaining);
        result = 1;
    }
    out->eState = EraseStateFromString(status.state);
    return result;
}

int CVIsBurning(Corvane *obj)
{
    const CorvaneRef corvane = CVAcquireCorvane(obj);
    return corvane && corvane->isBurning() ? 1 : 0;
}

int CVIsErasing(Corvane *obj)
{
    const CorvaneRef corvane = CVAcquireCorvane(obj);
    return corvane && corvane->isErasing() ? 1 : 0;
}

} // extern "C"
