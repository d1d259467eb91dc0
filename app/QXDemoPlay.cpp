#include "app/QXDemoPlay.h"

#include "app/QXDemoMain.h"
#include "app/QXDemoOptions.h"
#include "app/QXDemoPlayCheck.h"
#include "app/QXDemoProgress.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "app/tsrate.h"
#include "control/QXBoardPlayRec.h"
#include "system/SysFunc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

const char kPlayBrokenOff[] = "Play broken off before it started: nothing was played";

namespace {

// A stream that cannot be rewound (a pipe, a FIFO, a terminal) is read once: the bytes the rate
// measurement reads are kept and played first. The measurement stops after this many bytes, so a
// stream without clock references is not read to its end before it is played.
constexpr size_t kStreamMeasureLimit = 16u << 20;

struct SCapture {
    int fd;
    std::vector<uint8_t> bytes;
};

ssize_t CaptureRead(void* cookie, char* buf, size_t size) {
    auto* capture = static_cast<SCapture*>(cookie);
    const size_t room = kStreamMeasureLimit - capture->bytes.size();
    if (room == 0)
        return 0;
    for (;;) {
        const int n = SysFileRead(capture->fd, buf, static_cast<unsigned>(std::min(size, room)));
        if (n < 0 && errno == EINTR && !SysBreakRequested())
            continue;
        if (n > 0)
            capture->bytes.insert(capture->bytes.end(), buf, buf + n);
        return n;
    }
}

// Measures the rate of the stream on fd, keeping every byte read.
double MeasureStream(SCapture& capture) {
    cookie_io_functions_t functions{};
    functions.read = CaptureRead;
    FILE* file = fopencookie(&capture, "rb", functions);
    if (file == nullptr)
        return 0.0;
    const double measured = tsrate(file);
    fclose(file);
    return measured;
}

// The play file could not be opened: said at level 2; the explanation, with errno's text, is shown after
// the failure.
std::string OpenFailed(const char* path) {
    const int error = errno;
    Message(2, "Error opening input file.");
    return std::string("Cannot open the play file ") + path + ": " + strerror(error);
}

int OpenFailed(CQXBoardPlayRec* controller, const char* path) {
    controller->SetFailureText(OpenFailed(path));
    return 0;
}

int BrokenOff() {
    return EndBrokenOff(kPlayBrokenOff);
}

} // namespace

int PlayFileOpens(const char* path, std::string& why) {
    struct stat st {};
    if (stat(path, &st) != 0) {
        why = OpenFailed(path);
        return 0;
    }
    // Opening a FIFO would wait for its writer: a stream is opened when it is played.
    if (!S_ISREG(st.st_mode))
        return 1;
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        why = OpenFailed(path);
        return 0;
    }
    fclose(file);
    return 1;
}

int PlayFile(CQXBoardPlayRec* controller, const char* path, _SPlayOpt options) {
    if (SysBreakRequested())
        return BrokenOff();
    // A regular file is opened twice: once here to measure it, once by the controller to play it.
    // Anything else can be read only once.
    const bool regular = SysIsRegularFile(path) != 0;
    SCapture stream{-1, {}};
    double measured = 0.0;
    if (regular) {
        FILE* file = fopen(path, "rb");
        if (file == nullptr)
            return OpenFailed(controller, path);
        measured = tsrate(file);
        fclose(file);
    } else {
        stream.fd = SysFileOpenRead(path);
        if (stream.fd < 0) {
            if (errno == EINTR && SysBreakRequested())
                return BrokenOff();
            return OpenFailed(controller, path);
        }
        measured = MeasureStream(stream);
    }
    // Closes the stream on every way out.
    struct SCloser {
        int fd;
        ~SCloser() {
            if (fd >= 0)
                SysFileClose(fd);
        }
    } closer{stream.fd};
    MessageF(0, "Bitrate calculated: %f", measured);
    if (SysBreakRequested())
        return BrokenOff();

    const double fallback = measured < 100 ? 40000000.0 : measured;
    const double fileRate = options.nFileBitrate > 100 ? static_cast<double>(options.nFileBitrate) : fallback;
    double outRate = fileRate;
    int remux = 0;
    if (options.nOutBitrate > fileRate && options.bRemux != 0) {
        outRate = options.nOutBitrate;
        remux = options.bRemux;
    }
    Message(2, kBanner);
    Message(2, "Initializing Play....");
    const bool initialised =
        controller->InitPlay(static_cast<unsigned>(fileRate + 0.5), remux,
                             static_cast<unsigned>(outRate + 0.5), static_cast<_EIOSel>(1), IO_MODE_DVB,
                             static_cast<_EIOSpiMode>(1), TSP_188, 0, 0, 1) != 0;
    constexpr SSetUpLines kLines{"Initializing Play failed", "Initializing Play Done",
                                 "The board has no play direction", kPlayBrokenOff};
    if (const std::optional<int> ended = EndSetUp(controller, initialised, BoardCanPlay, kLines))
        return *ended;
    MessageF(0, "File bitrate: %ld Bit/s", static_cast<long>(fileRate));
    MessageF(0, "Output bitrate: %ld Bit/s", static_cast<long>(remux != 0 ? outRate : fileRate));
    MessageF(0, "Bitrate remultiplexing: %s", remux != 0 ? "On" : "Off");
    {
        const std::vector<uint8_t> head = regular ? ReadPlayHead(path) : std::vector<uint8_t>{};
        const std::vector<uint8_t>& bytes = regular ? head : stream.bytes;
        const SPlayRates rates{static_cast<uint64_t>(fileRate + 0.5),
                               static_cast<uint64_t>((remux != 0 ? outRate : fileRate) + 0.5),
                               measured >= 100 || options.nFileBitrate > 100};
        const SCapacityCheck check =
            CheckCapacity(controller, rates, LooksLikeTransportStream(bytes.data(), bytes.size()));
        if (check.modulator && EventsOn()) {
            nlohmann::json fields;
            CapacityToJson(check, fields);
            EmitEvent("capacity", std::move(fields));
        }
    }
    Message(2, "Playing file.....");
    AttachProgress(controller, "Playing");
    int played = 0;
    if (regular) {
        played = controller->PlayFile(path, options.nLoops);
    } else {
        if (options.nLoops > 1)
            fprintf(stderr, "%s: %s is a stream and cannot be rewound: it is played once\n", GetProgramName(),
                    path);
        played = controller->PlayStream(stream.fd, path, stream.bytes.data(),
                                        static_cast<uint32_t>(stream.bytes.size()));
    }
    Message(2, played != 0 ? "Playing file Done" : "Playing file failed");
    if (const std::optional<SPlaySummary> summary = ReportPlaySummary(controller); summary && EventsOn()) {
        nlohmann::json fields{{"operation", "play"}};
        PlaySummaryToJson(*summary, fields);
        EmitEvent("summary", std::move(fields));
    }
    return played != 0 ? 1 : 0;
}

int PlayFileBreak(CQXBoardPlayRec* controller) {
    controller->BreakLoop();
    return 1;
}
