/*
 * Drives a demodulator chip and the small I2C master inside it through 16-bit register addresses
 * on the board's bus. Each public call checks its arguments, takes the one driver mutex and then
 * goes through ReadRegs or WriteRegs, so a sequence of several transfers is not interleaved with
 * another caller's. The chip holds the set-up and acquisition state; the code itself keeps nothing
 * but the mutex. A caller normally initialises, loads the AGC table and MPEG flags, starts a mode
 * and then polls lock before reading quality and error counts.
 */
#include "chipdrivers/Nxt200x.h"

#include "bus/QXi2c.h"

#include <algorithm>
#include <mutex>

namespace {

// Device index of the demodulator on the board's first I2C master.
constexpr uint8_t kIndex = 4;

// Registers (docs/sim-chips.md, "NXT200x + PLL").
constexpr uint16_t R_ID = 0x000;
constexpr uint16_t R_SETUP = 0x001;
constexpr uint16_t R_MPEG_MODE = 0x008;
constexpr uint16_t R_MPEG_POLARITY = 0x009;
constexpr uint16_t R_MODE = 0x010; // 16 bits
constexpr uint16_t R_ACQ_CONTROL = 0x012;
constexpr uint16_t R_ACQ_STATE = 0x013;
constexpr uint16_t R_FAT_LOCK = 0x030;
constexpr uint16_t R_SQI = 0x031; // 16 bits
constexpr uint16_t R_FORMAT = 0x033;
constexpr uint16_t R_RS_ERR = 0x034;
constexpr uint16_t R_RS_CORR = 0x035; // 32 bits
constexpr uint16_t R_IIC_ADDRESS = 0x041;
constexpr uint16_t R_IIC_DATA = 0x043;
constexpr uint16_t R_IIC_STATUS = 0x048;
constexpr uint16_t R_AGC_TABLE = 0x300;
// Upper bound for NxtGetRegister only; the AGC table at 0x300 lies above it and is reached through
// NxtSetFatAgcData.
constexpr uint16_t kLastRegister = 0x1FF;

constexpr uint8_t kChipId = 0x5C;
constexpr uint8_t kAcqStart = 0x01;
// Internal-master control: bit 0 go, bit 1 read.
constexpr uint8_t kIicWrite = 0x01;
constexpr uint8_t kIicRead = 0x03;
// Internal-master status: bit 0 busy, bits 1-2 failure.
constexpr uint8_t kIicBusy = 0x01;
constexpr uint8_t kIicFailed = 0x06;
// Status reads before the internal master counts as stuck.
constexpr int kIicPolls = 16;
// The AGC table goes out in two blocks: the bus carries at most 255 bytes a transfer.
constexpr uint32_t kAgcBlock = 128;

// Register access, one caller at a time (the tuner transfer takes several steps).
std::mutex& DriverLock() {
    // One mutex serves every bus. It is not recursive, so a function that holds it must use the
    // helpers above the public functions and not call another public function, which would
    // deadlock.
    static std::mutex lock;
    return lock;
}

// Sends the register address and the values as one transfer, so consecutive registers are filled
// from reg upwards. The caller holds the driver lock. WriteI2C reports success as non-zero, the
// reverse of NXT_OK, hence the translation at the end.
int32_t WriteRegs(CI2cBus* bus, uint16_t reg, const uint8_t* values, uint32_t count) {
    std::array<uint8_t, 2 + kAgcBlock> buffer{};
    // Keeps the copy below inside the buffer: 2 address bytes plus at most 128 values make 130.
    if (count > kAgcBlock)
        return NXT_ERROR_ARG;
    // Two-byte register address, high byte first.
    buffer[0] = static_cast<uint8_t>(reg >> 8);
    buffer[1] = static_cast<uint8_t>(reg & 0xFF);
    std::copy(values, values + count, buffer.begin() + 2);
    return bus->WriteI2C(kIndex, buffer.data(), 2 + count, 1, 1, 0) != 0 ? NXT_OK : NXT_ERROR_I2C;
}

int32_t WriteReg(CI2cBus* bus, uint16_t reg, uint8_t value) {
    return WriteRegs(bus, reg, &value, 1);
}

// Reading takes two transfers: the first sets the chip's register address, the second fetches the
// bytes from there. The driver lock must be held across both, or another caller could move the
// address in between.
int32_t ReadRegs(CI2cBus* bus, uint16_t reg, uint8_t* values, uint32_t count) {
    std::array<uint8_t, 2> address{static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF)};
    if (bus->WriteI2C(kIndex, address.data(), 2, 1, 1, 0) == 0 ||
        bus->ReadI2C(kIndex, values, count, 1, 1, 0) == 0)
        return NXT_ERROR_I2C;
    return NXT_OK;
}

