// The read-ahead between an image's source (genisoimage's output, or an image file) and the burn's
// writer: a thread of its own reads the source into a ring of chunks in turn, and take() empties
// them in turn, so that a short stall of either side does not reach the other. Each chunk passes
// a hook on the reader thread before it is handed over (the volume names written in, the
// DVD-Video files located, the checksums taken), while its bytes are still in the cache.
// take() is called from one thread at a time; abort() may come from any thread.
#ifndef DUPLICATOR_READAHEADRING_H
#define DUPLICATOR_READAHEADRING_H

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ReadAheadRing
{
  public:
    // Called on the reader thread with each chunk read, at its byte offset in the image, before
    // take() sees it; it may change the bytes.
    using ChunkHook = std::function<void(qint64 offset, char *data, size_t size)>;

    struct Source {
        int fd = -1;      // read from, never closed here
        qint64 bytes = 0; // the image's size: the reader reads no further
        // The first chunk is read whole before it is handed on, for a hook that needs all of it.
        bool wholeHead = false;
        // The source must end at bytes: a byte more is an overrun (overran()).
        bool endsThere = false;
    };

    ReadAheadRing() = default;
    ~ReadAheadRing();
    ReadAheadRing(const ReadAheadRing &) = delete;
    ReadAheadRing &operator=(const ReadAheadRing &) = delete;

    // Makes the chunks and starts the reader on source. False with *error when there is no
    // thread for it (the chunks are still held until join()).
    bool start(const Source &source, ChunkHook hook, QString *error);
    // True from start() until join().
    bool isOpen() const { return !m_ring.empty(); }
    // Fills exactly size bytes (no more than the image holds) from the chunks, waiting for the
    // reader as needed. size, or -1 when aborted or the reader stopped short of them.
    qint64 take(char *buffer, qint64 size);
    // Asks the reader to stop; it does once it is not waiting on the source.
    void requestStop();
    // Waits for the reader to end and frees the chunks; what it saw of the source's end is then
    // settled.
    void join();
    // Waits until the reader has ended, for timeout at most (milliseconds::max(): as long as it
    // takes) and while cut() is false; true when it has. A reader that waits on a source that gives
    // nothing (a stalled genisoimage) ends only once the source's descriptor is shut.
    bool waitForReader(std::chrono::milliseconds timeout, const std::function<bool()> &cut);
    // With endsThere: the source gave more than bytes (after join()).
    bool overran() const { return m_overrun; }
    // The source ended, or could not be read, before bytes: the image cannot be whole. Safe from
    // any thread, as soon as the reader has seen it.
    bool endedShort() const { return m_endedShort.load(); }
    // Makes a pending and every later take() fail at once; safe from any thread.
    void abort();
    bool aborted() const { return m_aborted.load(std::memory_order_relaxed); }

  private:
    void readAhead();

    // The read-ahead is 1 MiB in chunks small enough that what the reader puts in one is still in
    // the processor's cache when the writer takes it. The chunk's size is for that alone: it is
    // unrelated to the copy engine's read size (which also is 128 KiB) and need not follow it.
    static constexpr size_t kChunkBytes = 128 << 10;
    static constexpr size_t kChunks = 8;

    struct Chunk {
        std::vector<char> bytes;
        size_t size = 0; // bytes held, 0 when free
    };

    Source m_source;
    ChunkHook m_hook;
    // The reader thread fills chunks in turn, take() empties them in turn.
    std::thread m_reader;
    std::mutex m_ringLock;
    std::condition_variable m_filled, m_emptied;
    std::vector<Chunk> m_ring;
    size_t m_fillIndex = 0, m_takeIndex = 0;
    const char *m_takeData = nullptr; // the chunk take() holds, outside the lock
    size_t m_takeSize = 0, m_takeOffset = 0;
    bool m_readerDone = false; // the reader has read the whole image or stopped
    bool m_overrun = false;    // the source gave more than the image
    bool m_stopReader = false;
    std::atomic<bool> m_endedShort{false};
    std::atomic<bool> m_aborted{false};
};

#endif
