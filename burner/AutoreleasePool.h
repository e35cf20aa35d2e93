// Pools of temporaries, one stack per thread. What the library hands out by plain pointer
// (a burner record from CVGetDRDevice, a track) is kept alive by the innermost pool of the calling
// thread until that pool is released; a thread without a pool keeps such objects until it ends.
//
// A pool belongs to the thread that made it and is drained there: releasing it from another
// thread hands it back to its own thread, which drains it at its next pool call or when it ends.
#ifndef DUPLICATOR_AUTORELEASEPOOL_H
#define DUPLICATOR_AUTORELEASEPOOL_H

#include <memory>
#include <thread>
#include <vector>

class AutoreleasePool
{
  public:
    // Makes a pool on the calling thread and makes it the thread's innermost pool.
    static AutoreleasePool *create();
    // Gives the pool up; safe from any thread (see above). Null does nothing.
    static void release(AutoreleasePool *pool);

    // Keeps object alive in the calling thread's innermost pool (or until the thread ends) and
    // returns its address. The same object added twice to one pool is kept once.
    template <typename T> static T *add(const std::shared_ptr<T> &object)
    {
        addObject(std::shared_ptr<const void>(object));
        return object.get();
    }

    // Drains the pools that other threads handed back to the calling thread.
    static void drainReturned();

    // Number of objects held by the calling thread's innermost pool (0 without one).
    static size_t innermostCount();

    AutoreleasePool(const AutoreleasePool &) = delete;
    AutoreleasePool &operator=(const AutoreleasePool &) = delete;

  private:
    AutoreleasePool() = default;
    ~AutoreleasePool() = default;
    static void addObject(std::shared_ptr<const void> object);

    friend struct AutoreleaseThreadState;
    std::thread::id m_owner;
    std::vector<std::shared_ptr<const void>> m_objects;
};

#endif
