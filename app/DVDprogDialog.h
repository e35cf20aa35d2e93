// The progress dialog of a burn job: copies the source into the job folder, checks the burner's
// medium (asking for a disc until a usable one is there or the user gives up), burns the job
// folder on a burn worker, shows the burn's state once a second, offers Retry after a failure and
// the deletion of the job folder at the end. It owns its burn workers.
#ifndef DUPLICATOR_DVDPROGDIALOG_H
#define DUPLICATOR_DVDPROGDIALOG_H

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <stdint.h>

#include <memory>

#include "MessageEvent.h"
#include "PathBuffers.h"
#include "ui_DVDprogDialog.h"

class BurnThread;
class InsertDiscDialog;
class QTimer;

class DVDprogDialog : public QDialog, public Ui_DVDprogDialog
{
    Q_OBJECT

  public:
    // jobPath is the existing job folder in the buffer directory; name becomes the volume name;
    // engine is borrowed. The copy starts at once.
    DVDprogDialog(QWidget *parent, const wchar_t *srcPath, const wchar_t *jobPath,
                  const wchar_t *name, int deviceIndex, void *engine);
    // Hands the last burn worker to the owner that stops and deletes it off this thread (see
    // BurnThread::HandOver), then deletes the timer.
    ~DVDprogDialog() override;

    void InitialDVDprogDialog();
    void InitialCaption();

    // The copy engine's, Corvane's and the insert-disc dialog's messages; returns 1 for every one.
    static int32_t EventHandler(EventRef event, void *userData);

    // Deletes the job folder while cboxBuf is checked.
    void DeleteBuffer();
    // Runs the insert-disc dialog; its answer arrives as a message before this returns.
    void InitialInsertDiscDialog();
    // Starts a burn when the burner holds a blank, overwritable disc; true when one was started.
    // A burner that another program holds starts nothing: the dialog says so and looks again at
    // each tick (m_bBurnerBusy) instead of asking for a disc.
    bool TryStartBurn();
    // TryStartBurn, unless the burner list changed since the burner was chosen; true when a burn
    // was started.
    bool StartChosenBurn();

    // Escape and the window's close button: the same as the cancel button, with its question,
    // so that neither a copy nor a burn goes on for a window that is gone.
    void reject() override;
    // Return (the off-area button box's Ok) closes the dialog only once the burn is done, and
    // then as the Close button does.
    void accept() override;

    // How long a job that is given up waits for its burn to stop before it keeps the job folder
    // (30 seconds unless changed).
    void SetBurnStopWait(int ms) { m_nBurnStopWaitMs = ms; }

  private slots:
    void OnCancel();
    void Update();

  private:
    void OnCopyFinished(int32_t result);
    // A burner came or went: the chosen burner keeps its place in the list (-1 once it is gone),
    // and an open insert-disc dialog shows the list as it is now.
    void OnBurnerListChanged();
    void OnInsertDiscCancelled();
    // failure: why Corvane says the burn failed.
    void OnBurnFailed(const DR_BurnFailure &failure);
    // Whether the current worker's burn has ended well, as Corvane reports it now.
    bool BurnSucceeded() const;
    // Gives up the job: waits for its burn to stop, closes the dialog, then offers to delete
    // the job folder, or says why it was kept.
    void CloseAndOfferDelete();
    // Asks the current burn to stop, the one still being started included.
    void AbortCurrentBurn();
    // Waits, with the event loop running and the dialog saying that the burn is stopping, until
    // the current worker's burn has ended; false when it still runs after m_nBurnStopWaitMs.
    bool WaitForBurnEnd();
    // Opens the insert-disc dialog once the handler that asks for it has returned.
    void AskForDiscAgain();
    // A Yes or No question of the dialog; true for Yes.
    bool Confirmed(const wchar_t *key);
    void CloseDialog();

    void *m_hCopyEngine = nullptr;
    WindowRef m_hWindow = nullptr;
    int32_t m_bFinished = 0;
    int32_t m_bCopying = 1;
    int32_t m_bDeviceListChanged = 0; // the burner list changed since the burner was chosen
    int32_t m_bFailBoxShown = 0;
    int32_t m_bAskForDisc = 0;
    int32_t m_bStopping = 0; // the job was given up; its burn is being waited for
    int32_t m_bClosed = 0;
    int32_t m_bBurnerBusy = 0; // the burner was held by another program at the last look
    int m_nBurnStopWaitMs = 30000;
    int32_t m_nSrcSize = 0;
    int32_t m_nDeviceIndex = -1;
    wchar_t m_szName[kNameBufferChars];
    wchar_t m_szSrcPath[kPathBufferChars];
    wchar_t m_szJobPath[kPathBufferChars];
    QTimer *m_pTimer = nullptr;
    QStringList m_burners;                     // the burner list as last seen, by name
    QPointer<InsertDiscDialog> m_pInsertDisc;  // the insert-disc dialog while it runs
    std::unique_ptr<BurnThread> m_pBurnThread; // the current burn worker, always a BurnThread
};

#endif
