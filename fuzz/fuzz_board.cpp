// Fuzz target of the board object on a simulated board. Each input describes one board: eight identity
// bytes (model, bus, injected faults, the sub-device record), then the EEPROM image (412 bytes, padded
// with 0xFF as a fresh EEPROM, longer input ignored). The board is built from scratch in a farm made
// once, a CQXBoard is constructed on it, asked for its names, and destroyed; some inputs also build
// and destroy the demo board.
//
// After a clean close the private area must be closed consistently whatever it held before: close
// marker 1, the checksum over private bytes 0..247 matching, the stored register record in place.
// That is only checked when no injected fault touched the EEPROM requests.
#include "board/ChSum.h"
#include "board/QXBoard.h"
#include "board/QXDemoBoard.h"
#include "board/QXEeprom.h"
#include "board/QxRegisters.h"
#include "common/QxDriverApi.h"
#include "sim/farm/SimFarm.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kIdentityBytes = 8;

constexpr uint16_t kProducts[] = {0x7001, 0x0020, 0x1234, 0xFFFF};
constexpr uint8_t kDeviceTypes[] = {3, 0x20, 0x2C, 0x2D, 0x2E, 0x45, 0x48, 0xFF};
// Requests that can be made to fail, one per bit of identity byte 2.
constexpr uint32_t kFailable[] = {QXREQ_FPGA_STATUS, QXREQ_REG_STATUS,  QXREQ_REG_START,
                                  QXREQ_REG_WRITE,   QXREQ_REG_READ,    QXREQ_EEPROM_ADDRESS,
                                  QXREQ_EEPROM_READ, QXREQ_EEPROM_WRITE};
constexpr const char kFpga[] = "FZASI";
constexpr const char kFpgaDefault[] = "FZASIDEF";

std::string s_Farm;
std::string s_Node;

bool TouchesEeprom(uint32_t request) {
    return request == QXREQ_EEPROM_ADDRESS || request == QXREQ_EEPROM_READ || request == QXREQ_EEPROM_WRITE;
}

// A name field of the sub-device record in one of four shapes: a usual name, empty, the longest that
// fits with its NUL, and all 30 bytes without a NUL.
void SetName(char (&field)[30], const char* usual, unsigned shape) {
    memset(field, 0, sizeof field);
    switch (shape & 3) {
    case 0:
        snprintf(field, sizeof field, "%s", usual);
        break;
    case 1:
        break;
    case 2:
        memset(field, 'N', sizeof field - 1);
        break;
    default:
        memset(field, 'F', sizeof field);
        break;
    }
}

// A name getter with a buffer of exactly len bytes: the copy fits, ends with a NUL and says how long
// it is.
template <typename Getter> void CheckName(Getter get, uint32_t len) {
    auto buf = std::make_unique<char[]>(len > 0 ? len : 1);
    uint32_t inOut = len;
    const int copied = get(buf.get(), inOut);
    if (len == 0) {
        if (copied != 0 || inOut != 0)
            __builtin_trap();
        return;
    }
    if (copied < 0 || static_cast<uint32_t>(copied) != inOut || inOut >= len || strlen(buf.get()) != inOut)
        __builtin_trap();
}

bool Fresh(const std::string& node) {
    std::error_code ec;
    std::filesystem::remove_all(node, ec);
    return !ec;
}

} // namespace

