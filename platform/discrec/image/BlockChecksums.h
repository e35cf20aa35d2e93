// The CRC-32 of each block of an image, taken as the image streams past, for the verification
// that reads the disc back block by block and compares. The blocks are added on one thread (the
// read-ahead's) while another may ask for the ones closed so far.
#ifndef DUPLICATOR_BLOCKCHECKSUMS_H
#define DUPLICATOR_BLOCKCHECKSUMS_H

#include <QtGlobal>

#include <cstddef>
#include <mutex>
#include <vector>

class BlockChecksums
{
  public:
    // The image is checksummed in blocks of this size (the last one may be shorter).
    static constexpr qint64 kBlockBytes = 1 << 20;

    // Starts over for an image of imageBytes bytes; its last block closes at its last byte.
    void reset(qint64 imageBytes);
    // The next size bytes of the image, in stream order.
    void add(const char *data, size_t size);
    // The CRC-32 of each block closed so far, in order; safe from any thread.
    std::vector<quint32> blocks() const;
    // The CRC-32 of size bytes, as a block's is taken.
    static quint32 of(const char *data, qint64 size);

  private:
    void closeBlock();

    qint64 m_imageBytes = 0;
    unsigned long m_blockCrc = 0; // of the block being read
    size_t m_blockFill = 0;       // bytes in that block so far
    qint64 m_hashed = 0;          // image bytes checksummed
    std::vector<quint32> m_blocks;
    mutable std::mutex m_lock; // guards m_blocks
};

#endif
