// How genisoimage lays a folder out as Joliet + UDF 1.02, links followed, and how it is run. A
// folder that holds a DVD-Video folder (VIDEO_TS in any case) gives a disc of its VIDEO_TS and
// AUDIO_TS alone, grafted in under those names, the DVD-Video files named in capitals and put in
// their standard order by a sort list, with hidden files of zeros for the gaps their IFOs ask for
// (DvdVideoLayout.h); any other folder goes on the disc whole. A hidden tail of zeros makes the
// image a whole number of 16-sector blocks, so that it still ends with its last UDF anchor. The
// size is asked of genisoimage (-print-size) with the same arguments that later make the image.
// The layout owns its padding files and its sort list until it is destroyed; the image is read
// from the standard output of start(), a local socket.
#ifndef DUPLICATOR_GENISOIMAGELAYOUT_H
#define DUPLICATOR_GENISOIMAGELAYOUT_H

#include "DRMediumFacts.h"
#include "DvdVideoLayout.h"
#include "FileSnapshot.h"
#include "IsoFolderWatch.h"
#include "VolumeName.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class GenisoimageLayout
{
  public:
    static constexpr qint64 kSectorBytes = kDRSectorBytes;
    // The image is made a whole number of these: the unit that disc-at-once DVD writing wants.
    static constexpr qint64 kBlockBytes = 16 * kSectorBytes;
    // With a sort list, genisoimage reads it from this descriptor.
    static constexpr int kSortListFd = 3;

    GenisoimageLayout() = default;
    ~GenisoimageLayout();
    GenisoimageLayout(const GenisoimageLayout &) = delete;
    GenisoimageLayout &operator=(const GenisoimageLayout &) = delete;

    // Lays out folder (an absolute path), its volume named as names gives it, and adds what goes
    // on the disc to *snapshot before the measure. False with *error when a DVD-Video file in it
    // cannot be read or genisoimage cannot lay it out.
    bool layOut(const QString &folder, const VolumeNames &names, FileSnapshot *snapshot,
                QString *error);

    const QString &folder() const { return m_folder; }
    const VolumeNames &volumeNames() const { return m_volumeNames; }
    // The measured size of the image.
    qint64 imageBytes() const { return m_imageBytes; }
    // True when the folder holds a DVD-Video, whose files the image must hold where laid out.
    bool hasDvdVideo() const { return !m_dvdFiles.empty(); }

    // Starts genisoimage writing the image to *outFd (our end of a local socket with buffers of up
    // to 1 MiB, so that a short stall of either side does not reach the other), its standard
    // error into errFd. Its pid, or -1 with *error when it cannot be started.
    pid_t start(int errFd, int *outFd, QString *error) const;
    // Why the image, as watch saw it pass, does not hold the DVD-Video files where the layout put
    // them; "" when it does (or the folder holds no DVD-Video).
    QString misplacedDvdFile(const IsoFolderWatch *watch) const;

    // For a run of genisoimage: a file in memory for its standard error (-1 on failure), the last
    // lines it wrote there, and its reaping (true when it exited with status 0).
    static int makeErrorFile();
    static QString errorText(int fd);
    static bool reap(pid_t pid);
    // Ending a run of genisoimage without waiting on it for ever. waitForEnd: waits up to
    // timeout (kNoTimeLimit: as long as it takes) while cut() is false for pid to end and reaps
    // it; true with its wait status in *status when it has. stop: sends SIGTERM, then SIGKILL
    // when pid has not ended after grace, and reaps it whatever it does (stopped, or waiting on a
    // slow source); its wait status, -1 when it still had not ended a while after SIGKILL (it is
    // then reaped later, off this thread). exitText: what a wait status says ("exited with status
    // 3", "was killed by signal 9 (Killed)").
    static constexpr std::chrono::milliseconds kNoTimeLimit = std::chrono::milliseconds::max();
    static bool waitForEnd(pid_t pid, std::chrono::milliseconds timeout, int *status,
                           const std::function<bool()> &cut = {});
    static int stop(pid_t pid, std::chrono::milliseconds grace);
    static QString exitText(int status);

  private:
    // Reaps the children that stop killed but could not reap, as far as they have ended.
    static void reapEnded();
    static std::mutex s_unreapedLock;
    static std::vector<pid_t> s_unreaped;

    // The genisoimage arguments for the folder's image (after the program name); the folder is the
    // working directory and every path in it starts with "." or is a graft point that starts with
    // its name on the disc, so no name in it is ever read as an option. The padding files are
    // grafted in from outside the folder and hidden from every directory tree.
    std::vector<std::string> genisoimageArguments(bool printSize) const;
    // What of the folder goes on the disc, and its snapshot: of a DVD-Video folder, the graft
    // points of VIDEO_TS's entries (the DVD-Video files in capitals) and of AUDIO_TS. False with
    // *error when a DVD-Video file cannot be read.
    bool planGrafts(FileSnapshot *snapshot, QString *error);
    // Asks genisoimage for the size of the image as the arguments give it, in sectors.
    bool measure(qint64 *sectors, QString *error) const;
    bool writeSortList(QString *error);

    QString m_folder;
    VolumeNames m_volumeNames;
    int m_sortListFd = -1; // the sort list, a small file in memory
    // The DVD-Video folder as it is spelt in m_folder, "" when the folder goes on the disc whole.
    QString m_videoTs;
    // Its graft points: the path on the disc and the path in m_folder, before escaping.
    std::vector<std::pair<QByteArray, QByteArray>> m_grafts;
    // The DVD-Video files of VIDEO_TS in their standard order, with the gaps their IFOs ask for.
    std::vector<DvdVideoFile> m_dvdFiles;
    // Sparse files of zeros, outside the folder: one for each gap (the paths are parallel to
    // m_dvdFiles, empty where there is no gap) and the tail that makes the image end on a whole
    // 16-sector block, so that the UDF anchor genisoimage writes in its last sector stays last.
    std::unique_ptr<QTemporaryDir> m_padDir;
    std::vector<QByteArray> m_gapFiles;
    QByteArray m_tailFile;
    qint64 m_imageBytes = 0;
};

#endif