// Shared by the MPEG mode and polarity setters. The range check matters because a value above 1
// would spill into the neighbouring flag's bit. Flags 1, 0, 1, 0 give 0x05.
int32_t Flags4(CI2cBus* bus, uint16_t reg, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (bus == nullptr || a > 1 || b > 1 || c > 1 || d > 1)
        return NXT_ERROR_ARG;
    std::lock_guard<std::mutex> hold(DriverLock());
    // One flag a bit, the first in bit 0.
    return WriteReg(bus, reg, static_cast<uint8_t>(a | b << 1 | c << 2 | d << 3));
}

// Lock status without taking the driver lock.
int32_t Locked(CI2cBus* bus, bool& locked) {
    // The callers already hold the mutex, so taking it here would deadlock. A failed read leaves
    // locked false and returns the error, which lets callers tell "no lock" from "no answer".
    uint8_t value = 0;
    const int32_t result = ReadRegs(bus, R_FAT_LOCK, &value, 1);
    // Bit 0: FAT lock.
    locked = result == NXT_OK && (value & 0x01) != 0;
    return result;
}

} // namespace

// Writes nothing until the ID register has answered with the expected value, so a different device
// at this index is left untouched.
int32_t NxtInit200XDriver(CI2cBus* bus, uint32_t variant) {
    if (bus == nullptr || variant != 2)
        return NXT_ERROR_ARG;
    std::lock_guard<std::mutex> hold(DriverLock());
    uint8_t id = 0;
    if (ReadRegs(bus, R_ID, &id, 1) != NXT_OK)
        return NXT_ERROR_I2C;
    if (id != kChipId)
        return NXT_ERROR_CHIP;
    // The accepted variant, 2, is itself the set-up value; NxtExitDriver later writes 0 to the
    // same register.
    return WriteReg(bus, R_SETUP, static_cast<uint8_t>(variant));
}

int32_t NxtSetFatAgcData(CI2cBus* bus, const std::array<uint8_t, NXT_AGC_TABLE_SIZE>& table) {
    if (bus == nullptr)
        return NXT_ERROR_ARG;
    std::lock_guard<std::mutex> hold(DriverLock());
    // Two rounds: bytes 0..127 go to 0x300 and 128..255 to 0x380. Each round sends a full block,
    // so the table size must stay a multiple of kAgcBlock. A failure in the second round leaves
    // the first half loaded.
    for (uint32_t done = 0; done < table.size(); done += kAgcBlock) {
        const int32_t result =
            WriteRegs(bus, static_cast<uint16_t>(R_AGC_TABLE + done), table.data() + done, kAgcBlock);
        if (result != NXT_OK)
            return result;
    }
    return NXT_OK;
}

int32_t NxtSetMpegMode(CI2cBus* bus, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Flags4(bus, R_MPEG_MODE, a, b, c, d);
}

int32_t NxtSetMpegPolarity(CI2cBus* bus, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Flags4(bus, R_MPEG_POLARITY, a, b, c, d);
}

