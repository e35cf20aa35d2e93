// A data track: the bytes of a disc image, streamed and never stored. For a folder, genisoimage
// lays it out as Joliet + UDF 1.02, links followed. A folder that holds a DVD-Video folder
// (VIDEO_TS in any case) gives a disc of its VIDEO_TS and AUDIO_TS alone, under those names, the
// DVD-Video files named in capitals in their standard order, each at the sector its IFO gives
// (DvdVideoLayout.h); any other folder goes on the disc whole. The size is asked of genisoimage
// first (-print-size) and the image is then read from its standard output, which must end exactly
// there, with every DVD-Video file where the layout put it. For an image file, the file is read as
// it stands. A file of the folder, or the image file, that changes between the measure and the end
// of the stream fails it (FileSnapshot.h). The volume name goes into each file system in the form
// that it takes (VolumeName.h).
//
// The track is a whole number of 16-sector blocks (32 KiB), the unit that disc-at-once DVD writing
// wants. A folder's image is made that size by genisoimage itself, so that it still ends with its
// last UDF anchor; an image file (or a folder image that could not be made so) is padded with
// zeros. imageBytes() is the image itself, trackBytes() the padded size.
// While the stream is open, a thread of its own reads the image ahead from genisoimage's output
// (a local socket with buffers of up to 1 MiB, so that a short stall of either side does not
// reach the other) or from the image file, and takes the checksums. The read-ahead is 1 MiB in
// small chunks: what the reader puts in a chunk is still in the processor's cache when the writer
// takes it.
// A stream is read once, from one thread at a time; abort() may come from any thread.
#ifndef DUPLICATOR_DRTRACK_H
#define DUPLICATOR_DRTRACK_H

