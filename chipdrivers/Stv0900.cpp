#include "chipdrivers/Stv0900.h"

#include "system/SysFunc.h"

#include <array>
#include <memory>
#include <new>

// State behind the opaque handle. tuner.context points back at this object, so it must stay at one
// address and not be copied or moved while the tuner is in use.
struct FE_STV0900_Internal {
    uint8_t address = 0xD0;
    STV0900_I2cFn_t i2c = nullptr;
    std::function<void(uint32_t)> wait;
    STV0900_RepeaterFn_t repeaterFn = nullptr;
    STB6100_Tuner_t tuner;
};

namespace {

constexpr uint32_t kMasterClockHz = 135000000;
constexpr uint32_t kSearchBoundMs = 500;
constexpr uint32_t kPollMs = 10;
constexpr uint32_t kTunerLockMs = 2;

bool Defined(uint16_t reg) {
    return reg >= STV0900_FIRST && reg <= STV0900_LAST;
}

// count bytes from reg into data.
FE_STV0900_Error_t ReadRegs(FE_STV0900_Internal& chip, uint16_t reg, uint8_t* data, uint32_t count) {
    if (count == 0 || count > 16)
        return FE_STV0900_BAD_PARAMETER;
    // The buffer serves both ways: the register address goes in through its first two bytes and
    // the data comes back from its start. Copying only after success leaves the caller's data
    // unchanged on failure.
    std::array<uint8_t, 16> buffer{};
    buffer[0] = static_cast<uint8_t>(reg >> 8);
    buffer[1] = static_cast<uint8_t>(reg);
    if (chip.i2c(0, chip.address, buffer.data(), count) != 0)
        return FE_STV0900_I2C_ERROR;
    for (uint32_t i = 0; i < count; i++)
        data[i] = buffer[i];
    return FE_STV0900_NO_ERROR;
}

FE_STV0900_Error_t WriteRegs(FE_STV0900_Internal& chip, uint16_t reg, const uint8_t* data, uint32_t count) {
    std::array<uint8_t, 2 + 16> buffer{};
    // 16 data bytes are the most that fit behind the two address bytes.
    if (count == 0 || count > 16)
        return FE_STV0900_BAD_PARAMETER;
    buffer[0] = static_cast<uint8_t>(reg >> 8);
    buffer[1] = static_cast<uint8_t>(reg);
    for (uint32_t i = 0; i < count; i++)
        buffer[2 + i] = data[i];
    return chip.i2c(1, chip.address, buffer.data(), 2 + count) == 0 ? FE_STV0900_NO_ERROR
                                                                    : FE_STV0900_I2C_ERROR;
}

FE_STV0900_Error_t WriteReg(FE_STV0900_Internal& chip, uint16_t reg, uint8_t value) {
    return WriteRegs(chip, reg, &value, 1);
}

// The board's wait; false when a break ended it (or came before it), which ends the search.
bool Wait(const FE_STV0900_Internal& chip, uint32_t ms) {
    if (chip.wait)
        chip.wait(ms);
    return !SysBreakRequested();
}

// Adapts the tuner's untyped callback to the handle. The board's own repeater function is used if
// one was stored, otherwise the register write in STV0900_RepeaterFn.
int OpenRepeater(void* context) {
    auto* chip = static_cast<FE_STV0900_Internal*>(context);
    return chip->repeaterFn != nullptr ? chip->repeaterFn(chip) : STV0900_RepeaterFn(chip);
}

} // namespace

int STV0900_RepeaterFn(FE_STV0900_Handle_t handle) {
    if (handle == nullptr)
        return FE_STV0900_INVALID_HANDLE;
    // 0xF002 bit 0: open the path-1 repeater for the next transaction.
    return WriteReg(*handle, STV0900_REPEATER, 0x01);
}

