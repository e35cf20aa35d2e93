// copy-bench SOURCE DESTINATION: copies SOURCE (a folder that holds VIDEO_TS) into DESTINATION with
// the copy engine exactly as the program does, through MQCopyTo and a window that receives the
// engine's messages on the GUI thread, and reports how long it took.
//
// Prints bytes, seconds, MiB/s and the peak resident memory of the process. Exit status: 0 when the
// engine reports success, else the engine's failure code made positive (2 for -2, ...), 1 for
// anything else, 64 for a wrong command line.
#include "Melquist.h"
#include "MessageEvent.h"

#include <QCoreApplication>
#include <QObject>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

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

// The bytes the engine copies: the regular files under VIDEO_TS and AUDIO_TS.
uint64_t bytesToCopy(const std::string &source)
{
    uint64_t bytes = 0;
    for (const char *folder : {"/VIDEO_TS", "/AUDIO_TS"}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(source + folder, fs::directory_options::follow_directory_symlink, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec))
                bytes += it->file_size(ec);
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION\n"
                             "  SOURCE       a folder that holds VIDEO_TS (and maybe AUDIO_TS)\n"
                             "  DESTINATION  the folder that receives them, made when missing\n",
                     argv[0]);
        return 64;
    }
    const std::string source = argv[1];
    const std::string destination = argv[2];
    const uint64_t bytes = bytesToCopy(source);

    QCoreApplication app(argc, argv);
    QObject window;
    WindowRef target = MEGetWindowTarget(&window);
    Outcome outcome;
    const EventTypeSpec pairs[] = {{MSG_COPY_PROGRESS, kDREventKind}, {MSG_COPY_FINISHED, kDREventKind}};
    MEInstallEventHandler(target, onMessage, 2, pairs, &outcome, nullptr);

    void *engine = MQCreate();
    MQSetMsgHWnd(engine, target);
    const auto start = std::chrono::steady_clock::now();
    MQCopyTo(engine, destination.c_str(), source.c_str());
    app.exec();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    MQDestroy(engine);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bytes %llu\nseconds %.3f\nMiB/s %.1f\npeak RSS KiB %ld\nresult %d\n",
                static_cast<unsigned long long>(bytes), seconds,
                seconds > 0 ? static_cast<double>(bytes) / 1048576.0 / seconds : 0.0, usage.ru_maxrss,
                outcome.result);
    if (outcome.result == MQ_COPY_DONE)
        return 0;
    return outcome.result < 0 && outcome.result > -64 ? -outcome.result : 1;
}