#include "DvdVideoLayout.h"
#include "FileSnapshot.h"
#include "IsoFolderWatch.h"
#include "VolumeName.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class DRTrack : public std::enable_shared_from_this<DRTrack>
{
  public:
    static constexpr qint64 kSectorBytes = 2048;
    static constexpr qint64 kPaddingBytes = 16 * kSectorBytes;

    // The track of folder, its volume named volumeName (UTF-8); null with a reason in *error when
    // the folder is missing, a DVD-Video file in it cannot be read or genisoimage cannot lay it
    // out.
    static std::shared_ptr<DRTrack> trackForRootFolder(const QString &folder,
                                                       const QByteArray &volumeName,
                                                       QString *error = nullptr);
    // The track of a disc image file; null when it is not a readable regular file.
    static std::shared_ptr<DRTrack> trackForImageFile(const QString &path,
                                                      QString *error = nullptr);

    ~DRTrack();
    DRTrack(const DRTrack &) = delete;
    DRTrack &operator=(const DRTrack &) = delete;

    bool isFolder() const { return !m_folder.isEmpty(); }
    qint64 imageBytes() const { return m_imageBytes; }
    qint64 trackBytes() const;

    // The image is checksummed in blocks of this size (the last one may be shorter).
    static constexpr qint64 kChecksumBlockBytes = 1 << 20;

    // Opens the stream (starts genisoimage for a folder). With checksum set, a checksum of the
    // image bytes is taken as they pass. False with *error when it cannot start.
    bool open(bool checksum, QString *error);
    // Fills exactly size bytes unless the track ends: the image, then zeros. Returns the count
    // delivered (0 at the end) or -1 when the image failed (short, unreadable, aborted).
    qint64 read(char *buffer, qint64 size);
    // Ends the stream: stops genisoimage when it still runs and reaps it. True when every image
    // byte was delivered and the producer ended well: genisoimage wrote exactly the measured image
    // (not a byte more, as when the folder grew after it was measured) and exited with status 0,
    // every DVD-Video file lies in it where the layout put it, and no file of the folder (nor the
    // image file) changed since the measure. Otherwise *error says why.
    bool close(QString *error);
    // Makes a pending or later read fail at once; safe from any thread.
    void abort();

    qint64 bytesDelivered() const { return m_delivered.load(); }
    // The CRC-32 of each block of the image read so far (open with checksum), in order.
    std::vector<quint32> blockChecksums() const;
    // The CRC-32 of size bytes, as blockChecksums() takes it.
    static quint32 blockChecksum(const char *data, qint64 size);

    // With a sort list, genisoimage reads it from this descriptor.
    static constexpr int kSortListFd = 3;

  private:
    DRTrack() = default;
    // The genisoimage arguments for the folder's image (after the program name); the folder is the
    // working directory and every path in it starts with "." or is a graft point that starts with
    // its name on the disc, so no name in it is ever read as an option. The padding files are
    // grafted in from outside the folder and hidden from every directory tree.
    std::vector<std::string> genisoimageArguments(bool printSize) const;
    // What of the folder goes on the disc, and its snapshot: of a DVD-Video folder, the graft
    // points of VIDEO_TS's entries (the DVD-Video files in capitals) and of AUDIO_TS. False with
    // *error when a DVD-Video file cannot be read.
    bool planGrafts(QString *error);
    // Lays the folder out: what goes on the disc, the padding files, the sort list and the
    // measured size. False with *error when genisoimage cannot lay it out.
    bool layOut(QString *error);
    // Why the image does not hold the DVD-Video files where the layout put them; "" when it does.
    QString misplacedDvdFile() const;
    // Asks genisoimage for the size of the image as the arguments give it, in sectors.
    bool measure(qint64 *sectors, QString *error) const;
    bool writeSortList(QString *error);
    void readAhead();
    void addToChecksums(const char *data, size_t size);
    void closeChecksumBlock();
    void stopProducer();

    // The read-ahead is small enough to stay in the processor's cache between being read from the
    // source and being written out.
    static constexpr size_t kChunkBytes = 128 << 10;
    static constexpr size_t kChunks = 8;

    struct Chunk {
        std::vector<char> bytes;
        size_t size = 0; // bytes held, 0 when free
    };

    QString m_folder;
    QString m_imagePath;
    VolumeNames m_volumeNames;
    int m_sortListFd = -1; // the sort list, a small file in memory
    // The DVD-Video folder as it is spelt in m_folder, "" when the folder goes on the disc whole.
    QString m_videoTs;
    // Its graft points: the path on the disc and the path in m_folder, before escaping.
    std::vector<std::pair<QByteArray, QByteArray>> m_grafts;
    // The DVD-Video files of VIDEO_TS in their standard order, with the gaps their IFOs ask for.
    std::vector<DvdVideoFile> m_dvdFiles;
    // What the files of the image were when it was measured.
    FileSnapshot m_snapshot;
    // Sparse files of zeros, outside the folder: one for each gap (the paths are parallel to
    // m_dvdFiles, empty where there is no gap) and the tail that makes the image end on a whole
    // 16-sector block, so that the UDF anchor genisoimage writes in its last sector stays last.
    std::unique_ptr<QTemporaryDir> m_padDir;
    std::vector<QByteArray> m_gapFiles;
    QByteArray m_tailFile;
    qint64 m_imageBytes = 0;

    int m_fd = -1;      // genisoimage's standard output, or the image file
    pid_t m_child = -1; // genisoimage while it runs
    int m_errorFd = -1; // what genisoimage writes to standard error
    // The read-ahead: the reader thread fills chunks in turn, read() empties them in turn.
    std::thread m_reader;
    std::mutex m_ringLock;
    std::condition_variable m_filled, m_emptied;
    std::vector<Chunk> m_ring;
    size_t m_fillIndex = 0, m_takeIndex = 0;
    const char *m_takeData = nullptr; // the chunk read() holds, outside the lock
    size_t m_takeSize = 0, m_takeOffset = 0;
    bool m_readerDone = false; // the reader has read the whole image or stopped
    bool m_overrun = false;    // genisoimage gave more than the measured image
    bool m_stopReader = false;
    // Where the DVD-Video files lie in the image, read by the reader thread as it passes.
    std::unique_ptr<IsoFolderWatch> m_dvdWatch;

    bool m_failed = false;
    std::atomic<bool> m_aborted{false};
    std::atomic<qint64> m_delivered{0};
    bool m_checksum = false;
    unsigned long m_blockCrc = 0; // of the block being read
    size_t m_blockFill = 0;       // bytes in that block so far
    qint64 m_hashed = 0;          // image bytes checksummed
    std::vector<quint32> m_blockChecksums;
    mutable std::mutex m_hashLock;
    std::mutex m_closeLock;
};

#endif
