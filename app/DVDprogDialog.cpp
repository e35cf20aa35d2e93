#include "DVDprogDialog.h"

#include <QEventLoop>
#include <QTimer>

#include <cstring>
#include <iterator>

#include "BurnThread.h"
#include "BurnerList.h"
#include "Corvane.h"
#include "DRMediumFacts.h"
#include "FileSysFunctions.h"
#include "InsertDiscDialog.h"
#include "Log.h"
#include "Melquist.h"
#include "ProgressCommon.h"
#include "QImageButton.h"
#include "TextHelpers.h"
#include "UserPrompt.h"

namespace
{

// While a given-up burn winds down, the dialog looks whether it has ended this often.
constexpr int kBurnEndPollMs = 50;

// A burn that the worker did not start: the job folder holds no VIDEO_TS/VIDEO_TS.IFO.
constexpr int32_t kNoVideoTs = -1;

// The line under the failure box's text that says why the burn failed, in the interface language,
// with what Corvane knows of it (the numbers, a file's name, the drive's own words); and, where a
// new try of the same job folder cannot help, a line that says so. "" when Corvane knows nothing.
QString BurnFailureCause(const DR_BurnFailure &failure)
{
    static const struct {
        int kind;
        const wchar_t *key;
        bool retryHelps;
    } kCauses[] = {
        {BURN_FAILURE_DRIVE, L"INF_BurnWhy_Drive", true},
        {BURN_FAILURE_NAME_TOO_LONG, L"INF_BurnWhy_NameTooLong", false},
        {BURN_FAILURE_NAME_TAKEN, L"INF_BurnWhy_NameTaken", false},
        {BURN_FAILURE_UNREADABLE, L"INF_BurnWhy_Unreadable", false},
        {BURN_FAILURE_TOO_DEEP, L"INF_BurnWhy_TooDeep", false},
        {BURN_FAILURE_IMAGE_ENDED, L"INF_BurnWhy_ImageEnded", true},
        {BURN_FAILURE_LAYOUT, L"INF_BurnWhy_Layout", false},
        {BURN_FAILURE_NO_DISC, L"INF_BurnWhy_NoDisc", true},
        {BURN_FAILURE_BURNER_GONE, L"INF_BurnWhy_Gone", true},
        {BURN_FAILURE_ABORTED, L"INF_BurnWhy_Aborted", true},
        {BURN_FAILURE_OTHER, L"INF_BurnWhy_Other", true},
        {kNoVideoTs, L"INF_BurnWhy_NoVideoTs", false},
    };
    if (failure.eKind == BURN_FAILURE_DISC_TOO_SMALL)
        return LangFormat(L"INF_BurnWhy_TooSmall", {failure.nNeededMiB, failure.nRoomMiB});
    for (const auto &cause : kCauses) {
        if (cause.kind != failure.eKind)
            continue;
        char detail[sizeof failure.szDetail];
        std::memcpy(detail, failure.szDetail, sizeof detail);
        detail[sizeof detail - 1] = '\0';
        QString line = LangText(cause.key);
        if (detail[0] != '\0')
            line += QLatin1Char(' ') + QString::fromUtf8(detail);
        if (!cause.retryHelps)
            line += QLatin1Char('\n') + LangText(L"INF_BurnNoRetry");
        return line;
    }
    return QString();
}

} // namespace

DVDprogDialog::DVDprogDialog(QWidget *parent, const wchar_t *srcPath, const wchar_t *jobPath,
                             const wchar_t *name, int deviceIndex, void *engine)
    : QDialog(parent)
{
    setupUi(this);
    m_hCopyEngine = engine;
    m_nDeviceIndex = deviceIndex;
    CopyWide(m_szName, name);
    CopyWide(m_szSrcPath, srcPath);
    CopyWide(m_szJobPath, jobPath);

    char src[kFolderSizeBufferChars]; // room behind the path for GetFolderFilesSize's "/VIDEO_TS"
    WideToLibraryBytes(m_szSrcPath, src);
    m_nSrcSize = GetFolderFilesSize(src);
    m_burners = BurnerNames();

    InitialDVDprogDialog();

    connect(pbtnCancel, &QPushButton::clicked, this, &DVDprogDialog::OnCancel);
    connect(m_pTimer, &QTimer::timeout, this, &DVDprogDialog::Update);
}

DVDprogDialog::~DVDprogDialog()
{
    // A worker whose start outlasted the stop wait may still run: it is ended off this thread.
    BurnThread::HandOver(std::move(m_pBurnThread));
    delete m_pTimer;
    m_pTimer = nullptr;
}

