// qxflash: writes an FPGA image file into the on-board flash of a board that keeps its images there,
// reads it back to verify it and records the image as current.
//   qxflash [--device N] --image 1|2
#include "board/QXBoard.h"
#include "board/QXFPGAUpdate.h"
#include "common/QxByteOrder.h"
#include "common/QxDriverApi.h"
#include "common/QxEepromMap.h"
#include "common/QxVersion.h"
#include "control/QXBoardPlayRec.h"
#include "devices/QxBoardManager.h"
#include "system/SysFunc.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 2;
constexpr int kExitUsage = 1;

// Atomic because OnBreak may run outside the main thread. It only counts; the loop in main notices
// the count and asks the update to stop.
std::atomic<int> s_breaks{0};

void OnBreak() {
    s_breaks.fetch_add(1);
}

// Returns the usage status so that callers can return the call itself. Help passes null and
// ignores the result.
int Usage(const char* why) {
    if (why != nullptr)
        std::fprintf(stderr, "qxflash: %s\n", why);
    std::fprintf(stderr, "usage: qxflash [--device N] --image 1|2\n");
    return kExitUsage;
}

bool ParseInt(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Refuses empty text and trailing characters, as in "12x". The range also catches numbers too
    // large for strtol, which come back as its limits, and keeps the cast exact. On failure out is
    // unchanged.
    if (end == text || *end != '\0' || v < -1 || v > 1000)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Finds the board the options name: the first free one, or device N when it is free.
bool FindBoard(CQxDeviceList& list, int device, _SBoardOpenParams& params, std::string& why) {
    params = {nullptr, device};
    // A negative number, the default, means any free board.
    if (device < 0) {
        if (list.GetFirstFreeBoard(&params) != 0)
            return true;
        why = list.GetFreeSize() == 0 && list.GetFirstBoard(&params) != 0 ? "every board is in use"
                                                                          : "no board found";
        return false;
    }
    // Walks the whole list and not just the free boards, so that a board in use is reported
    // differently from one that does not exist.
    for (int more = list.GetFirstBoard(&params); more != 0; more = list.GetNextBoard(&params)) {
        if (params.nIndex != device)
            continue;
        if (list.IsBoardFree(&params) == 0) {
            why = "device " + std::to_string(device) + " is in use";
            return false;
        }
        return true;
    }
    why = "device " + std::to_string(device) + " not found";
    return false;
}

} // namespace

int main(int argc, char** argv) {
    int device = -1;
    int image = 0;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if ((arg == "--device" || arg == "--image") && i + 1 < argc) {
            int value = 0;
            if (!ParseInt(argv[++i], value))
                return Usage(("bad value for " + arg).c_str());
            (arg == "--device" ? device : image) = value;
        } else if (arg == "-h" || arg == "--help") {
            Usage(nullptr);
            return kExitOk;
        } else if (arg == "--version") {
            std::printf("qxflash %s (driver API %d)\n", QX_VERSION, QX_DRIVER_API_VERSION);
            return kExitOk;
        } else {
            return Usage(("unknown argument \"" + arg + "\"").c_str());
        }
    }
    if (image != 1 && image != 2)
        return Usage("--image must be 1 or 2");

    CQxDeviceList list;
    CQxBoardManager::Instance().GetDeviceList(list);
    _SBoardOpenParams params{};
    std::string why;
    if (!FindBoard(list, device, params, why)) {
        std::fprintf(stderr, "qxflash: %s\n", why.c_str());
        return kExitFailed;
    }
    const _QXDEVICEINFO* info = list.GetDeviceInfo(&params);
    if (info == nullptr || info->DeviceType != 0x31 || info->Flags[2] == 0) {
        std::fprintf(stderr, "qxflash: the board does not keep its FPGA images in flash\n");
        return kExitFailed;
    }
    CQXBoardPlayRec controller;
    if (controller.BoardOpen(params, 1) == 0) {
        std::fprintf(stderr, "qxflash: the board could not be opened\n");
        return kExitFailed;
    }
    CQXBoard* board = controller.GetCurBoard();
    const int index = image - 1;
    int status = kExitFailed;
    board->FpgaUpdateSetNum(index);
    const std::string file = board->FpgaUpdateGetProgFilename();
    std::printf("Image file: %s\n", file.c_str());
    int current = 0;
    if (board->FpgaUpdateCheckVersion(index, current) != 0) {
        uint8_t word[2] = {};
        uint32_t length = sizeof word;
        if (board->GetPrivateEEpromData(word, static_cast<uint16_t>(QX_EEPROM_FPGA_VERSIONS + 2 * index),
                                        length, QX_EEPROM_PRIVATE_ACCESS) != 0 &&
            length == sizeof word)
            std::printf("Stored image %d: %s (version %u)\n", image, current ? "current" : "not current",
                        static_cast<unsigned>(QxGetLE16(word)));
        else
            std::printf("Stored image %d: %s\n", image, current ? "current" : "not current");
    }
    std::fflush(stdout);
    // The file is looked at before the flash is touched: what cannot be written leaves the stored image
    // as it is.
    struct stat st {};
    if (board->FpgaUpdateProgFileValid() == 0 || stat(file.c_str(), &st) != 0) {
        std::printf("Flash image %d: failed: image file %s not found\n", image, file.c_str());
    } else if (!S_ISREG(st.st_mode)) {
        std::printf("Flash image %d: failed: image file %s is not a regular file\n", image, file.c_str());
    } else if (st.st_size == 0) {
        std::printf("Flash image %d: failed: image file %s is empty\n", image, file.c_str());
    } else if (static_cast<uint64_t>(st.st_size) > CQXFPGAUpdate::kImageCapacity) {
        std::printf("Flash image %d: failed: image file %s has %lld bytes, more than an image of the flash "
                    "holds (%u)\n",
                    image, file.c_str(), static_cast<long long>(st.st_size), CQXFPGAUpdate::kImageCapacity);
    } else {
        std::printf("New image %d: version %u, %lld bytes\n", image,
                    static_cast<unsigned>(CQXFPGAUpdate::kImageVersion), static_cast<long long>(st.st_size));
        std::fflush(stdout);
        SysSetupConsoleHandlers();
        SysSetConsoleBreakCallback(OnBreak);
        std::atomic<bool> done{false};
        std::atomic<int> result{0};
        board->FpgaUpdateReset();
        std::thread worker([&] {
            result = board->FpgaUpdateProg();
            done = true;
        });
        auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        bool broke = false;
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (s_breaks.load() > 0 && !broke) {
                broke = true;
                board->FpgaUpdateProgBreak();
            }
            if (std::chrono::steady_clock::now() >= next) {
                next += std::chrono::seconds(1);
                std::printf("Progress: %d%% (%s)\n", board->FpgaUpdateGetProgress(),
                            board->FpgaUpdateGetStat() == 2 ? "verifying" : "programming");
                std::fflush(stdout);
            }
        }
        worker.join();
        SysClearBreak();
        const std::string failure = board->FpgaUpdateGetFailure();
        if (board->FpgaUpdateGetStat() == 3) {
            std::printf("Flash image %d: finished and verified\n", image);
            status = kExitOk;
        } else if (broke) {
            std::printf("Flash image %d: failed: stopped on request\n", image);
        } else if (!failure.empty()) {
            std::printf("Flash image %d: failed: %s\n", image, failure.c_str());
        } else if (result == 0) {
            std::printf("Flash image %d: failed: the update could not start\n", image);
        } else {
            std::printf("Flash image %d: failed\n", image);
        }
    }
    controller.BoardClose();
    return status;
}