// Construction holds the front-end reset pulse with SysSleep; the simulator does not time it.
extern "C" int __wrap_usleep(useconds_t) {
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The board prints on standard output when a node does not open.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qxfuzzboard.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("fuzz_board: cannot create the farm");
        abort();
    }
    s_Farm = pattern;
    setenv(QX_SIM_ENV, s_Farm.c_str(), 1);
    std::string error;
    if (!SimFarmWriteImages(s_Farm, kFpga, kFpgaDefault, error)) {
        fprintf(stderr, "fuzz_board: %s\n", error.c_str());
        abort();
    }
    s_Node = s_Farm + "/qxldvs0";
    atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(s_Farm, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t id[kIdentityBytes] = {};
    memcpy(id, data, std::min(size, kIdentityBytes));
    std::array<uint8_t, QX_EEPROM_SIZE> eeprom;
    eeprom.fill(0xFF);
    if (size > kIdentityBytes)
        memcpy(eeprom.data(), data + kIdentityBytes, std::min(size - kIdentityBytes, eeprom.size()));

    // Byte 0: model, bus, FPGA configured, open fault, demo board.
    SimBoardConf conf;
    conf.product = kProducts[id[0] & 3];
    conf.usb = (id[0] & 0x04) != 0;
    conf.fpga = kFpga;
    conf.fpgaDefault = kFpgaDefault;
    const bool configured = (id[0] & 0x08) != 0;
    conf.openFail = (id[0] & 0x30) == 0x30;
    const bool demo = (id[0] & 0xC0) == 0xC0;
    // Byte 1: register access status bits. Byte 2: failing requests. Byte 3: short transfers.
    conf.regStatus = id[1];
    bool eepromFault = conf.openFail;
    for (size_t bit = 0; bit < std::size(kFailable); bit++) {
        if ((id[2] >> bit) & 1) {
            conf.fail.insert(kFailable[bit]);
            eepromFault = eepromFault || TouchesEeprom(kFailable[bit]);
        }
    }
    if (id[3] & 1)
        conf.shortRead = id[3] >> 2;
    if (id[3] & 2)
        conf.shortWrite = id[3] >> 2;
    conf.play = (id[4] & 0x08) == 0;
    conf.record = (id[4] & 0x10) == 0;

    // The board, fresh, with the input's EEPROM image and FPGA state.
    std::string node, error;
    if (!Fresh(s_Node) || !SimFarmAddBoard(s_Farm, conf, node, error) || node != s_Node) {
        fprintf(stderr, "fuzz_board: cannot reset the board: %s\n", error.c_str());
        abort();
    }
    SimBoardState state = SimNewBoardState(conf, 0);
    state.eeprom = eeprom;
    state.configured = configured;
    state.image = configured ? std::string(kFpgaDefault) + QxFpgaModeSuffix[FPGA_DVB_DEFAULT] : "";
    state.mode = configured ? FPGA_DVB_DEFAULT : -1;
    if (!SimNodeSaveState(node, state, error)) {
        fprintf(stderr, "fuzz_board: %s\n", error.c_str());
        abort();
    }

    // Bytes 4 to 7: the sub-device record.
    _QXDEVICEINFO info{};
    info.DeviceType = kDeviceTypes[id[4] & 7];
    info.HwInfo = 1;
    info.Play = (id[4] & 0x20) == 0 ? 1 : 0;
    info.Record = (id[4] & 0x40) == 0 ? 1 : 0;
    // One front-end kind field (RxSat, RxCable, RxTerr, ModSat, ModCable, ModTerr) and its value.
    uint8_t* kinds[] = {&info.RxSat,  &info.RxCable,  &info.RxTerr,
                        &info.ModSat, &info.ModCable, &info.ModTerr};
    if ((id[5] & 7) < std::size(kinds))
        *kinds[id[5] & 7] = static_cast<uint8_t>((id[5] >> 3) & 7);
    SetName(info.FriendlyName, "QX Fuzz ASI", id[6]);
    SetName(info.FpgaFileName, kFpga, id[6] >> 2);
    SetName(info.FpgaDefaultFileName, kFpgaDefault, id[6] >> 4);
    info.BcdDevice = 1;
    info.UsbDevice = ((id[7] & 1) != 0) != conf.usb ? 1 : 0; // bit 0: the record disagrees with the bus
    info.SerialNumber = -1;
    info.Location = {{1, 2, 3, 4}};
    const uint32_t nameLength = (id[7] >> 1) & 0x3F;

    {
        _SBoardOpenParams params{node.data(), 0};
        CQXBoard board(&params, &info);
        CheckName([&](char* buf, uint32_t& len) { return board.GetFriendlyName(buf, len); }, nameLength);
        CheckName([&](char* buf, uint32_t& len) { return board.GetFpgaFileName(buf, len); }, nameLength);
        CheckName([&](char* buf, uint32_t& len) { return board.GetFpgaDefaultFileName(buf, len); },
                  nameLength);
        auto location = std::make_unique<char[]>(nameLength > 0 ? nameLength : 1);
        uint32_t locationLength = nameLength;
        board.GetDeviceLocationString(location.get(), locationLength);
        if (nameLength > 0 && strlen(location.get()) >= nameLength)
            __builtin_trap();
    }

    SimBoardState closed;
    if (!SimNodeLoadState(node, closed, error)) {
        fprintf(stderr, "fuzz_board: %s\n", error.c_str());
        abort();
    }
    if (!eepromFault) {
        const uint8_t* priv = closed.eeprom.data() + QX_EEPROM_PRIVATE_START;
        if (priv[QX_EEPROM_CLOSE_MARKER] != 1)
            __builtin_trap();
        ChSumClear();
        ChSumAdd(priv, QX_EEPROM_PRIVATE_CACHE);
        if (!ChSumCheck())
            __builtin_trap();
        if (priv[QX_REGRECORD_OFFSET] != (QX_REGRECORD_MAGIC & 0xFF) ||
            priv[QX_REGRECORD_OFFSET + 1] != (QX_REGRECORD_MAGIC >> 8))
            __builtin_trap();
    }

    if (demo) {
        // The demo board never reaches a board of the farm.
        { CQXDemoBoard board; }
        SimBoardState after;
        if (!SimNodeLoadState(node, after, error)) {
            fprintf(stderr, "fuzz_board: %s\n", error.c_str());
            abort();
        }
        if (after.eeprom != closed.eeprom || after.words != closed.words)
            __builtin_trap();
    }
    return 0;
}
