// What the copy engine's thread does with its files, seen from inside copy-bench: the bench
// defines the engine's read, write and write-back calls itself and passes each on to the C
// library, so that it can slow the source down to a given rate, like a slow disc drive, and
// tell when the copy stands still. Calls made on the thread that started the watch are passed
// on untouched.
#ifndef COPY_BENCH_COPYACTIVITY_H
#define COPY_BENCH_COPYACTIVITY_H

#include <chrono>

namespace copybench
{

// Starts watching the engine's calls. With bytesPerSecond > 0, a read of n bytes from the
// source takes at least n / bytesPerSecond seconds (the source reads steadily at that rate).
void WatchCopy(double bytesPerSecond);

// When the last of the watched calls ended; now when one is under way.
std::chrono::steady_clock::time_point LastActivity();

} // namespace copybench

#endif
