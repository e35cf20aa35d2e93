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
// The track composes three parts: the folder's layout and genisoimage's runs
// (GenisoimageLayout.h); while the stream is open, the read-ahead from genisoimage's output or
// the image file (ReadAheadRing.h), whose reader thread also writes in the volume names, locates
// the DVD-Video files and takes the checksums (BlockChecksums.h).
// A stream is read once, from one thread at a time; abort() may come from any thread.
#ifndef DUPLICATOR_DRTRACK_H
#define DUPLICATOR_DRTRACK_H

#include "BlockChecksums.h"
#include "DvdVideoLayout.h"
#include "FileSnapshot.h"
#include "GenisoimageLayout.h"
#include "IsoFolderWatch.h"
#include "ReadAheadRing.h"
#include "VolumeName.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

#include <atomic>
#include <chrono>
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
    static constexpr qint64 kSectorBytes = GenisoimageLayout::kSectorBytes;
    static constexpr qint64 kPaddingBytes = GenisoimageLayout::kBlockBytes;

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

    bool isFolder() const { return !m_layout.folder().isEmpty(); }
    qint64 imageBytes() const { return m_imageBytes; }
    qint64 trackBytes() const;

    // The image is checksummed in blocks of this size (the last one may be shorter).
    static constexpr qint64 kChecksumBlockBytes = BlockChecksums::kBlockBytes;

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
    // image file) changed since the measure. Otherwise *error says why; for an image that ended
    // early, how genisoimage ended (its exit status or signal) and its last complaint.
    // A stream that is not complete is cut at once: genisoimage's output is shut, and it is sent
    // SIGTERM and, when that does not end it soon (a stopped genisoimage), SIGKILL. Waiting for a
    // complete image's genisoimage to end ends at once on an abort.
    bool close(QString *error);
    // Makes a pending or later read fail at once; safe from any thread.
    void abort();
    bool aborted() const { return m_ring.aborted(); }
    // The stream cannot go on: a read failed, or the image's source ended (genisoimage died or
    // exited, the image file came to its end) before the image's size. Safe from any thread, and
    // true as soon as the source's end is seen, however much of the image is still buffered.
    bool failed() const { return m_failed.load() || m_ring.endedShort(); }
    // The writer of a track whose read fails or ends short writes the rest of the track as zeros,
    // at once on a pseudo-drive: such a read waits until the burn has stopped the drive's write
    // (writeStopped), for a second at most, so that no zeros reach the medium.
    void writeStopped() { m_writeStopped = true; }
    void waitForWriteStop() const;

    qint64 bytesDelivered() const { return m_delivered.load(); }
    // The CRC-32 of each block of the image read so far (open with checksum), in order.
    std::vector<quint32> blockChecksums() const;
    // The CRC-32 of size bytes, as blockChecksums() takes it.
    static quint32 blockChecksum(const char *data, qint64 size);

    // With a sort list, genisoimage reads it from this descriptor.
    static constexpr int kSortListFd = GenisoimageLayout::kSortListFd;

  private:
    DRTrack() = default;
    // What the read-ahead does with each chunk before it is handed on, on its thread.
    void passChunk(qint64 offset, char *data, size_t size);
    // Ends genisoimage and reaps it: waits for its own end when ownEnd allows that long (it has
    // ended its output), else stops it. True with its wait status in *status when it ended on
    // its own.
    bool endProducer(std::chrono::milliseconds ownEnd, int *status);

    GenisoimageLayout m_layout; // of a folder
    QString m_imagePath;        // of an image file
    // What the files of the image were when it was measured.
    FileSnapshot m_snapshot;
    qint64 m_imageBytes = 0;

    int m_fd = -1;      // genisoimage's standard output, or the image file
    pid_t m_child = -1; // genisoimage while it runs
    int m_errorFd = -1; // what genisoimage writes to standard error
    ReadAheadRing m_ring;
    // Where the DVD-Video files lie in the image, read by the reader thread as it passes.
    std::unique_ptr<IsoFolderWatch> m_dvdWatch;

    std::atomic<bool> m_failed{false}; // set by libburn's writer thread, read by any
    std::atomic<qint64> m_delivered{0};
    std::atomic<bool> m_writeStopped{false};
    bool m_checksum = false;
    BlockChecksums m_checksums;
    std::mutex m_closeLock;
};

#endif
