// The CXD2820 driver's monitors refuse in one order: a call that does not fit the tuned system, then a
// missing answer record, then a chip not yet at the monitor's lock, then a failed bus transfer. The
// chip is two register banks the test sets; the demodulator record is put straight into its state.
#include "chipdrivers/Cxd2820.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

constexpr uint8_t kBankT = 0xD8;
constexpr uint8_t kBankC = 0xDC;
constexpr uint8_t kSyncState = 0x20; // T/T2 bank; the lock flags follow at 0x21 in both banks
constexpr uint8_t kLockFlags = 0x21;
constexpr uint8_t kFlagTsLock = 0x01;
constexpr uint8_t kFlagArLock = 0x02;   // DVB-C
constexpr uint8_t kFlagL1PostOk = 0x04; // DVB-T2
constexpr uint8_t kPlpBlock = 0x88;     // byte 0: the selected PLP is carried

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

using Call = int32_t (*)(sony_dvb_demod_t* demod, bool answer);

// What a monitor answers from, in the document's words.
enum class ENeed { Nothing, TsLock, DemodLock, L1Pre, L1Post, L1PostValid };

// The sync state (T/T2) and lock flag a need stands for on a system.
struct SLock {
    uint8_t state;
    uint8_t flag;
};
SLock LockFor(ENeed need, sony_dvb_system_t system) {
    switch (need) {
    case ENeed::Nothing:
        return {0, 0};
    case ENeed::TsLock:
        return {0, kFlagTsLock};
    case ENeed::DemodLock:
        return system == SONY_DVB_SYSTEM_DVBC ? SLock{0, kFlagArLock} : SLock{3, 0};
    case ENeed::L1Pre:
        return {4, 0};
    case ENeed::L1Post:
        return {5, 0};
    case ENeed::L1PostValid:
        return {0, kFlagL1PostOk};
    }
    return {0, 0};
}

// The record type a monitor answers in (its second parameter's pointee).
template <typename F> struct SAnswer;
template <typename R, typename A, typename... Rest> struct SAnswer<R (*)(sony_dvb_demod_t*, A*, Rest...)> {
    using Type = A;
};
template <auto Monitor> using AnswerOf = typename SAnswer<decltype(Monitor)>::Type;

