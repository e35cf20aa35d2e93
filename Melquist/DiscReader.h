// Reads the files of a video DVD's VIDEO_TS through libdvdread, from the disc device (or an image
// of the disc) rather than through the mounted file system. Used where a mounted disc refuses
// plain reads of its video files.
#ifndef MELQUIST_DISCREADER_H
#define MELQUIST_DISCREADER_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct dvd_reader_s;
struct dvd_file_s;

namespace melquist
{

// True when path lies on a disc file system (ISO 9660 or UDF).
bool IsOnDiscFileSystem(const std::string &path);
// The block device mounted where path lies, from /proc/self/mountinfo; "" when not found.
std::string MountDeviceOf(const std::string &path);
// The disc that the file system holding path reads, for DiscReader::Open: the device of a disc
// file system, or the device or image file that a FUSE reader of discs (fuseiso and the like)
// names as its source; "" when path lies on neither.
std::string DiscSourceOf(const std::string &path);

class DiscReader
{
  public:
    // Opens the DVD in device (a disc device or an image file); NULL when libdvdread cannot.
    static std::unique_ptr<DiscReader> Open(const std::string &device);
    ~DiscReader();
    DiscReader(const DiscReader &) = delete;
    DiscReader &operator=(const DiscReader &) = delete;

    // Selects the VIDEO_TS file called name (VIDEO_TS.IFO, VTS_03_2.VOB, ...). The title VOBs of a
    // title set form one stream on the disc; sizeOf gives the size of a sibling file by name so
    // that the file's place in that stream is known. False for a name that is not a DVD-Video file.
    bool SelectFile(const std::string &name,
                    const std::function<uint64_t(const std::string &)> &sizeOf);
    // Reads up to length bytes at offset of the selected file into buffer. For a VOB the offset is
    // a whole number of 2,048-byte blocks and buffer holds length rounded up to whole blocks.
    // Returns the bytes read (0 at the end), -1 on a read error.
    ssize_t Read(uint64_t offset, unsigned char *buffer, size_t length);

    // libdvdread's logical block (DVD_VIDEO_LB_LEN), which it reads VOBs in.
    static constexpr size_t kBlock = 2048;

  private:
    explicit DiscReader(::dvd_reader_s *dvd) : m_dvd(dvd) {}
    void closeFile();

    ::dvd_reader_s *m_dvd;
    ::dvd_file_s *m_file = nullptr;
    bool m_blocks = false; // VOBs are read by blocks, IFO and BUP files by bytes
    uint64_t m_base = 0;   // the file's first byte within the libdvdread file
};

} // namespace melquist

#endif
