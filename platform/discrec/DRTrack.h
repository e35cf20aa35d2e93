// A data track: the bytes of a disc image, streamed and never stored. For a folder, genisoimage
// lays it out as Joliet + UDF 1.02 with the DVD-Video files of VIDEO_TS in their standard order;
// its size is asked of genisoimage first (-print-size) and the image is then read from its
// standard output. For an image file, the file is read as it stands.
//
// The track is padded with zeros to a whole number of 16-sector blocks (32 KiB), the unit that
// disc-at-once DVD writing wants; imageBytes() is the image itself, trackBytes() the padded size.
// While the stream is open, a thread of its own reads the image ahead from genisoimage's output
// (a local socket with buffers of up to 1 MiB, so that a short stall of either side does not
// reach the other) or from the image file, and takes the checksums. The read-ahead is 1 MiB in
// small chunks: what the reader puts in a chunk is still in the processor's cache when the writer
// takes it.
// A stream is read once, from one thread at a time; abort() may come from any thread.
#ifndef DUPLICATOR_DRTRACK_H
#define DUPLICATOR_DRTRACK_H

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DRTrack : public std::enable_shared_from_this<DRTrack>
{
public:
    static constexpr qint64 kSectorBytes = 2048;
    static constexpr qint64 kPaddingBytes = 16 * kSectorBytes;
    // genisoimage takes at most this many bytes of volume identifier (the ISO 9660 field).
    static constexpr int kVolumeIdBytes = 32;

    // The track of folder, its volume named volumeName; null with a reason in *error when the
    // folder is missing or genisoimage cannot lay it out.
    static std::shared_ptr<DRTrack> trackForRootFolder(const QString &folder,
                                                       const QByteArray &volumeName,
                                                       QString *error = nullptr);
    // The track of a disc image file; null when it is not a readable regular file.
    static std::shared_ptr<DRTrack> trackForImageFile(const QString &path, QString *error = nullptr);

    ~DRTrack();
    DRTrack(const DRTrack &) = delete;
    DRTrack &operator=(const DRTrack &) = delete;

    bool isFolder() const { return !m_folder.isEmpty(); }
    qint64 imageBytes() const { return m_imageBytes; }
    qint64 trackBytes() const;

    // The image is checksummed in blocks of this size (the last one may be shorter).
    static constexpr qint64 kChecksumBlockBytes = 1 << 20;

    // Opens the stream (starts genisoimage for a folder). With checksum set, a checksum of the image
    // bytes is taken as they pass. False with *error when it cannot start.
    bool open(bool checksum, QString *error);
    // Fills exactly size bytes unless the track ends: the image, then zeros. Returns the count
    // delivered (0 at the end) or -1 when the image failed (short, unreadable, genisoimage error).
    qint64 read(char *buffer, qint64 size);
    // Ends the stream: stops genisoimage when it still runs and reaps it. True when every image
    // byte was delivered and the producer ended well.
    bool close(QString *error);
    // Makes a pending or later read fail at once; safe from any thread.
    void abort();

    qint64 bytesDelivered() const { return m_delivered.load(); }
    // The CRC-32 of each block of the image read so far (open with checksum), in order.
    std::vector<quint32> blockChecksums() const;
    // The CRC-32 of size bytes, as blockChecksums() takes it.
    static quint32 blockChecksum(const char *data, qint64 size);

    // The genisoimage arguments for the folder's image (after the program name); the folder is the
    // working directory and "." the one path given, so no name in it is ever read as an option.
    // With sortList, genisoimage reads the sort list from descriptor kSortListFd.
    static std::vector<std::string> genisoimageArguments(const QByteArray &volumeName,
                                                         bool sortList, bool printSize);
    static constexpr int kSortListFd = 3;
    // The sort list that puts the DVD-Video files of folder/VIDEO_TS in their standard order:
    // VIDEO_TS.IFO, VIDEO_TS.VOB, VIDEO_TS.BUP, then each title set's IFO, VOBs and BUP. Empty when
    // the folder holds no DVD-Video files.
    static QByteArray dvdVideoSortList(const QString &folder);

private:
    DRTrack() = default;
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
    QByteArray m_volumeName;
    int m_sortListFd = -1; // the sort list, a small file in memory
    qint64 m_imageBytes = 0;

    int m_fd = -1;          // genisoimage's standard output, or the image file
    pid_t m_child = -1;     // genisoimage while it runs
    int m_errorFd = -1;     // what genisoimage writes to standard error
    // The read-ahead: the reader thread fills chunks in turn, read() empties them in turn.
    std::thread m_reader;
    std::mutex m_ringLock;
    std::condition_variable m_filled, m_emptied;
    std::vector<Chunk> m_ring;
    size_t m_fillIndex = 0, m_takeIndex = 0;
    const char *m_takeData = nullptr; // the chunk read() holds, outside the lock
    size_t m_takeSize = 0, m_takeOffset = 0;
    bool m_readerDone = false; // the reader has read the whole image or stopped
    bool m_stopReader = false;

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
