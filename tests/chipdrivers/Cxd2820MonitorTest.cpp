// The CXD2820 driver's monitors refuse in one order: a call that does not fit the tuned system, then a
// missing answer record, then a chip not yet at the monitor's lock, then a failed bus transfer. The
// chip is two register banks the test sets; the demodulator record is put straight into its state.
#include "chipdrivers/Cxd2820.h"

#include <gtest/gtest.h>

#include <array>

namespace {

constexpr uint8_t kBankT = 0xD8;
constexpr uint8_t kBankC = 0xDC;
constexpr uint8_t kSyncState = 0x20; // T/T2 bank; the lock flags follow at 0x21 in both banks
constexpr uint8_t kLockFlags = 0x21;

struct SChip {
    std::array<std::array<uint8_t, 256>, 2> banks{}; // T/T2, C
    bool failing = false;
    int reads = 0;

    std::array<uint8_t, 256>& Bank(uint8_t address) { return banks[address == kBankC ? 1 : 0]; }
};

SChip& ChipOf(sony_dvb_i2c_t* i2c) {
    return *static_cast<SChip*>(i2c->user);
}

int32_t ReadRegister(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t reg, uint8_t* data, uint32_t length) {
    SChip& chip = ChipOf(i2c);
    chip.reads++;
    if (chip.failing)
        return DVB_ERROR_I2C;
    for (uint32_t k = 0; k < length; k++)
        data[k] = chip.Bank(address)[(reg + k) & 0xFF];
    return DVB_OK;
}

int32_t WriteRegister(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t reg, const uint8_t* data,
                      uint32_t length) {
    SChip& chip = ChipOf(i2c);
    if (chip.failing)
        return DVB_ERROR_I2C;
    for (uint32_t k = 0; k < length; k++)
        chip.Bank(address)[(reg + k) & 0xFF] = data[k];
    return DVB_OK;
}

int32_t WriteOneRegister(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t reg, uint8_t value) {
    return WriteRegister(i2c, address, reg, &value, 1);
}

// One monitor: the system it belongs to, the sync state (T/T2) or lock flag it answers from (both 0:
// it answers unlocked), and a call with or without somewhere to answer.
struct SMonitor {
    const char* name;
    sony_dvb_system_t system;
    uint8_t state;
    uint8_t flag;
    int32_t (*call)(sony_dvb_demod_t* demod, bool answer);
};

constexpr uint8_t TS = 0x01;
constexpr uint8_t AR = 0x02;
constexpr uint8_t L1POST_OK = 0x04;

// A monitor of one answer record of type T, called with it or without.
template <typename T, auto Monitor> int32_t One(sony_dvb_demod_t* demod, bool answer) {
    T value{};
    return Monitor(demod, answer ? &value : nullptr);
}
// A monitor of two answer records; the first is the one left out.
template <typename T, auto Monitor> int32_t Two(sony_dvb_demod_t* demod, bool answer) {
    T first{};
    T second{};
    return Monitor(demod, answer ? &first : nullptr, &second);
}
// A monitor of one captured point (index 7); I is the one left out.
template <auto Monitor> int32_t Point(sony_dvb_demod_t* demod, bool answer) {
    int16_t i = 0;
    int16_t q = 0;
    return Monitor(demod, 7, answer ? &i : nullptr, &q);
}
int32_t ActiveDataPlp(sony_dvb_demod_t* demod, bool answer) {
    sony_dvb_dvbt2_plp_t plp{};
    return dvb_demod_monitorT2_ActivePLP(demod, DVBT2_PLP_DATA, answer ? &plp : nullptr);
}

constexpr auto C = SONY_DVB_SYSTEM_DVBC;
constexpr auto T = SONY_DVB_SYSTEM_DVBT;
constexpr auto T2 = SONY_DVB_SYSTEM_DVBT2;
using IqPairs = std::array<int8_t, 40>;

const SMonitor kMonitors[] = {
    {"C sync", C, 0, 0, Two<uint8_t, dvb_demod_monitorC_SyncStat>},
    {"C BER", C, 0, TS, One<uint32_t, dvb_demod_monitorC_PreRSBER>},
    {"C SNR", C, 0, AR, One<int32_t, dvb_demod_monitorC_SNR>},
    {"C offset", C, 0, AR, One<int32_t, dvb_demod_monitorC_CarrierOffset>},
    {"C QAM", C, 0, AR, One<uint8_t, dvb_demod_monitorC_QAM>},
    {"C symbol rate", C, 0, AR, One<uint32_t, dvb_demod_monitorC_SymbolRate>},
    {"C spectrum", C, 0, AR, One<uint8_t, dvb_demod_monitorC_SpectrumSense>},
    {"C IQ", C, 0, AR, One<IqPairs, dvb_demod_adv_monitorC_IQ>},
    {"T sync", T, 0, 0, Two<uint8_t, dvb_demod_monitorT_SyncStat>},
    {"T BER", T, 0, TS, One<uint32_t, dvb_demod_monitorT_PreRSBER>},
    {"T SNR", T, 3, 0, One<int32_t, dvb_demod_monitorT_SNR>},
    {"T offset", T, 3, 0, One<int32_t, dvb_demod_monitorT_CarrierOffset>},
    {"T spectrum", T, 3, 0, One<uint8_t, dvb_demod_monitorT_SpectrumSense>},
    {"T TPS", T, 4, 0, One<sony_dvb_demod_tpsinfo_t, dvb_demod_monitorT_TPSInfo>},
    {"T IQ", T, 3, 0, Point<dvb_demod_adv_monitorT_IQ>},
    {"T2 sync", T2, 0, 0, Two<uint8_t, dvb_demod_monitorT2_SyncStat>},
    {"T2 FER", T2, 0, TS, One<uint32_t, dvb_demod_monitorT2_PostBCHFER>},
    {"T2 SNR", T2, 3, 0, One<int32_t, dvb_demod_monitorT2_SNR>},
    {"T2 spectrum", T2, 3, 0, One<uint8_t, dvb_demod_monitorT2_SpectrumSense>},
    {"T2 IQ range", T2, 3, 0, Two<uint16_t, dvb_demod_adv_monitorT2_IQRange>},
    {"T2 IQ", T2, 3, 0, Point<dvb_demod_adv_monitorT2_IQ>},
    {"T2 L1-pre", T2, 4, 0, One<sony_dvb_dvbt2_l1pre_t, dvb_demod_monitorT2_L1Pre>},
    {"T2 L1-post", T2, 0, L1POST_OK, One<sony_dvb_dvbt2_l1post_t, dvb_demod_monitorT2_L1Post>},
    {"T2 preset", T2, 4, 0, One<sony_dvb_demod_t2_preset_t, dvb_demod_monitorT2_Preset>},
    {"T2 data PLPs", T2, 5, 0, Two<uint8_t, dvb_demod_monitorT2_DataPLPs>}, // no PLP: no id written
    {"T2 active PLP", T2, 5, 0, ActiveDataPlp},
};

class Cxd2820Monitors : public testing::Test {
protected:
    void SetUp() override {
        i2c.ReadRegister = ReadRegister;
        i2c.WriteRegister = WriteRegister;
        i2c.WriteOneRegister = WriteOneRegister;
        i2c.user = &chip;
        demod.addrT = kBankT;
        demod.addrC = kBankC;
        demod.i2c = &i2c;
        demod.state = DEMOD_STATE_ACTIVE;
    }
    // Puts the chip at a sync state (T/T2 bank) and lock flags (the tuned system's bank).
    void At(uint8_t state, uint8_t flags) {
        chip.banks[0][kSyncState] = state;
        chip.Bank(demod.system == SONY_DVB_SYSTEM_DVBC ? kBankC : kBankT)[kLockFlags] = flags;
    }

