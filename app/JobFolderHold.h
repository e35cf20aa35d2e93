// A job's hold on the folder it copies into (a burn job's job folder in the buffer directory, a
// folder job's destination): an exclusive lock on the folder that lasts while the hold lives, so
// that no other job, in this program or another one, copies into, burns or deletes the same
// folder at the same time. The lock belongs to the open folder:
// it ends when the hold goes and when the program ends in any way, killed included.
#ifndef DUPLICATOR_JOBFOLDERHOLD_H
#define DUPLICATOR_JOBFOLDERHOLD_H

class JobFolderHold
{
  public:
    // Opens the folder at path (never through a symbolic link) and locks it without waiting.
    // Only open and flock are called, nothing that allocates.
    explicit JobFolderHold(const char *path);
    ~JobFolderHold();
    JobFolderHold(const JobFolderHold &) = delete;
    JobFolderHold &operator=(const JobFolderHold &) = delete;

    // True when the folder is a folder of its own and this hold has it locked: false when it
    // cannot be opened, is a link, or another job holds it.
    bool Held() const { return m_fd >= 0; }
    // True when the hold failed because another job holds the folder.
    bool Busy() const { return m_busy; }

    // True when the held folder holds a VIDEO_TS or an AUDIO_TS (of any kind, a link included):
    // what Empty would remove.
    bool HoldsEarlierCopy() const;

    // Removes what an earlier job left in the held folder: its VIDEO_TS and AUDIO_TS, whatever
    // they hold (a link of either name goes as a link; nothing is followed out of the folder).
    // Every other file and folder in it stays. True when neither name is left; false without a
    // hold.
    bool Empty() const;

  private:
    int m_fd;
    bool m_busy = false;
};

#endif