// Uses the same control register as the start command; 0x80 is the only value let through.
int32_t NxtStop(CI2cBus* bus, uint32_t how) {
    if (bus == nullptr || how != 0x80)
        return NXT_ERROR_ARG;
    std::lock_guard<std::mutex> hold(DriverLock());
    return WriteReg(bus, R_ACQ_CONTROL, static_cast<uint8_t>(how));
}

// Starts the acquisition and reads its state once, without waiting for lock; callers poll
// NxtGetFatLockStatus for that.
int32_t NxtStart(CI2cBus* bus, uint32_t mode, uint32_t* status) {
    if (bus == nullptr || status == nullptr ||
        (mode != NXT_MODE_QAM256 && mode != NXT_MODE_QAM64 && mode != NXT_MODE_VSB))
        return NXT_ERROR_ARG;
    std::lock_guard<std::mutex> hold(DriverLock());
    // Mode word (high byte first), then the start command.
    const std::array<uint8_t, 3> start{static_cast<uint8_t>(mode >> 8), static_cast<uint8_t>(mode & 0xFF),
                                       kAcqStart};
    // The mode occupies 0x010 and 0x011 and the control register follows at 0x012, so one write
    // sets the mode before the start takes effect. QAM256 goes out as 0x20, 0x00, 0x01.
    int32_t result = WriteRegs(bus, R_MODE, start.data(), static_cast<uint32_t>(start.size()));
    if (result != NXT_OK)
        return result;
    uint8_t state = 0;
    // If this read fails the start command has already been sent, and status keeps its old value.
    result = ReadRegs(bus, R_ACQ_STATE, &state, 1);
    if (result == NXT_OK)
        *status = state;
    return result;
}

int32_t NxtExitDriver(CI2cBus* bus) {
    if (bus == nullptr)
        return NXT_ERROR_ARG;
    std::lock_guard<std::mutex> hold(DriverLock());
    // Set-up 0 releases the chip.
    return WriteReg(bus, R_SETUP, 0);
}

int32_t NxtGetFatLockStatus(CI2cBus* bus, uint32_t* locked) {
    if (bus == nullptr || locked == nullptr)
        return NXT_ERROR_ARG;
    std::lock_guard<std::mutex> hold(DriverLock());
    bool on = false;
    const int32_t result = Locked(bus, on);
    if (result == NXT_OK)
        *locked = on ? 1 : 0;
    return result;
}

// The test of reg comes before the subtraction, which would otherwise wrap around. From 0x1FE, for
// example, at most 2 registers may be read.
int32_t NxtGetRegister(CI2cBus* bus, uint32_t reg, uint32_t count, uint8_t* values) {
    if (bus == nullptr || values == nullptr || count == 0 || reg > kLastRegister ||
        count > kLastRegister + 1 - reg)
        return NXT_ERROR_ARG;
    std::lock_guard<std::mutex> hold(DriverLock());
    return ReadRegs(bus, static_cast<uint16_t>(reg), values, count);
}

int32_t NxtGetRSErrCount(CI2cBus* bus, uint8_t* count) {
    if (bus == nullptr || count == nullptr)
        return NXT_ERROR_ARG;
    std::lock_guard<std::mutex> hold(DriverLock());
    bool locked = false;
    // The lock check and the counter read share one hold of the mutex, so no other driver call
    // falls between them.
    const int32_t result = Locked(bus, locked);
    *count = 0;
    // Without lock the call still succeeds, with a count of 0; the counter register is not read.
    if (result != NXT_OK || !locked)
        return result;
    return ReadRegs(bus, R_RS_ERR, count, 1);
}

