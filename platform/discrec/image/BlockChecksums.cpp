/*
 * Keeps a running zlib CRC-32 of the block being filled and appends it to m_blocks when the block
 * reaches kBlockBytes or the image's last byte arrives. reset() must precede an image's first
 * add(). Only m_blocks is locked, so add() and reset() stay on one thread while blocks() may be
 * called from any thread.
 */
#include "BlockChecksums.h"

#include <algorithm>
#include <zlib.h>

void BlockChecksums::reset(qint64 imageBytes)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_blocks.clear();
    }
    m_imageBytes = imageBytes;
    m_blockCrc = crc32(0, nullptr, 0);
    m_blockFill = 0;
    m_hashed = 0;
}

void BlockChecksums::add(const char *data, size_t size)
{
    // The bytes are still in the cache: the checksum costs little here.
    while (size > 0) {
        // For example, adding 1.5 MiB from an empty block takes 1,048,576 bytes, closes that
        // block, then leaves 524,288 bytes open.
        const size_t n = std::min<size_t>(size, kBlockBytes - m_blockFill);
        m_blockCrc = crc32(m_blockCrc, reinterpret_cast<const Bytef *>(data), static_cast<uInt>(n));
        m_blockFill += n;
        m_hashed += static_cast<qint64>(n);
        data += n;
        size -= n;
        // The second test closes a short last block; an image of 0 bytes closes none.
        if (m_blockFill == static_cast<size_t>(kBlockBytes) || m_hashed == m_imageBytes)
            closeBlock();
    }
}

void BlockChecksums::closeBlock()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_blocks.push_back(static_cast<quint32>(m_blockCrc));
    m_blockCrc = crc32(0, nullptr, 0);
    m_blockFill = 0;
}

std::vector<quint32> BlockChecksums::blocks() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_blocks;
}

quint32 BlockChecksums::of(const char *data, qint64 size)
{
    // Starts from the same initial value as add(), so a block read back compares equal to its
    // stored value.
    return static_cast<quint32>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data),
                                      static_cast<uInt>(size)));
}
