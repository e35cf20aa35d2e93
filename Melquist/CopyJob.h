// One copy of a DVD's VIDEO_TS (and AUDIO_TS) folder into a destination folder, run on the
// calling thread. The engine runs it on its copy thread and turns its reports into messages.
#ifndef MELQUIST_COPYJOB_H
#define MELQUIST_COPYJOB_H

#include <cstdint>
#include <string>

#include "Melquist.h"

namespace melquist
{

// What the copy asks of whoever runs it.
class CopyControl
{
  public:
    virtual ~CopyControl() = default;
    // Called between two reads: waits while the copy is paused; false once it is cancelled.
    virtual bool Checkpoint() = 0;
    // done of total bytes are written (total may be 0). Called after every write.
    virtual void Progress(uint64_t done, uint64_t total) = 0;
    // Called once, as the copy ends with result (kCopyCancelled for a cancel) and why. For a
    // failure or a cancel, what the copy made is already removed. True when the end was reported;
    // false when the copy was cancelled first (always for kCopyCancelled).
    virtual bool End(int32_t result, const MQ_Failure &why) = 0;
};

// Result of RunCopy when the copy was cancelled; never sent to a window.
constexpr int32_t kCopyCancelled = -1000;

// Copies source/VIDEO_TS and, when there is one, source/AUDIO_TS into destination (made when
// missing), and ends by calling control.End. Returns MQ_COPY_DONE once every file is written and
// flushed and is, as every folder the copy made or kept, still where it was put under destination;
// kCopyCancelled; or an MQ_ERR_* code. A copy that fails, or is cancelled before its end is
// reported, removes every file and folder that it made, and nothing else.
int32_t RunCopy(const std::string &destination, const std::string &source, CopyControl &control);

} // namespace melquist

#endif