    SChip chip;
    sony_dvb_i2c_t i2c{};
    sony_dvb_demod_t demod{};
};

TEST_F(Cxd2820Monitors, RefuseInOrderSystemAnswerLockBus) {
    for (const SMonitor& m : kMonitors) {
        SCOPED_TRACE(m.name);
        const bool locks = m.state != 0 || m.flag != 0;
        // Every other system, with or without an answer record, and a usable demodulator that is not.
        for (const sony_dvb_system_t other :
             {SONY_DVB_SYSTEM_UNKNOWN, SONY_DVB_SYSTEM_DVBC, SONY_DVB_SYSTEM_DVBT, SONY_DVB_SYSTEM_DVBT2}) {
            if (other == m.system)
                continue;
            demod.system = other;
            EXPECT_EQ(m.call(&demod, false), DVB_ERROR_SW_STATE);
            EXPECT_EQ(m.call(&demod, true), DVB_ERROR_SW_STATE);
        }
        demod.system = m.system;
        demod.state = DEMOD_STATE_SLEEP;
        EXPECT_EQ(m.call(&demod, true), DVB_ERROR_SW_STATE);
        demod.state = DEMOD_STATE_ACTIVE;

        // No answer record: refused before the bus is touched.
        chip.failing = true;
        chip.reads = 0;
        EXPECT_EQ(m.call(&demod, false), DVB_ERROR_ARG);
        EXPECT_EQ(chip.reads, 0);
        EXPECT_EQ(m.call(&demod, true), DVB_ERROR_I2C);
        chip.failing = false;

        // Just short of the lock, then at it.
        if (locks) {
            At(m.flag != 0 ? 0xFF : static_cast<uint8_t>(m.state - 1), static_cast<uint8_t>(~m.flag));
            EXPECT_EQ(m.call(&demod, true), DVB_ERROR_HW_STATE);
        }
        At(m.state, m.flag);
        chip.banks[0][0x88] = 1; // the active PLP is carried
        EXPECT_EQ(m.call(&demod, true), DVB_OK);
    }
}

TEST_F(Cxd2820Monitors, ActivePlpRefusesAnUnknownTypeAndAnAbsentPlp) {
    demod.system = SONY_DVB_SYSTEM_DVBT2;
    At(5, 0);
    sony_dvb_dvbt2_plp_t plp{};
    EXPECT_EQ(dvb_demod_monitorT2_ActivePLP(&demod, static_cast<sony_dvb_dvbt2_plp_btype_t>(7), &plp),
              DVB_ERROR_ARG);
    EXPECT_EQ(dvb_demod_monitorT2_ActivePLP(&demod, DVBT2_PLP_COMMON, &plp), DVB_ERROR_HW_STATE);
}

} // namespace
