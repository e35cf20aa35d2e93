// The thread of one burn or erase (a job), and the one owner of all of them.
//
// start() marks the job's burner busy and runs the job's work on a thread of its own; on that
// thread the burner is then marked free again and the work's result handed to the job's done.
// Every such thread is joined: when its job lets its DRJobThread go (the destructor waits for done
// to have returned), or, when that happens on the job's own thread (its last reference dropped
// there), by the owner at the next start() or at exit. At exit the owner asks every job whose work
// still runs to stop (its abort), joins every thread, and only then do the burners' busy marks go.
#ifndef DUPLICATOR_DRJOBTHREAD_H
#define DUPLICATOR_DRJOBTHREAD_H

#include "DRDevice.h"

#include <QString>

#include <functional>

class DRJobThread
{
  public:
    using Work = std::function<bool(QString *error)>;
    using Done = std::function<void(bool ok, const QString &error)>;
    using Abort = std::function<void()>;

    DRJobThread() = default;
    ~DRJobThread();
    DRJobThread(const DRJobThread &) = delete;
    DRJobThread &operator=(const DRJobThread &) = delete;

    // Marks device busy and starts the thread: work, then done with its result once device is
    // marked free again; then work and done are let go, with all that they hold. abort is called
    // on another thread while work runs, when the process ends: work should then end soon.
    // False when no thread can be made or the process is ending: device is left as it was and
    // done is called at once, on this thread, with the reason "no thread for the " + job. Once
    // only: a second call does nothing and answers false.
    bool start(const char *job, const DRDeviceRef &device, Work work, Done done, Abort abort);

  private:
    unsigned long long m_id = 0; // the owner's name for the thread; 0 before start()
};

#endif
