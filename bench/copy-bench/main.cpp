// copy-bench SOURCE DESTINATION [--rate BYTES_PER_S] [--pause-after S] [--cancel-after S]: copies
// SOURCE (a folder that holds VIDEO_TS) into DESTINATION with the copy engine exactly as the
// program does, through MQCopyTo and a window that receives the engine's messages on the GUI
// thread, and reports how long it took.
//
// Prints bytes, seconds, MiB/s and the peak resident memory of the process. Exit status: 0 when the
// engine reports success (or the copy was cancelled as asked), else the engine's failure code made
// positive (2 for -2, ...), 1 for anything else, 64 for a wrong command line.
//
// --rate reads the source at that many bytes a second, like a slow disc drive (1x DVD speed is
// 1,385,000). --pause-after pauses the copy that many seconds after its start, prints how long
// the copy took to stand still (its last read or write to end), and resumes it. --cancel-after
// cancels the copy that many seconds after its start and prints how long the cancel took to
// return, the copy thread gone.
#include "CopyActivity.h"
#include "Melquist.h"
#include "MessageEvent.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <strings.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{

struct Outcome {
    int32_t result = COPY_FINISHED_IGNORED;
    int32_t lastProgress = -1;
};

int32_t onMessage(EventRef event, void *user)
{
    auto *outcome = static_cast<Outcome *>(user);
    const int32_t value = MEGetMessageParam(event, kDRParamWPAM);
    if (MEGetEventClass(event) == MSG_COPY_PROGRESS) {
        outcome->lastProgress = value;
    } else if (value != COPY_FINISHED_IGNORED) {
        outcome->result = value;
        QCoreApplication::quit();
    }
    return 1;
}

// The bytes the engine copies: the regular files under VIDEO_TS and AUDIO_TS, in any case.
uint64_t bytesToCopy(const std::string &source)
{
    uint64_t bytes = 0;
    std::error_code topEc, ec;
    for (auto top = fs::directory_iterator(source, topEc);
         !topEc && top != fs::directory_iterator(); top.increment(topEc)) {
        const std::string name = top->path().filename().string();
        if (strcasecmp(name.c_str(), "VIDEO_TS") != 0 && strcasecmp(name.c_str(), "AUDIO_TS") != 0)
            continue;
        for (auto it = fs::recursive_directory_iterator(
                 top->path(), fs::directory_options::follow_directory_symlink, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec))
                bytes += it->file_size(ec);
        }
    }
    return bytes;
}

struct Options {
    std::string source;
    std::string destination;
    double rate = 0;         // bytes a second; 0: as fast as the source reads
    double pauseAfter = -1;  // seconds; < 0: no pause
    double cancelAfter = -1; // seconds; < 0: no cancel
};

// A number >= 0 from text, or -1.
double nonNegative(const char *text)
{
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= 0 ? value : -1;
}

bool parse(int argc, char **argv, Options &options)
{
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        double *value = nullptr;
        if (std::strcmp(argv[i], "--rate") == 0)
            value = &options.rate;
        else if (std::strcmp(argv[i], "--pause-after") == 0)
            value = &options.pauseAfter;
        else if (std::strcmp(argv[i], "--cancel-after") == 0)
            value = &options.cancelAfter;
        if (value) {
            if (++i == argc || (*value = nonNegative(argv[i])) < 0)
                return false;
        } else if (positional < 2) {
            (positional++ == 0 ? options.source : options.destination) = argv[i];
        } else {
            return false;
        }
    }
    return positional == 2;
}

double secondsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Pauses the copy, waits until it has stood still for a second, prints how long after the pause
// its last call ended, and resumes it. done is set once resumed.
void measurePause(void *engine, QObject *context, bool &done)
{
    using namespace std::chrono;
    const auto asked = steady_clock::now();
    MQPauseCopyTo(engine);
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, [=, &done] {
        const auto last = copybench::LastActivity();
        if (steady_clock::now() - last < seconds(1))
            return;
        poll->deleteLater();
        std::printf("pause took effect after %.3f s\n",
                    last > asked ? duration<double>(last - asked).count() : 0.0);
        std::fflush(stdout);
        MQResumeCopyTo(engine);
        done = true;
    });
    poll->start(5);
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: %s SOURCE DESTINATION [--rate BYTES_PER_S] [--pause-after S] [--cancel-after "
            "S]\n"
            "  SOURCE           a folder that holds VIDEO_TS (and maybe AUDIO_TS)\n"
            "  DESTINATION      the folder that receives them, made when missing\n"
            "  --rate           read the source at this many bytes a second (1x DVD: 1385000)\n"
            "  --pause-after    pause this many seconds after the start, print how long\n"
            "                   the copy took to stand still, then resume\n"
            "  --cancel-after   cancel this many seconds after the start, print how long\n"
            "                   the cancel took\n",
            argv[0]);
        return 64;
    }
    const std::string &source = options.source;
    const std::string &destination = options.destination;
    const uint64_t bytes = bytesToCopy(source);
    if (options.rate > 0 || options.pauseAfter >= 0 || options.cancelAfter >= 0)
        copybench::WatchCopy(options.rate);

    QCoreApplication app(argc, argv);
    QObject window;
    WindowRef target = MEGetWindowTarget(&window);
    Outcome outcome;
    const EventTypeSpec pairs[] = {{MSG_COPY_PROGRESS, kDREventKind},
                                   {MSG_COPY_FINISHED, kDREventKind}};
    MEInstallEventHandler(target, onMessage, 2, pairs, &outcome, nullptr);

    void *engine = MQCreate();
    MQSetMsgHWnd(engine, target);
    const auto start = std::chrono::steady_clock::now();
    MQCopyTo(engine, destination.c_str(), source.c_str());
    bool pauseDone = options.pauseAfter < 0;
    bool cancelled = false;
    if (options.pauseAfter >= 0)
        QTimer::singleShot(static_cast<int>(options.pauseAfter * 1000), &window,
                           [&] { measurePause(engine, &window, pauseDone); });
    if (options.cancelAfter >= 0) {
        QTimer::singleShot(static_cast<int>(options.cancelAfter * 1000), &window, [&] {
            if (!pauseDone)
                std::printf("pause not measured: cancelled first\n");
            const auto asked = std::chrono::steady_clock::now();
            MQCancelCopyTo(engine);
            std::printf("cancel took effect after %.3f s\n", secondsSince(asked));
            cancelled = true;
            QCoreApplication::quit();
        });
    }
    app.exec();
    const double seconds = secondsSince(start);
    MQDestroy(engine);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bytes %llu\nseconds %.3f\nMiB/s %.1f\npeak RSS KiB %ld\nresult %d\n",
                static_cast<unsigned long long>(bytes), seconds,
                seconds > 0 ? static_cast<double>(bytes) / 1048576.0 / seconds : 0.0,
                usage.ru_maxrss, outcome.result);
    if (outcome.result == MQ_COPY_DONE || cancelled)
        return 0;
    return outcome.result < 0 && outcome.result > -64 ? -outcome.result : 1;
}