void DVDprogDialog::InitialCaption()
{
    setWindowTitle(LangText(L"Title_FolderProgress"));
    labStatus->setText(LangText(L"LBL_CopyDVD_Caption"));
    cboxBuf->setText(LangText(L"LBL_DeleteBuf_Caption"));
    pbtnCancel->setText(LangText(L"BTN_Cancel_Caption"));
}

void DVDprogDialog::InitialDVDprogDialog()
{
    InitialCaption();
    cboxBuf->hide();

    // The window's message target exists without the window being shown.
    m_hWindow = MEGetWindowTarget(this);
    MQSetMsgHWnd(m_hCopyEngine, m_hWindow);
    CVSetMsgHwnd(m_hWindow);
    const EventTypeSpec types[] = {
        {MSG_INSERT_DISC_OK, kDREventKind},      {MSG_INSERT_DISC_CANCEL, kDREventKind},
        {MSG_COPY_PROGRESS, kDREventKind},       {MSG_COPY_FINISHED, kDREventKind},
        {MSG_DEVICE_LIST_CHANGED, kDREventKind}, {MSG_DEVICE_STATUS_CHANGED, kDREventKind}};
    MEInstallEventHandler(m_hWindow, &DVDprogDialog::EventHandler, std::size(types), types, this,
                          nullptr);

    StartCopy(m_hCopyEngine, m_szJobPath, m_szSrcPath);

    m_pTimer = new QTimer(this);
    m_pTimer->start(kProgressTickMs);

    wchar_t appPath[kPathBufferChars] = {};
    GetAppPath(appPath, kPathChars);
    SetButtonImageSet(appPath, pbtnCancel, L"/images/button");
}

int32_t DVDprogDialog::EventHandler(EventRef event, void *userData)
{
    auto *dlg = static_cast<DVDprogDialog *>(userData);
    switch (MEGetEventClass(event)) {
    case MSG_DEVICE_LIST_CHANGED:
        dlg->OnBurnerListChanged();
        break;
    case MSG_COPY_PROGRESS:
        dlg->pbarProgress->setValue(MEGetMessageParam(event, kDRParamWPAM));
        break;
    case MSG_COPY_FINISHED:
        dlg->OnCopyFinished(MEGetMessageParam(event, kDRParamWPAM));
        break;
    case MSG_INSERT_DISC_OK:
        dlg->m_nDeviceIndex = MEGetMessageParam(event, kDRParamIndx);
        if (!dlg->StartChosenBurn() && !dlg->m_bBurnerBusy)
            dlg->AskForDiscAgain();
        break;
    case MSG_INSERT_DISC_CANCEL:
        dlg->OnInsertDiscCancelled();
        break;
    default: // MSG_DEVICE_STATUS_CHANGED: the medium is checked when a burn is about to start
        break;
    }
    return 1;
}

void DVDprogDialog::OnCopyFinished(int32_t result)
{
    if (result == COPY_FINISHED_IGNORED)
        return;
    if (result != 1) {
        ShowNotice(this, TextWithLines(L"INF_CopyToBuffer_Fail", {CopyFailureReason(m_hCopyEngine),
                                                                  CopyRemovalLine(m_hCopyEngine)}));
        CloseDialog();
        return;
    }
    m_bCopying = 0;
    pbarProgress->setValue(100);
    if (!StartChosenBurn() && !m_bBurnerBusy)
        m_bAskForDisc = 1;
}

void DVDprogDialog::OnBurnerListChanged()
{
    m_bDeviceListChanged = 1;
    const QStringList now = BurnerNames();
    m_nDeviceIndex = FollowBurner(m_burners, m_nDeviceIndex, now);
    m_burners = now;
    if (m_pInsertDisc) {
        m_pInsertDisc->FollowBurnerList();
        // Its answer names a burner of the list as it is now.
        m_bDeviceListChanged = 0;
    }
}

bool DVDprogDialog::StartChosenBurn()
{
    // After a change of the burner list the index may name another burner: ask instead.
    return !m_bDeviceListChanged && TryStartBurn();
}

bool DVDprogDialog::BurnSucceeded() const
{
    DR_BurnStatus status;
    std::memset(&status, 0, sizeof status);
    return m_pBurnThread && BurnThread::GetBurnStatus(&status) >= 0 &&
           status.eState == BURN_STATE_DONE;
}

bool DVDprogDialog::Confirmed(const wchar_t *key)
{
    return AskQuestion(this, LangText(key), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void DVDprogDialog::OnInsertDiscCancelled()
{
    if (Confirmed(L"INF_CancelBurn2_Caption"))
        CloseAndOfferDelete();
    else
        AskForDiscAgain();
}

void DVDprogDialog::AskForDiscAgain()
{
    // The insert-disc dialog answers while it is still closing: opened from its answer, the next
    // one would run inside it, one level deeper with each answer. Queued, it opens once the
    // answering one has returned and is gone.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_bClosed)
                InitialInsertDiscDialog();
        },
        Qt::QueuedConnection);
}