// A monitor of one answer record, called with it or without.
template <auto Monitor> int32_t One(sony_dvb_demod_t* demod, bool answer) {
    AnswerOf<Monitor> value{};
    return Monitor(demod, answer ? &value : nullptr);
}
// A monitor of two answer records; the first is the one left out.
template <auto Monitor> int32_t Two(sony_dvb_demod_t* demod, bool answer) {
    AnswerOf<Monitor> first{};
    AnswerOf<Monitor> second{};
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

// One monitor as each system has it (null where a system has none), and what it answers from.
struct SMonitor {
    const char* name;
    ENeed need;
    std::array<Call, 3> calls; // DVB-C, DVB-T, DVB-T2
};
constexpr std::array<sony_dvb_system_t, 3> kSystems = {SONY_DVB_SYSTEM_DVBC, SONY_DVB_SYSTEM_DVBT,
                                                       SONY_DVB_SYSTEM_DVBT2};

const SMonitor kMonitors[] = {
    {"sync",
     ENeed::Nothing,
     {Two<dvb_demod_monitorC_SyncStat>, Two<dvb_demod_monitorT_SyncStat>, Two<dvb_demod_monitorT2_SyncStat>}},
    {"error rate",
     ENeed::TsLock,
     {One<dvb_demod_monitorC_PreRSBER>, One<dvb_demod_monitorT_PreRSBER>,
      One<dvb_demod_monitorT2_PostBCHFER>}},
    {"SNR",
     ENeed::DemodLock,
     {One<dvb_demod_monitorC_SNR>, One<dvb_demod_monitorT_SNR>, One<dvb_demod_monitorT2_SNR>}},
    {"carrier offset",
     ENeed::DemodLock,
     {One<dvb_demod_monitorC_CarrierOffset>, One<dvb_demod_monitorT_CarrierOffset>, nullptr}},
    {"spectrum sense",
     ENeed::DemodLock,
     {One<dvb_demod_monitorC_SpectrumSense>, One<dvb_demod_monitorT_SpectrumSense>,
      One<dvb_demod_monitorT2_SpectrumSense>}},
    {"IQ",
     ENeed::DemodLock,
     {One<dvb_demod_adv_monitorC_IQ>, Point<dvb_demod_adv_monitorT_IQ>, Point<dvb_demod_adv_monitorT2_IQ>}},
    {"QAM", ENeed::DemodLock, {One<dvb_demod_monitorC_QAM>, nullptr, nullptr}},
    {"symbol rate", ENeed::DemodLock, {One<dvb_demod_monitorC_SymbolRate>, nullptr, nullptr}},
    {"TPS", ENeed::L1Pre, {nullptr, One<dvb_demod_monitorT_TPSInfo>, nullptr}},
    {"IQ range", ENeed::DemodLock, {nullptr, nullptr, Two<dvb_demod_adv_monitorT2_IQRange>}},
    {"L1-pre", ENeed::L1Pre, {nullptr, nullptr, One<dvb_demod_monitorT2_L1Pre>}},
    {"L1-post", ENeed::L1PostValid, {nullptr, nullptr, One<dvb_demod_monitorT2_L1Post>}},
    {"preset", ENeed::L1Pre, {nullptr, nullptr, One<dvb_demod_monitorT2_Preset>}},
    // No PLP is signalled, so no id is written.
    {"data PLPs", ENeed::L1Post, {nullptr, nullptr, Two<dvb_demod_monitorT2_DataPLPs>}},
    {"active PLP", ENeed::L1Post, {nullptr, nullptr, ActiveDataPlp}},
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
        for (size_t k = 0; k < kSystems.size(); k++) {
            const Call call = m.calls[k];
            if (call == nullptr)
                continue;
            const sony_dvb_system_t system = kSystems[k];
            SCOPED_TRACE(std::string(m.name) + " on system " + std::to_string(system));
            // Every other system, with or without an answer record, and a demodulator that is not active.
            for (const sony_dvb_system_t other : {SONY_DVB_SYSTEM_UNKNOWN, SONY_DVB_SYSTEM_DVBC,
                                                  SONY_DVB_SYSTEM_DVBT, SONY_DVB_SYSTEM_DVBT2}) {
                if (other == system)
                    continue;
                demod.system = other;
                EXPECT_EQ(call(&demod, false), DVB_ERROR_SW_STATE);
                EXPECT_EQ(call(&demod, true), DVB_ERROR_SW_STATE);
            }
            demod.system = system;
            demod.state = DEMOD_STATE_SLEEP;
            EXPECT_EQ(call(&demod, true), DVB_ERROR_SW_STATE);
            demod.state = DEMOD_STATE_ACTIVE;

            // No answer record: refused before the bus is touched.
            chip.failing = true;
            chip.reads = 0;
            EXPECT_EQ(call(&demod, false), DVB_ERROR_ARG);
            EXPECT_EQ(chip.reads, 0);
            EXPECT_EQ(call(&demod, true), DVB_ERROR_I2C);
            chip.failing = false;

            // Just short of the lock, then at it.
            const SLock lock = LockFor(m.need, system);
            if (m.need != ENeed::Nothing) {
                At(lock.flag != 0 ? 0xFF : static_cast<uint8_t>(lock.state - 1),
                   static_cast<uint8_t>(~lock.flag));
                EXPECT_EQ(call(&demod, true), DVB_ERROR_HW_STATE);
            }
            At(lock.state, lock.flag);
            chip.banks[0][kPlpBlock] = 1;
            EXPECT_EQ(call(&demod, true), DVB_OK);
        }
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
