#include "BurnThread.h"

#include "Corvane.h"

#include <cstdio>
#include <unistd.h>

BurnThread::BurnThread() : m_bFinished(0), m_nDeviceIndex(0), m_stBurnParam{0, 1, 1} {}

BurnThread::~BurnThread()
{
    Abort();
    Wait(0xFFFFFFFFu);
}

int BurnThread::BurnFolderEx(int deviceIndex, const char *volumeName, const char *folderPath,
                             const DR_BurnParam *param)
{
    m_nDeviceIndex = deviceIndex;
    m_strVolumeName = volumeName ? volumeName : "";
    m_strFolderPath = folderPath ? folderPath : "";
    if (param)
        m_stBurnParam = *param;
    Start();
    return 0;
}

int BurnThread::GetBurnStatus(DR_BurnStatus *out)
{
    return CVGetBurnStatus(nullptr, out);
}

int BurnThread::AbortBurn()
{
    return CVAbortBurn(nullptr);
}

void BurnThread::Destroy_fake()
{
    CVUninit_burner();
}

void BurnThread::StopBurn()
{
    CVAbortBurn(nullptr);
    while (!m_bFinished.load())
        sleep(1);
}

bool BurnThread::ExitAsked()
{
    while (m_nState.load() == THREAD_STATE_PAUSED)
        usleep(10000);
    return !m_hExitEvent || m_hExitEvent->Wait(0) == 0;
}

void BurnThread::Idle(unsigned ms)
{
    // The exit event is looked at all along, so a worker told to exit ends at once.
    if (m_hExitEvent)
        m_hExitEvent->Wait(ms);
}

void BurnThread::PollBurnStatus(DR_BurnStatus *status)
{
    while (!ExitAsked()) {
        CVGetBurnStatus(nullptr, status); // a failing call leaves the record as it was
        if (status->eState == BURN_STATE_DONE || status->eState == BURN_STATE_FAILED)
            return;
        Idle(1000);
    }
}

int BurnThread::svc()
{
    CVInit_burner();
    const int r = CVBurnFolderEx(m_nDeviceIndex, nullptr, m_strVolumeName.c_str(),
                                 m_strFolderPath.c_str(), &m_stBurnParam);
    printf("CVBurnFolderEx ret = %d", r);
    fflush(stdout);

    m_bFinished = 0;
    DR_BurnStatus status = {};
    bool polled = false;
    while (!ExitAsked()) {
        if (!polled) {
            polled = true;
            PollBurnStatus(&status);
            m_bFinished = 1;
        }
        Idle(1000);
    }
    return 0;
}
