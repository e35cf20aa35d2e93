// Holds the copy engine's copies at a known point for as long as the object lives, through the
// engine's test gate (Melquist/CopyGate.h), so that a test acts on a running copy without racing
// it. Only for test programs that link libMelquist.
#ifndef DUPLICATOR_TESTS_COPYHOLD_H
#define DUPLICATOR_TESTS_COPYHOLD_H

#include "CopyGate.h"

#include <cstdint>

class CopyHold
{
  public:
    // Every copy stops at its first checkpoint with at least bytes written.
    explicit CopyHold(uint64_t bytes) { MQTestHoldAt(bytes); }
    ~CopyHold() { MQTestReleaseHold(); }
    CopyHold(const CopyHold &) = delete;
    CopyHold &operator=(const CopyHold &) = delete;

    // Waits until the copy is held, paused or gone (MQ_TEST_*). The limit only ends a test whose
    // copy never stops; a healthy one is still long before.
    static int WaitStill() { return MQTestWaitStill(120000); }
    // Lets the held copy on to its next block, where the hold stops it again, unless something
    // else (a pause, a cancel) stops it first.
    static void StepOn() { MQTestHoldAt(MQTestHeldBytes() + 1); }
    // Lets every held copy run to its end.
    static void Release() { MQTestReleaseHold(); }
};

#endif
