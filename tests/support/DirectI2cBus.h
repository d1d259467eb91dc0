// A bus for chip tests without a board: the program's bus interface served straight by simulated chips,
// with the two masters' conventions (indexed: device index and sub-address; extended: address byte and
// start/stop flags) and their pending error codes, on a clock the test moves on. It lets a front end and
// its simulated chips meet before the FPGA master sits between them.
#pragma once

#include "bus/QXi2c.h"
#include "sim/chips/SimI2cDevice.h"

#include <array>
#include <chrono>
#include <string>
#include <vector>

// The bus is also the chips' violation sink: Env() passes it to each chip call, and what they
// report collects in m_violations.
class CDirectI2cBus : public CI2cBus, public CSimViolations {
public:
    enum class Format { Indexed, Extended };

    // The chips are created from m_conf because conf has been moved from by then.
    CDirectI2cBus(Format format, SimBoardConf conf) : m_format(format), m_conf(std::move(conf)) {
        m_devices = SimCreateI2cDevices(m_conf);
    }
    // Only the given chips (a family under test), instead of the model's.
    CDirectI2cBus(Format format, SimBoardConf conf, SimI2cDevices devices)
        : m_format(format), m_conf(std::move(conf)), m_devices(std::move(devices)) {}

    // The board's clock: the test moves it on (a front end's waits do not).
    void Advance(std::chrono::milliseconds ms) { m_waited += ms; }
    // The first time is the real clock, the second the real clock plus all that was advanced.
    // After Advance(50 ms) the second is 50 ms ahead.
    SSimNow Now() const {
        const auto real = SimClock::now();
        return {real, real + m_waited};
    }
    SimBoardConf& Conf() { return m_conf; }
    SimI2cDevices& Devices() { return m_devices; }
    const std::vector<std::string>& Violations() const { return m_violations; }
    void Violation(const std::string& text) override { m_violations.push_back(text); }

    // Returns 1 on success, or 0 with an error code left for GetI2CError. In the indexed format
    // the data begins with the sub-address, two bytes when flagA is not 0, else one. In the
    // extended format bit 0 of flags asks for a start and bit 1 for a stop.
    int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int, uint8_t flags) override {
        if (m_format == Format::Indexed) {
            const uint32_t sub = flagA != 0 ? 2 : 1;
            if (length < sub || data == nullptr)
                return Fail(QX_I2C_WRITE_FAILED);
            m_sub = {data[0], sub == 2 ? data[1] : uint8_t{0}};
            m_subLength = sub;
            // A write of the sub-address alone touches no chip. It only sets what the next indexed
            // read sends, whichever device that read names.
            if (length == sub)
                return 1;
            const uint8_t address = IndexAddress(device);
            if (!Begin(address, false) || !Send(data, length))
                return Fail(QX_I2C_WRITE_FAILED);
            End();
            return 1;
        }
        if (length == 0)
            return 1;
        // An odd address is a read address and is refused here. Without the start flag a chip must
        // still be open from an earlier call.
        if ((device & 1) != 0 || ((flags & 1) != 0 && !Begin(device, false)) || m_open == nullptr ||
            !Send(data, length))
            return Fail(QX_I2C_WRITE_FAILED);
        // Without the stop flag the chip stays open, so the next call can carry on with the same
        // transfer.
        if ((flags & 2) != 0)
            End();
        return 1;
    }

    int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int, int, uint8_t flags) override {
        if (length == 0)
            return 1;
        if (m_format == Format::Indexed) {
            const uint8_t address = IndexAddress(device);
            // Sends the remembered sub-address to the write address, then makes a repeated start
            // on the read address, for example 0xD0 and then 0xD1, with no stop in between.
            if (!Begin(address, false) || !Send(m_sub.data(), m_subLength) ||
                !Begin(static_cast<uint8_t>(address | 1), true) || !Receive(data, length))
                return Fail(QX_I2C_READ_FAILED);
            End();
            return 1;
        }
        // The start counts as repeated when an earlier call left a chip open, as a write without
        // the stop flag does.
        if ((device & 1) == 0 || ((flags & 1) != 0 && !Begin(device, m_open != nullptr)) ||
            m_open == nullptr || !Receive(data, length))
            return Fail(QX_I2C_READ_FAILED);
        if ((flags & 2) != 0)
            End();
        return 1;
    }

    int GetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 1; }
    int SetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 1; }
    // Reading the error clears it, so a second call returns 0 until something fails again.
    int GetI2CError() override {
        const int error = m_error;
        m_error = 0;
        return error;
    }

private:
    // An index past the table gives 0, which Begin refuses, so the transfer fails.
    static uint8_t IndexAddress(uint8_t index) {
        static constexpr std::array<uint8_t, 9> kTable{0xC2, 0xD0, 0x18, 0x38, 0x14, 0x16, 0xD0, 0xC0, 0x10};
        return index < kTable.size() ? kTable[index] : uint8_t{0};
    }
    SSimI2cEnv Env() {
        m_now = Now();
        return {m_now, m_conf, *this};
    }
    // The first chip in list order that accepts the address is opened. When none does, m_open
    // becomes null, so Send and Receive may run only after a successful Begin or with a chip still
    // open.
    bool Begin(uint8_t address, bool repeated) {
        if (address == 0)
            return false;
        const SSimI2cEnv env = Env();
        for (auto& device : m_devices)
            if (device->Start(env, address, repeated)) {
                m_open = device.get();
                return true;
            }
        m_open = nullptr;
        return false;
    }
    bool Send(const uint8_t* data, uint32_t length) {
        const SSimI2cEnv env = Env();
        for (uint32_t i = 0; i < length; i++)
            if (!m_open->Write(env, data[i]))
                return false;
        return true;
    }
    bool Receive(uint8_t* data, uint32_t length) {
        const SSimI2cEnv env = Env();
        for (uint32_t i = 0; i < length; i++)
            if (!m_open->Read(env, data[i]))
                return false;
        return true;
    }
    void End() {
        if (m_open != nullptr)
            m_open->Stop(Env());
        m_open = nullptr;
    }
    // Ends the open transfer so a failure leaves no chip open, and keeps the first code until it
    // is read. It returns 0 so that callers can return its result directly.
    int Fail(int code) {
        End();
        if (m_error == 0)
            m_error = code;
        return 0;
    }

    Format m_format;
    SimBoardConf m_conf;
    SimI2cDevices m_devices;
    // Points into m_devices without owning the chip, so a chip must not be removed through
    // Devices() while a transfer is open.
    CSimI2cDevice* m_open = nullptr;
    std::array<uint8_t, 2> m_sub{};
    // With the zeroed m_sub, an indexed read before any write sends the single sub-address 0.
    uint32_t m_subLength = 1;
    int m_error = 0;
    SimClock::duration m_waited{0};
    SSimNow m_now{};
    std::vector<std::string> m_violations;
};