bool DVDprogDialog::TryStartBurn()
{
    DR_DeviceStatus status;
    std::memset(&status, 0, sizeof status);
    CVGetDeviceStatus(m_nDeviceIndex, &status);
    m_bBurnerBusy = status.bBusy != 0;
    if (m_bBurnerBusy) {
        labStatus->setText(LangText(L"LBL_BurnerInUse_Caption"));
        return false;
    }
    if (status.bNoDisc || !status.stMediaInfo.bBlank || !status.stMediaInfo.bOverwritable)
        return false;
    // A disc that cannot hold the job is no usable disc either: a burn would fail on it, and a
    // burner that learns the room only while it writes would waste the disc.
    int64_t room = 0;
    if (CVGetMediumRoom(m_nDeviceIndex, &room) == 1 && room < DRJobSectors(m_nSrcSize))
        return false;

    char job[kPathBufferChars];
    char name[kPathBufferChars];
    WideToLibraryBytes(m_szJobPath, job);
    WideToLibraryBytes(m_szName, name);

    m_pBurnThread.reset();
    // Corvane keeps the last burn (of this job or of an earlier one) until its burner object is
    // released. Until the new burn is recorded its state would be read as the new burn's: an
    // earlier "done" would let the job folder be deleted while it is being burnt, an earlier
    // failure would bring back a box already answered.
    BurnThread::Destroy_fake();
    m_bFailBoxShown = 0;
    m_pBurnThread = std::make_unique<BurnThread>();
    m_pBurnThread->BurnFolderEx(m_nDeviceIndex, name, job, nullptr);
    return true;
}

void DVDprogDialog::Update()
{
    if (m_bBurnerBusy) {
        // Looked at again each tick until the other program lets the burner go; after a change of
        // the burner list the index may name another burner, so the user is asked instead.
        if (m_bDeviceListChanged || (!TryStartBurn() && !m_bBurnerBusy)) {
            m_bBurnerBusy = 0;
            m_bAskForDisc = 1;
        }
        return;
    }
    if (m_bAskForDisc) {
        m_bAskForDisc = 0;
        InitialInsertDiscDialog();
        // The answer may have started a burn or given the job up: a status read before the
        // dialog would be another burn's. The next tick reads afresh.
        return;
    }
    if (!m_pBurnThread)
        return;
    // The worker raises its flag only once the burn's end state is set. Read before the status,
    // a burn that ends in between still shows its end before its burner object is released.
    const bool finished = m_pBurnThread->m_bFinished != 0;
    DR_BurnStatus status;
    std::memset(&status, 0, sizeof status);
    // A burn that could not start at all has no status; it ends the job as a failed burn does.
    if (m_pBurnThread->StartFailed())
        status.eState = BURN_STATE_FAILED;
    else if (BurnThread::GetBurnStatus(&status) < 0)
        return;

    if (status.eState != BURN_STATE_NONE) {
        setWindowTitle(LangText(L"Title_DVDProgress"));
        labStatus->setText(LangText(L"LBL_Corvane_Caption"));
        update();
    }
    if (status.eState == BURN_STATE_PREPARING)
        pbarProgress->setValue(0);
    // The bar rests at 89 at most until the burn is done: the last tenth is closing the disc.
    if (status.eState == BURN_STATE_WRITING && status.dPercentComplete >= 0.0 &&
        status.dPercentComplete < 0.9)
        pbarProgress->setValue(static_cast<int>(status.dPercentComplete * 100.0));
    if (status.eState == BURN_STATE_CLOSING || status.eState == BURN_STATE_VERIFYING) {
        labStatus->setText(LangText(L"LBL_Vertify_Caption"));
        update();
    }
    // Why it failed, read while Corvane's burner object still holds the failure.
    DR_BurnFailure failure;
    std::memset(&failure, 0, sizeof failure);
    if (status.eState == BURN_STATE_FAILED && !m_bFailBoxShown &&
        CVGetBurnFailure(nullptr, &failure) != 1 && m_pBurnThread->StartFailed()) {
        char job[kPathBufferChars];
        WideToLibraryBytes(m_szJobPath, job);
        if (!BurnThread::HoldsVideoTs(job))
            failure.eKind = kNoVideoTs;
    }
    if (finished)
        BurnThread::Destroy_fake();
    if (status.eState == BURN_STATE_DONE) {
        pbarProgress->setValue(100);
        setWindowTitle(LangText(L"LBL_Copy_Finish"));
        labStatus->setText(LangText(L"LBL_Copy_Finish"));
        pbtnCancel->setText(LangText(L"BTN_Close_Caption"));
        cboxBuf->show();
        update();
        m_bFinished = 1;
    }
    if (status.eState == BURN_STATE_FAILED && !m_bFailBoxShown) {
        m_bFailBoxShown = 1;
        OnBurnFailed(failure);
    }
}

