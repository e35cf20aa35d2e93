#include "ReadAheadRing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unistd.h>

ReadAheadRing::~ReadAheadRing()
{
    requestStop();
    join();
}

bool ReadAheadRing::start(const Source &source, ChunkHook hook, QString *error)
{
    m_source = source;
    m_hook = std::move(hook);
    m_ring.assign(kChunks, Chunk());
    for (Chunk &chunk : m_ring)
        chunk.bytes.resize(kChunkBytes);
    m_fillIndex = m_takeIndex = m_takeOffset = m_takeSize = 0;
    m_takeData = nullptr;
    m_readerDone = m_stopReader = m_overrun = false;
    m_endedShort = false;
    try {
        m_reader = std::thread(&ReadAheadRing::readAhead, this);
    } catch (const std::system_error &) {
        *error = QStringLiteral("no thread to read the image");
        return false;
    }
    return true;
}

void ReadAheadRing::readAhead()
{
    qint64 left = m_source.bytes;
    while (left > 0) {
        Chunk *chunk;
        {
            std::unique_lock<std::mutex> lock(m_ringLock);
            m_emptied.wait(lock, [&] { return m_stopReader || m_ring[m_fillIndex].size == 0; });
            if (m_stopReader)
                break;
            chunk = &m_ring[m_fillIndex];
        }
        // The chunk is free: take() does not touch it until it is marked filled.
        const qint64 offset = m_source.bytes - left;
        const size_t want = static_cast<size_t>(std::min<qint64>(left, kChunkBytes));
        const bool whole = offset == 0 && m_source.wholeHead;
        size_t got = 0;
        ssize_t n;
        do {
            n = ::read(m_source.fd, chunk->bytes.data() + got, want - got);
            if (n > 0)
                got += static_cast<size_t>(n);
        } while ((n < 0 && errno == EINTR) || (whole && n > 0 && got < want));
        if (got == 0)
            break; // the image ended early or cannot be read
        if (m_hook)
            m_hook(offset, chunk->bytes.data(), got);
        left -= static_cast<qint64>(got);
        {
            std::lock_guard<std::mutex> lock(m_ringLock);
            chunk->size = got;
            m_fillIndex = (m_fillIndex + 1) % m_ring.size();
            m_filled.notify_one();
        }
        if (n <= 0)
            break;
    }
    if (left > 0) {
        // Short of the image: it ended early or cannot be read, unless a stop cut the read.
        std::lock_guard<std::mutex> lock(m_ringLock);
        if (!m_stopReader) {
            m_endedShort = true;
            m_filled.notify_all();
        }
    }
    bool overrun = false;
    if (left == 0 && m_source.endsThere) {
        char extra;
        ssize_t n;
        do
            n = ::read(m_source.fd, &extra, 1);
        while (n < 0 && errno == EINTR);
        overrun = n != 0;
    }
    std::lock_guard<std::mutex> lock(m_ringLock);
    m_overrun = overrun;
    m_readerDone = true;
    m_filled.notify_all(); // a take() and a close waiting for the reader
}

qint64 ReadAheadRing::take(char *buffer, qint64 size)
{
    // libburn asks for one sector at a time: the ring's lock is taken only to take a new chunk
    // or to give back an emptied one, never for a read within the chunk held.
    qint64 done = 0;
    while (done < size) {
        if (!m_takeData) {
            std::unique_lock<std::mutex> lock(m_ringLock);
            m_filled.wait(lock, [&] {
                return m_aborted.load() || m_ring[m_takeIndex].size > 0 || m_readerDone;
            });
            Chunk &chunk = m_ring[m_takeIndex];
            if (m_aborted.load() || chunk.size == 0)
                return -1; // aborted, or the reader stopped short of the image's end
            m_takeData = chunk.bytes.data();
            m_takeSize = chunk.size;
            m_takeOffset = 0;
        }
        const qint64 n = std::min<qint64>(size - done, m_takeSize - m_takeOffset);
        memcpy(buffer + done, m_takeData + m_takeOffset, n);
        m_takeOffset += n;
        done += n;
        if (m_takeOffset == m_takeSize) {
            std::lock_guard<std::mutex> lock(m_ringLock);
            m_ring[m_takeIndex].size = 0;
            m_takeData = nullptr;
            m_takeIndex = (m_takeIndex + 1) % m_ring.size();
            m_emptied.notify_one();
        }
    }
    return done;
}

void ReadAheadRing::requestStop()
{
    std::lock_guard<std::mutex> lock(m_ringLock);
    m_stopReader = true;
    m_emptied.notify_one();
}

bool ReadAheadRing::waitForReader(std::chrono::milliseconds timeout,
                                  const std::function<bool()> &cut)
{
    // Looked at in short slices, so that a cut asked meanwhile (an abort) is seen at once.
    constexpr auto kSlice = std::chrono::milliseconds(20);
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_ringLock);
    while (!m_readerDone && m_reader.joinable()) {
        if ((cut && cut()) || (timeout != std::chrono::milliseconds::max() &&
                               std::chrono::steady_clock::now() - start >= timeout))
            return false;
        m_filled.wait_for(lock, kSlice);
    }
    return true;
}

void ReadAheadRing::join()
{
    if (m_reader.joinable())
        m_reader.join();
    m_ring.clear();
    m_ring.shrink_to_fit();
    m_takeData = nullptr;
}

void ReadAheadRing::abort()
{
    m_aborted = true;
    std::lock_guard<std::mutex> lock(m_ringLock);
    m_filled.notify_all();
}