int32_t NxtGetRSCorrCount(CI2cBus* bus, uint32_t* count) {
    if (bus == nullptr || count == nullptr)
        return NXT_ERROR_ARG;
    std::lock_guard<std::mutex> hold(DriverLock());
    bool locked = false;
    int32_t result = Locked(bus, locked);
    *count = 0;
    if (result != NXT_OK || !locked)
        return result;
    // Four bytes, highest first: 00 00 01 2C gives 300. The casts to 32 bits keep a top byte of
    // 0x80 or more from being shifted into the sign bit of an int.
    std::array<uint8_t, 4> bytes{};
    result = ReadRegs(bus, R_RS_CORR, bytes.data(), 4);
    if (result == NXT_OK)
        *count = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                 static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    return result;
}

// Reads both bytes in one transfer so that they belong together. Bytes 7C 00 give 31,744. On
// failure sqi is not changed.
int32_t NxtGetFatSQI(CI2cBus* bus, int32_t* sqi) {
    if (bus == nullptr || sqi == nullptr)
        return NXT_ERROR_ARG;
    std::lock_guard<std::mutex> hold(DriverLock());
    std::array<uint8_t, 2> bytes{};
    const int32_t result = ReadRegs(bus, R_SQI, bytes.data(), 2);
    // 16 bits unsigned, so the indicator stays within 0..65535.
    if (result == NXT_OK)
        *sqi = bytes[0] << 8 | bytes[1];
    return result;
}

// Hands on the raw register byte without a range check, so callers must cope with values other
// than the four NXT_FORMAT_ constants.
int32_t NxtGetFatModFormat(CI2cBus* bus, uint32_t* format) {
    if (bus == nullptr || format == nullptr)
        return NXT_ERROR_ARG;
    std::lock_guard<std::mutex> hold(DriverLock());
    uint8_t value = 0;
    const int32_t result = ReadRegs(bus, R_FORMAT, &value, 1);
    if (result == NXT_OK)
        *format = value;
    return result;
}

// Loads a command into the demodulator's registers, lets its own master run the transfer to the
// tuner, polls for the end and, for a read, fetches the result. The driver lock is held
// throughout, since a second command would overwrite the shared address, data and status
// registers.
int32_t NxtIicXfer(CI2cBus* bus, uint32_t direction, uint32_t mode, uint32_t length, uint8_t address,
                   uint8_t* data) {
    if (bus == nullptr || data == nullptr || direction > 1 || mode != NXT_IIC_START_STOP || length == 0 ||
        length > NXT_IIC_MAX)
        return NXT_ERROR_ARG;
    const bool write = direction == 1;
    std::lock_guard<std::mutex> hold(DriverLock());
    // Address, length, data[4] and control in one register write.
    std::array<uint8_t, 7> command{static_cast<uint8_t>(address & 0xFE), static_cast<uint8_t>(length)};
    // The length limit of 4 keeps the data in command[2] to command[5], clear of the control byte.
    // Unused places stay 0.
    if (write)
        std::copy(data, data + length, command.begin() + 2);
    // Control comes last, at 0x047, so address, length and data are in place when the go bit
    // arrives. The direction travels here, which is why bit 0 of the address was cleared.
    command[6] = write ? kIicWrite : kIicRead;
    int32_t result = WriteRegs(bus, R_IIC_ADDRESS, command.data(), static_cast<uint32_t>(command.size()));
    if (result != NXT_OK)
        return result;
    // Starts as busy so that the first status read takes place.
    uint8_t status = kIicBusy;
    // At most 16 reads with no wait between them; the time allowed is that of the bus transfers
    // themselves.
    for (int poll = 0; poll < kIicPolls && (status & kIicBusy) != 0; poll++) {
        result = ReadRegs(bus, R_IIC_STATUS, &status, 1);
        if (result != NXT_OK)
            return result;
    }
    // Catches both a master still busy after the last poll and one that finished with a failure
    // bit set; a status of 0x02, for instance, is finished but failed.
    if ((status & (kIicBusy | kIicFailed)) != 0)
        return NXT_ERROR_CHIP;
    // Read data arrives in the same registers, from 0x043, that carry the bytes of a write.
    return write ? NXT_OK : ReadRegs(bus, R_IIC_DATA, data, length);
}