// Builds the driver object first and talks to the chip afterwards. Each failure returns null, and
// the unique_ptr frees the object on the way out; registers written by then keep their values.
FE_STV0900_Handle_t FE_STV0900_Init(const FE_STV0900_InitParams_t& params) {
    if (params.i2c == nullptr || params.quartzHz == 0)
        return nullptr;
    // The master clock is quartz x N / 2.
    const uint32_t ratio = 2 * kMasterClockHz / params.quartzHz;
    // The division drops remainders, so the product is checked against the exact clock. A 27 MHz
    // quartz gives N = 10 and 135 MHz and passes; 16 MHz gives 16 and 128 MHz and is refused. N
    // must also fit the one-byte clock register.
    if (ratio == 0 || ratio > 0xFF || params.quartzHz * ratio / 2 != kMasterClockHz)
        return nullptr;
    auto chip = std::make_unique<FE_STV0900_Internal>();
    chip->address = params.demod.address;
    chip->i2c = params.i2c;
    chip->wait = params.wait;
    chip->repeaterFn = params.tuner1.repeater != 0 ? params.tuner1.repeaterFn : nullptr;
    chip->tuner.address = params.tuner1.address;
    chip->tuner.i2c = params.i2c;
    chip->tuner.openRepeater = OpenRepeater;
    // The address stays valid after release() below, which gives up ownership without moving the
    // object.
    chip->tuner.context = chip.get();

    uint8_t id = 0;
    if (ReadRegs(*chip, STV0900_ID, &id, 1) != FE_STV0900_NO_ERROR || id != STV0900_ID_VALUE)
        return nullptr;
    // Wake, master clock, TS output modes of both paths.
    if (WriteReg(*chip, STV0900_STANDBY, 0x00) != FE_STV0900_NO_ERROR ||
        WriteReg(*chip, STV0900_MCLK, static_cast<uint8_t>(ratio)) != FE_STV0900_NO_ERROR ||
        WriteReg(*chip, STV0900_TSMODE1, static_cast<uint8_t>(params.path1TsMode)) != FE_STV0900_NO_ERROR ||
        WriteReg(*chip, STV0900_TSMODE2, static_cast<uint8_t>(params.path2TsMode)) != FE_STV0900_NO_ERROR)
        return nullptr;
    // The tuner comes last because its transfers pass through the demodulator, which must be
    // awake. Other tuner types are left alone.
    if (params.tuner1Type == 0 && STB6100_Init(chip->tuner) != 0)
        return nullptr;
    // From here the caller owns the object and must hand it to FE_STV0900_Term.
    return chip.release();
}

FE_STV0900_Error_t FE_STV0900_Search(FE_STV0900_Handle_t handle, const FE_STV0900_SearchParams_t& params) {
    if (handle == nullptr)
        return FE_STV0900_INVALID_HANDLE;
    if (params.path != 1 || params.symbolRate < 100000 || params.symbolRate > 70000000 ||
        params.searchRange < 100000 || params.searchRange > 50000000)
        return FE_STV0900_BAD_PARAMETER;
    FE_STV0900_Internal& chip = *handle;
    if (STB6100_SetFrequency(chip.tuner, params.frequencyKhz, params.symbolRate) != 0)
        return FE_STV0900_I2C_ERROR;
    if (!Wait(chip, kTunerLockMs))
        return FE_STV0900_SEARCH_FAILED;
    int tunerLocked = 0;
    if (STB6100_GetLock(chip.tuner, tunerLocked) != 0)
        return FE_STV0900_I2C_ERROR;
    // Symbol rate (32 bits, big-endian), then the search start.
    const std::array<uint8_t, 4> rate = {
        static_cast<uint8_t>(params.symbolRate >> 24), static_cast<uint8_t>(params.symbolRate >> 16),
        static_cast<uint8_t>(params.symbolRate >> 8), static_cast<uint8_t>(params.symbolRate)};
    if (WriteRegs(chip, STV0900_SYMBOLRATE, rate.data(), 4) != FE_STV0900_NO_ERROR ||
        WriteReg(chip, STV0900_SEARCH, 0x01) != FE_STV0900_NO_ERROR)
        return FE_STV0900_I2C_ERROR;
    if (tunerLocked == 0)
        return FE_STV0900_SEARCH_FAILED;
    for (uint32_t waited = 0; waited <= kSearchBoundMs; waited += kPollMs) {
        uint8_t status = 0;
        if (ReadRegs(chip, STV0900_STATUS, &status, 1) != FE_STV0900_NO_ERROR)
            return FE_STV0900_I2C_ERROR;
        // Bit 1: final lock.
        if ((status & 0x02) != 0)
            return FE_STV0900_NO_ERROR;
        if (waited < kSearchBoundMs && !Wait(chip, kPollMs))
            return FE_STV0900_SEARCH_FAILED;
    }
    return FE_STV0900_SEARCH_FAILED;
}

