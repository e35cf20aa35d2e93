// Helpers of the burn tests: virtual burners in a temporary folder, small DVD-like folders, and
// waiting on a burn's states. The Corvane suites wait and make their application object with the
// inline helpers here too.
#ifndef DUPLICATOR_TESTS_BURNTESTSUPPORT_H
#define DUPLICATOR_TESTS_BURNTESTSUPPORT_H

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Runs program with args (no shell) and returns its standard output (with withErrors, its standard
// error mixed in); *status gets its exit code.
std::string RunProgram(const std::string &program, const std::vector<std::string> &args,
                       int *status = nullptr, bool withErrors = false);

// A virtual burner folder name under root with a blank disc; capacity and speed files only
// when given (> 0).
QString MakeVirtualBurner(const QString &root, const QString &name, long long capacity = 0,
                          long long speedKBps = 0);

// A folder shaped like a DVD-Video job folder: VIDEO_TS with the files of one title set, each of
// bytesPerFile pseudo-random bytes, and an empty AUDIO_TS.
void MakeDvdLikeFolder(const QString &folder, long long bytesPerFile);

// Polls until done() is true or timeoutMs passes, running the event loop meanwhile on the
// application's thread; true when done() came true.
inline bool WaitFor(const std::function<bool()> &done, int timeoutMs = 20000, int stepMs = 2)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    QCoreApplication *app = QCoreApplication::instance();
    const bool events = app && app->thread() == QThread::currentThread();
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (events)
            QCoreApplication::processEvents(QEventLoop::AllEvents, stepMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

// Makes the application object whose event loop delivers the burner notifications, once.
inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "burn_test";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives for the whole test program
}

// Holds the layout of the burns started while it lives: a stand-in genisoimage first on PATH (in
// folder/bin) runs the real one, and its size run (-print-size), which a burn export makes before
// it records its burn, waits until Release().
class LayoutGate
{
  public:
    explicit LayoutGate(const QString &folder);
    ~LayoutGate();
    LayoutGate(const LayoutGate &) = delete;
    LayoutGate &operator=(const LayoutGate &) = delete;
    // A size run waits at the gate now.
    bool Reached() const;
    void Release() const;

  private:
    QString m_gate;
    QByteArray m_path;
};

// The files in the ISO 9660 / Joliet tree of image (isoinfo -J -f), sorted.
std::vector<std::string> JolietFiles(const QString &image);
// The bytes of one file extracted from the image by its Joliet path.
QByteArray ExtractFile(const QString &image, const std::string &jolietPath);

#endif
