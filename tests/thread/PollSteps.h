// The thread layer waits by polling: each step of a wait is one usleep. This test program brings
// its own usleep, to which the linker binds the layer's calls, so that a test sees every step
// begin (which thread, how long), knows when a waiter is polling, and can hold a waiter inside a
// step while it acts. A step that is not held sleeps as long as it was asked to.
#ifndef DUPLICATOR_TESTS_POLLSTEPS_H
#define DUPLICATOR_TESTS_POLLSTEPS_H

#include <functional>
#include <thread>
#include <vector>

#include <unistd.h>

namespace PollSteps
{

struct Step {
    std::thread::id thread;
    useconds_t length;
};

// Forgets the steps seen so far.
void Reset();
// The steps begun since the last Reset, in order.
std::vector<Step> Taken();
// The number of different threads among steps.
size_t Threads(const std::vector<Step> &steps);

// Waits until done() holds, looking every millisecond; false only when a minute passes first,
// which ends a test whose condition never comes.
bool WaitFor(const std::function<bool()> &done);

// While it lives, a step that begins waits inside until Release() or the end of the object.
class Hold
{
  public:
    Hold();
    ~Hold() { Release(); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    void Release();
};

} // namespace PollSteps

#endif
