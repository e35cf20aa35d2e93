// Frees a program that waits for ever on a FIFO in place of a file, so that a test of that fault
// ends with a failure instead of a hang: once the deadline has passed, the watch opens each FIFO
// for writing and closes it again, over and over until it is stopped. A reader stuck opening one
// then goes on and reads an empty file. Released() tells whether anything had to be freed.
#ifndef DUPLICATOR_TESTS_FIFORELEASE_H
#define DUPLICATOR_TESTS_FIFORELEASE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

class FifoRelease
{
  public:
    FifoRelease(std::vector<std::string> fifos, std::chrono::milliseconds deadline)
        : m_fifos(std::move(fifos)), m_thread([this, deadline] { Watch(deadline); })
    {
    }
    ~FifoRelease()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    FifoRelease(const FifoRelease &) = delete;
    FifoRelease &operator=(const FifoRelease &) = delete;

    bool Released() const { return m_released; }

  private:
    void Watch(std::chrono::milliseconds deadline)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, deadline, [this] { return m_stop; }))
            return;
        while (!m_stop) {
            for (const std::string &fifo : m_fifos) {
                // Without a reader this fails at once (ENXIO); a reader that waits in its open
                // counts as one.
                const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_released = true;
                    close(fd);
                }
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; });
        }
    }

    std::vector<std::string> m_fifos;
    std::atomic<bool> m_released{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread; // last: it starts once the rest is made
};

#endif
