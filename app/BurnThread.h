// The burn worker: one folder burn on a thread of its own. BurnFolderEx stores the burner, the
// volume name and the folder and starts the thread, which initialises Corvane's burner object,
// starts the burn, writes "CVBurnFolderEx ret = %d" to standard output and polls the burn's
// status once a second until it is done or has failed; then it raises m_bFinished and idles
// until it is told to exit (Abort, or deleting the worker). A burn that cannot start (a folder
// without VIDEO_TS/VIDEO_TS.IFO, a folder that cannot be laid out, no burner) is not polled: the
// worker raises m_bFinished at once and StartFailed() tells why the burn has no status.
//
// GetBurnStatus, AbortBurn and Destroy_fake act on whatever burn Corvane's own burner object
// holds, whichever worker started it, so they need no worker.
#ifndef DUPLICATOR_BURNTHREAD_H
#define DUPLICATOR_BURNTHREAD_H

#include "BaseThread.h"

#include "DRShared.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class BurnThread : public BaseThread
{
  public:
    BurnThread();
    // Stops and joins the thread while the fields its body uses still exist.
    ~BurnThread();

    // Starts the burn of folderPath to the burner at deviceIndex as volumeName; param, when not
    // NULL, replaces the options (verify and eject by default). Always 0.
    int BurnFolderEx(int deviceIndex, const char *volumeName, const char *folderPath,
                     const DR_BurnParam *param);
    // CVGetBurnStatus of Corvane's burner object: 1 filled, negative when there is none.
    static int GetBurnStatus(DR_BurnStatus *out);
    // CVAbortBurn of Corvane's burner object: 0 asked, -1 no burn.
    static int AbortBurn();
    // Releases Corvane's burner object (CVUninit_burner); the worker is not touched.
    static void Destroy_fake();
    // Asks the burn to stop, then waits until the worker has raised m_bFinished.
    void StopBurn();

    // Gives worker up to the one owner of given-up workers: the worker is told to exit, and a
    // thread of the owner's deletes it, waiting for its thread there, never on the caller's (the
    // GUI thread). A worker still in its start (a folder being laid out) ends once the start has
    // returned. At exit the owner waits for every worker it was given.
    static void HandOver(std::unique_ptr<BurnThread> worker);
    // The workers given up whose threads have not been joined yet.
    static int HandedOverRunning();

    // Asks this worker's burn to stop, also while it is being started: Corvane holds no burn
    // until CVBurnFolderEx has recorded it, so an abort asked before the start has returned is
    // kept and passed on by the worker as soon as the burn exists, or keeps it from starting.
    void RequestAbort();
    // True once the worker's start has returned without a burn, or no thread could run it:
    // nothing was written.
    bool StartFailed() const;
    // True once nothing of this worker's burn reads its folder any more: the start has returned
    // and the burn either never began or has ended (done or failed). False while the start runs.
    bool BurnEnded() const;

    // A job folder is burnt only while it holds a video DVD: without VIDEO_TS/VIDEO_TS.IFO the
    // disc would be written without the film, and the burn would still read as a success.
    static bool HoldsVideoTs(const std::string &folder);

    int svc() override;

    // 1 once the burn has ended or the polling was told to exit; read by the owner's thread.
    std::atomic<int32_t> m_bFinished;
    int32_t m_nDeviceIndex;
    std::string m_strVolumeName;
    std::string m_strFolderPath;
    DR_BurnParam m_stBurnParam;

  protected:
    // Sleeps up to ms milliseconds, less when the thread is told to exit. Called between two looks
    // at the burn; virtual so that a test can count the worker's rounds (a class that overrides it
    // stops the thread in its own destructor).
    virtual void Idle(unsigned ms);

  private:
    // Starts the burn; CVBurnFolderEx's result, or kNotStarted when it was not called.
    int StartBurn();
    void PollBurnStatus(DR_BurnStatus *status);

    static constexpr int kNotStarted = -100;
    // The pause between two looks at the burn's status, and at the exit event once it has ended.
    static constexpr unsigned kStatusPollMs = 1000;
    std::atomic<int32_t> m_bAbortAsked{0};
    std::atomic<int32_t> m_bStartEnded{0}; // set once m_nStartResult holds the start's result
    std::atomic<int32_t> m_nStartResult{kNotStarted};
};

#endif
