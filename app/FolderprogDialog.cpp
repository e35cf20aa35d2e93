/*
 * Runs a copy into a folder while showing its progress. The dialog becomes the copy engine's
 * message target and installs EventHandler before StartCopy, so no progress or finish message
 * arrives unhandled. EventHandler moves the bar and, on success, sets m_bFinished. A timer polls
 * that flag in Update to switch the captions and then removes itself. Cancel, Escape and the close
 * button all go through OnCancel, which pauses the engine while the user is asked.
 */
#include "FolderprogDialog.h"

#include <QTimer>

#include <cstdio>
#include <iterator>

#include "ExternalProgram.h"
#include "Log.h"
#include "Melquist.h"
#include "ProgressCommon.h"
#include "QImageButton.h"
#include "TextHelpers.h"
#include "UserPrompt.h"

FolderprogDialog::FolderprogDialog(QWidget *parent, const wchar_t *source,
                                   const wchar_t *destination, void *engine)
    : QDialog(parent)
{
    setupUi(this);
    m_hCopyEngine = engine;
    CopyWide(m_szSrcPath, source);
    CopyWide(m_szDstPath, destination);
    // InitialFolderprogDialog creates m_pTimer, so the timeout connection below has to follow it.
    InitialFolderprogDialog();

    connect(pbtnCancel, &QPushButton::clicked, this, &FolderprogDialog::OnCancel);
    connect(pbtnOpen, &QPushButton::clicked, this, &FolderprogDialog::OnOpen);
    connect(m_pTimer, &QTimer::timeout, this, &FolderprogDialog::Update);
}

FolderprogDialog::~FolderprogDialog() = default;

void FolderprogDialog::InitialCaption()
{
    setWindowTitle(LangText(L"Title_FolderProgress"));
    labStatus->setText(LangText(L"LBL_CopyDVD_Caption"));
    pbtnOpen->setText(LangText(L"BTN_Open_Caption"));
    pbtnCancel->setText(LangText(L"BTN_Cancel_Caption"));
}

void FolderprogDialog::InitialFolderprogDialog()
{
    InitialCaption();
    pbtnOpen->hide();

    // The window's message target exists without the window being shown.
    WindowRef window = MEGetWindowTarget(this);
    MQSetMsgHWnd(m_hCopyEngine, window);
    const EventTypeSpec types[] = {{MSG_COPY_PROGRESS, kDREventKind},
                                   {MSG_COPY_FINISHED, kDREventKind}};
    MEInstallEventHandler(window, &FolderprogDialog::EventHandler, std::size(types), types, this,
                          nullptr);

    StartCopy(m_hCopyEngine, m_szDstPath, m_szSrcPath);

    m_pTimer = new QTimer(this);
    m_pTimer->start(kProgressTickMs);

    wchar_t appPath[kPathBufferChars] = {};
    GetAppPath(appPath, kPathChars);
    for (QImageButton *button : {pbtnOpen, pbtnCancel})
        SetButtonImageSet(appPath, button, L"/images/button");
}

int32_t FolderprogDialog::EventHandler(EventRef event, void *userData)
{
    auto *dlg = static_cast<FolderprogDialog *>(userData);
    const int32_t value = MEGetMessageParam(event, kDRParamWPAM);
    switch (MEGetEventClass(event)) {
    case MSG_COPY_PROGRESS:
        // The progress value is also written to standard output, flushed each time so that
        // whatever reads it sees every value at once.
        std::printf("%d\n", value);
        std::fflush(stdout);
        dlg->pbarProgress->setValue(value);
        break;
    case MSG_COPY_FINISHED:
        // Finish messages carrying COPY_FINISHED_IGNORED leave the dialog as it is.
        if (value == COPY_FINISHED_IGNORED)
            break;
        // Only 1 counts as success; any other value shows the engine's failure reason and its
        // removal line, then closes the dialog.
        if (value == 1) {
            dlg->pbarProgress->setValue(100);
            dlg->pbtnOpen->show();
            dlg->pbtnCancel->setText(LangText(L"BTN_Close_Caption"));
            dlg->update();
            dlg->m_bFinished = 1;
        } else {
            const QString text =
                TextWithLines(L"INF_CopyToDst_Fail", {CopyFailureReason(dlg->m_hCopyEngine),
                                                      CopyRemovalLine(dlg->m_hCopyEngine)});
            ShowNotice(dlg, text);
            dlg->CloseDialog();
        }
        break;
    default:
        break;
    }
    return 1;
}

void FolderprogDialog::Update()
{
    // Until the copy has succeeded each tick does nothing.
    if (!m_bFinished)
        return;
    setWindowTitle(LangText(L"LBL_Copy_Finish"));
    labStatus->setText(LangText(L"LBL_Copy_Finish"));
    m_pTimer->stop();
    // deleteLater rather than delete, because Update runs from this timer's own timeout signal.
    m_pTimer->deleteLater();
    m_pTimer = nullptr;
}

void FolderprogDialog::OnCancel()
{
    // After success the Cancel button reads Close and simply closes, with no question.
    if (m_bFinished) {
        CloseDialog();
        return;
    }
    // Paused first so the copy cannot advance or finish while the question is open; a No resumes
    // it.
    MQPauseCopyTo(m_hCopyEngine);
    if (AskQuestion(this, LangText(L"INF_CancelCopy_Caption"),
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        MQCancelCopyTo(m_hCopyEngine);
        // The engine has removed what the copy wrote, unless the copy had ended first.
        MQ_Failure why{};
        // The notice appears only when the engine reports cancellation as the failure reason; a
        // copy that ended first closes without it.
        if (MQGetFailure(m_hCopyEngine, &why) != 0 && why.nReason == MQ_WHY_CANCELLED)
            ShowNotice(this, TextWithLines(L"INF_CopyCancelled_Caption",
                                           {CopyRemovalLine(m_hCopyEngine)}));
        CloseDialog();
    } else {
        MQResumeCopyTo(m_hCopyEngine);
    }
}

void FolderprogDialog::OnOpen()
{
    RunOpenCommand(WideToQString(m_szDstPath));
}

void FolderprogDialog::reject()
{
    OnCancel();
}

void FolderprogDialog::accept()
{
    // Return presses the off-area button box's Ok: a running copy ends only through cancelling.
    if (m_bFinished)
        QDialog::accept();
}

void FolderprogDialog::CloseDialog()
{
    // Calls the base reject directly, because this class's reject() runs OnCancel and would ask
    // the question again.
    QDialog::reject();
}
