// A gate for tests, at the copy engine's checkpoint: it holds every copy of the process at a
// known point (once so many bytes are written), so that a test can pause, cancel or change the
// source of a running copy without racing the machine, the way a virtual burner's speed file
// holds a burn. Nothing in the program calls these functions, and while no hold is set a copy
// runs as it always does: the checkpoint then costs one atomic load more. They are exported
// from libMelquist only because the tests drive the library through the program's own code,
// which creates its engine itself.
#ifndef DUPLICATOR_MELQUIST_COPYGATE_H
#define DUPLICATOR_MELQUIST_COPYGATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the copies of the process are doing, as MQTestWaitStill reports it.
#define MQ_TEST_RUNNING 0 // a copy runs on (or the wait ran out)
#define MQ_TEST_HELD 1    // a copy waits at the hold
#define MQ_TEST_PAUSED 2  // every running copy waits in a pause
#define MQ_TEST_IDLE 3    // no copy thread is left

// From now on every copy waits at its first checkpoint at which at least bytes of it are written,
// until the hold is moved past that point, released, or the copy is cancelled. Moving the hold
// on from a held copy's MQTestHeldBytes() + 1 lets it run to its next block and stop there.
void MQTestHoldAt(uint64_t bytes);
// No hold any more: a held copy goes on.
void MQTestReleaseHold(void);
// Waits until no copy runs on (one is held, every one is paused, or none is left) and says which;
// MQ_TEST_RUNNING when timeoutMs passed first. 0 only looks.
int MQTestWaitStill(int timeoutMs);
// The bytes written by the copy that was held last.
uint64_t MQTestHeldBytes(void);

#ifdef __cplusplus
}

#include <atomic>

namespace melquist
{

// The engine's side of the gate.
namespace gate
{
void Started(); // a copy thread is about to start
void Ended();   // a copy thread has ended (or never started)
// At a checkpoint with done bytes written: waits while the hold says so and cancel is not set
// (whoever sets it calls Wake() after).
void Pass(uint64_t done, const std::atomic<bool> &cancel);
void Wake();               // a copy was cancelled: a held one looks again
void Pausing(bool paused); // a copy begins or ends waiting in a pause
} // namespace gate

} // namespace melquist
#endif

#endif