FE_STV0900_Error_t FE_STV0900_GetSignalInfo(FE_STV0900_Handle_t handle, int path,
                                            FE_STV0900_SignalInfo_t* info) {
    if (handle == nullptr || info == nullptr)
        return FE_STV0900_INVALID_HANDLE;
    if (path != 1)
        return FE_STV0900_BAD_PARAMETER;
    // One read covers 0xF030 to 0xF03B, so the values come from the same transfer. It ends just
    // before the IQ port at 0xF03C.
    std::array<uint8_t, 12> r{};
    const FE_STV0900_Error_t error = ReadRegs(*handle, STV0900_STATUS, r.data(), 12);
    if (error != FE_STV0900_NO_ERROR)
        return error;
    *info = {};
    // 0xF030: bit 0 carrier, bit 1 final lock, bit 2 TS line.
    info->carrier = r[0] & 0x01;
    info->locked = (r[0] >> 1) & 0x01;
    info->tsLine = (r[0] >> 2) & 0x01;
    // 0xF031: 1 DVB-S2, 2 DSS, 3 DVB-S (0 none found).
    info->standard = r[1];
    info->puncture = r[2];
    info->modcod = r[3] & 0x1F;
    // 0xF034: bit 0 pilots, bit 1 short frames, bits 2-3 roll-off, bit 4 spectrum inverted.
    info->pilots = r[4] & 0x01;
    info->frameLength = (r[4] >> 1) & 0x01;
    info->rolloff = (r[4] >> 2) & 0x03;
    info->spectrum = (r[4] >> 4) & 0x01;
    // The byte is signed: 0xCE means -50 dBm.
    info->power = static_cast<int8_t>(r[5]);
    // Two bytes, high first, read as unsigned: 00 7B is 123, or 12.3 dB.
    info->cn = static_cast<int32_t>(r[6] << 8 | r[7]);
    info->ber = static_cast<uint32_t>(r[8]) << 24 | static_cast<uint32_t>(r[9]) << 16 |
                static_cast<uint32_t>(r[10]) << 8 | r[11];
    return FE_STV0900_NO_ERROR;
}

// Makes one bus transfer per point. An error ends the loop with the earlier points already in the
// buffer, and 0 points succeed without touching the bus.
FE_STV0900_Error_t FE_STV0900_GetIQConst(FE_STV0900_Handle_t handle, int path, int8_t* buffer,
                                         uint32_t points) {
    if (handle == nullptr || buffer == nullptr)
        return FE_STV0900_INVALID_HANDLE;
    if (path != 1)
        return FE_STV0900_BAD_PARAMETER;
    for (uint32_t i = 0; i < points; i++) {
        // The IQ port does not increment: two bytes are I then Q of one point.
        std::array<uint8_t, 2> pair{};
        const FE_STV0900_Error_t error = ReadRegs(*handle, STV0900_IQ, pair.data(), 2);
        if (error != FE_STV0900_NO_ERROR)
            return error;
        buffer[2 * i] = static_cast<int8_t>(pair[0]);
        buffer[2 * i + 1] = static_cast<int8_t>(pair[1]);
    }
    return FE_STV0900_NO_ERROR;
}

// Gives direct access to the registers from 0xF000 to 0xF7FF. The value is 32 bits wide but must
// fit one byte; a larger one is refused rather than cut.
FE_STV0900_Error_t FE_STV0900_SetReg(FE_STV0900_Handle_t handle, uint16_t reg, uint32_t value) {
    if (handle == nullptr)
        return FE_STV0900_INVALID_HANDLE;
    if (!Defined(reg) || value > 0xFF)
        return FE_STV0900_BAD_PARAMETER;
    return WriteReg(*handle, reg, static_cast<uint8_t>(value));
}

FE_STV0900_Error_t FE_STV0900_GetReg(FE_STV0900_Handle_t handle, uint16_t reg, uint32_t* value) {
    if (handle == nullptr || value == nullptr)
        return FE_STV0900_INVALID_HANDLE;
    if (!Defined(reg))
        return FE_STV0900_BAD_PARAMETER;
    uint8_t byte = 0;
    const FE_STV0900_Error_t error = ReadRegs(*handle, reg, &byte, 1);
    // On failure value keeps what the caller had in it.
    if (error == FE_STV0900_NO_ERROR)
        *value = byte;
    return error;
}

FE_STV0900_Error_t FE_STV0900_Term(FE_STV0900_Handle_t handle) {
    if (handle == nullptr)
        return FE_STV0900_INVALID_HANDLE;
    // Takes the object back, so it is freed on return even if the standby write fails. The handle
    // must not be used again whatever the result.
    std::unique_ptr<FE_STV0900_Internal> chip(handle);
    // 0xF001 bit 0: standby.
    return WriteReg(*chip, STV0900_STANDBY, 0x01);
}