void DVDprogDialog::OnBurnFailed(const DR_BurnFailure &failure)
{
    // m_bFailBoxShown stays set until the next burn starts, so the failure just answered is not
    // shown again by the ticks that run while the insert-disc dialog is open.
    const QString text = TextWithLines(L"INF_Burn_Fail", {BurnFailureCause(failure)});
    if (AskQuestion(this, text, QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry) {
        if (!StartChosenBurn() && !m_bBurnerBusy)
            InitialInsertDiscDialog();
        return;
    }
    if (Confirmed(L"INF_CancelBurn2_Caption"))
        CloseAndOfferDelete();
    else
        InitialInsertDiscDialog();
}

void DVDprogDialog::OnCancel()
{
    if (m_bStopping)
        return; // given up already: the dialog closes once the burn has stopped
    if (m_bCopying) {
        MQPauseCopyTo(m_hCopyEngine);
        if (Confirmed(L"INF_CancelCopy_Caption")) {
            MQCancelCopyTo(m_hCopyEngine);
            // The copy may have ended while the question was open and started a burn.
            if (!m_bCopying)
                AbortCurrentBurn();
            CloseDialog();
        } else {
            MQResumeCopyTo(m_hCopyEngine);
        }
        return;
    }
    if (m_bFinished) {
        DeleteBuffer();
        CloseDialog();
        return;
    }
    if (!Confirmed(L"INF_CancelBurn1_Caption"))
        return;
    // The burn may have ended while the question was open: a finished burn is not cancelled,
    // the dialog shows it done.
    if (m_bFinished)
        return;
    if (BurnSucceeded()) {
        Update();
        return;
    }
    AbortCurrentBurn();
    CloseAndOfferDelete();
}

void DVDprogDialog::AbortCurrentBurn()
{
    if (m_pBurnThread)
        m_pBurnThread->RequestAbort();
    else
        BurnThread::AbortBurn();
}

void DVDprogDialog::DeleteBuffer()
{
    if (cboxBuf->checkState() != Qt::Checked)
        return;
    char job[kPathBufferChars];
    WideToLibraryBytes(m_szJobPath, job);
    RemoveJobFolder(job);
}

void DVDprogDialog::InitialInsertDiscDialog()
{
    // The dialog lists the burners as they are now: the burner chosen in it is named by an index
    // into this list.
    m_bDeviceListChanged = 0;
    InsertDiscDialog dialog(this, m_hWindow, m_nDeviceIndex, m_nSrcSize);
    const QPointer<InsertDiscDialog> outer = m_pInsertDisc;
    m_pInsertDisc = &dialog;
    dialog.exec();
    m_pInsertDisc = outer;
}

void DVDprogDialog::CloseAndOfferDelete()
{
    // The job is over: no tick may show the end of the burn that is being stopped.
    m_pTimer->stop();
    // A burn that was asked to stop reads the job folder until it has wound down, and one still
    // being started has not begun to. The folder is offered for deletion only once nothing reads
    // it, and kept, with the reason, when the burn does not end.
    const bool ended = WaitForBurnEnd();
    CloseDialog();
    if (!ended) {
        ShowNotice(this, LangText(L"INF_BufferKept_Caption"));
        return;
    }
    if (Confirmed(L"INF_DeleteBuf_Caption"))
        DeleteBuffer();
}

bool DVDprogDialog::WaitForBurnEnd()
{
    if (!m_pBurnThread || m_pBurnThread->BurnEnded())
        return true;
    m_bStopping = 1;
    labStatus->setText(LangText(L"LBL_StopBurn_Caption"));
    pbtnCancel->setEnabled(false);
    update();

    // The event loop runs meanwhile, so the window stays painted and the burner's messages come.
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (m_pBurnThread->BurnEnded())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(kBurnEndPollMs);
    deadline.start(m_nBurnStopWaitMs);
    loop.exec();
    return m_pBurnThread->BurnEnded();
}

void DVDprogDialog::reject()
{
    OnCancel();
}

void DVDprogDialog::accept()
{
    // Return presses the off-area button box's Ok: a running job ends only through cancelling,
    // a finished one as Close ends it, deleting the job folder while the box is ticked.
    if (m_bFinished)
        OnCancel();
}

void DVDprogDialog::CloseDialog()
{
    // The tick has nothing left to do for a closed job; it must not open boxes behind it.
    m_pTimer->stop();
    m_bClosed = 1;
    QDialog::reject();
}
