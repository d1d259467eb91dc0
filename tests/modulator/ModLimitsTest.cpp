// What every modulator front end keeps to the limits it publishes in its information record (code 1):
// an RF frequency outside its band is refused by codes 22, 37 and 44 before anything is written, the
// satellite core's symbol rates are bounded like the cable core's, and stored records outside the limits
// are reset at initialisation and reported once by code 4100.
#include "ModTestSupport.h"
#include "modulator/DvbS2Ctrl.h"
#include "modulator/FpgaDvbS2Core.h"
#include "modulator/ModAtsc.h"
#include "modulator/ModDvbC.h"
#include "modulator/ModDvbS2.h"
#include "modulator/ModDvbT.h"
#include "modulator/RFIFCtrl.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct SFrontEnd {
    const char* name;
    std::function<std::unique_ptr<CDvbSource>(CModulatorInterface*)> make;
    uint16_t paramsAddress; // configuration address of the parameter record
    int32_t level;          // an output level inside the board's range
};

std::vector<SFrontEnd> FrontEnds() {
    return {
        {"DVB-T", [](CModulatorInterface* i) { return std::make_unique<CModDvbT>(i, 1, 0); }, 52, -200},
        {"DVB-C", [](CModulatorInterface* i) { return std::make_unique<CModDvbC>(i, 1); }, 80, -200},
        {"DVB-C low level", [](CModulatorInterface* i) { return std::make_unique<CModDvbC>(i, 0); }, 80,
         -200},
        {"ATSC", [](CModulatorInterface* i) { return std::make_unique<CModAtsc>(i, 1, 160); }, 104, -200},
        {"DVB-S2", [](CModulatorInterface* i) { return std::make_unique<CModDvbS2>(i); }, 52, -200},
    };
}

src_frontend_info Info(CDvbSource& frontEnd) {
    src_frontend_info info{};
    EXPECT_EQ(frontEnd.IoCtl(SRC_GET_INFO, &info), SRC_OK);
    return info;
}

TEST(ModLimitsTest, RfFrequenciesOutsideTheBandAreRefusedBeforeAnyWriteAndMuteTheOutput) {
    for (const SFrontEnd& fe : FrontEnds()) {
        CModTestInterface probe;
        const src_frontend_info info = Info(*fe.make(&probe));
        // Outside the band nothing is tuned; the band's own ends tune and lock.
        const std::array<std::pair<uint32_t, bool>, 6> frequencies = {{{0, false},
                                                                       {info.frequency_min - 1, false},
                                                                       {info.frequency_max + 1, false},
                                                                       {4294967295u, false},
                                                                       {info.frequency_min, true},
                                                                       {info.frequency_max, true}}};
        for (const auto& [f, inBand] : frequencies) {
            SCOPED_TRACE(std::string(fe.name) + " at " + std::to_string(f) + " Hz");
            CModTestInterface iface;
            auto frontEnd = fe.make(&iface);
            _SModIFRFParam rf = {0, 1, f, 70000000, fe.level};
            if (inBand) {
                EXPECT_EQ(frontEnd->IoCtl(SRC_RF_SET, &rf), SRC_OK);
                EXPECT_EQ(frontEnd->IoCtl(SRC_RF_STORE, &rf), SRC_OK);
                continue;
            }
            EXPECT_EQ(frontEnd->IoCtl(SRC_RF_SET, &rf), SRC_ERR_FAILED);
            EXPECT_EQ(frontEnd->IoCtl(SRC_RF_STORE, &rf), SRC_ERR_FAILED);
            uint32_t frequency = f;
            EXPECT_EQ(frontEnd->IoCtl(SRC_RF_SET_FREQUENCY, &frequency), SRC_ERR_FAILED);
            // Only the mute of the refused code 22 reaches the board: a refused output sends nothing.
            ASSERT_EQ(iface.writes.size(), 1u);
            EXPECT_EQ(iface.writes[0].first, kTestRegMute);
            EXPECT_EQ(iface.Reg(kTestRegMute) & 1, 1u);
            EXPECT_EQ(iface.configWrites, 0);
        }
        // IF output does not look at the RF frequency.
        CModTestInterface iface;
        auto frontEnd = fe.make(&iface);
        _SModIFRFParam ifOutput = {0, 0, 4294967295u, 70000000, fe.level};
        EXPECT_EQ(frontEnd->IoCtl(SRC_RF_STORE, &ifOutput), SRC_OK) << fe.name;
    }
}

TEST(ModLimitsTest, SatelliteSymbolRatesOutsideWhatTheCoreProducesAreRefusedBeforeAnyWrite) {
    _SModDvbS2Params base{};
    base.eConstellation = QPSK;
    base.eCodeRate = FEC_1_2;
    base.eRollOff = ROLLOFF_35;
    base.nInputFormat = 3;
    base.nScramblingValue = 0x20000;
    base.eStandard = DVBS_MODE_DVB_S;
    // Rates the core cannot produce touch nothing; the ends of its range are accepted.
    const std::array<std::pair<uint32_t, bool>, 9> rates = {{{0u, false},
                                                             {999999u, false},
                                                             {50000001u, false},
                                                             {100000000u, false},
                                                             {199999999u, false},
                                                             {200000000u, false},
                                                             {250000000u, false},
                                                             {1000000u, true},
                                                             {50000000u, true}}};
    for (const auto& [rate, accepted] : rates) {
        SCOPED_TRACE(rate);
        CModTestInterface iface;
        CModDvbS2 modulator(&iface);
        _SModDvbS2Params p = base;
        p.nSymbolRate = rate;
        if (accepted) {
            EXPECT_EQ(modulator.IoCtl(SRC_MOD_SET_PARAMS, &p), SRC_OK);
            continue;
        }
        EXPECT_EQ(modulator.IoCtl(SRC_MOD_SET_PARAMS, &p), SRC_ERR_FAILED);
        EXPECT_EQ(modulator.IoCtl(SRC_MOD_STORE_PARAMS, &p), SRC_ERR_FAILED);
        EXPECT_TRUE(iface.writes.empty());
        EXPECT_EQ(iface.configWrites, 0);
    }
    CModTestInterface iface;
    CModDvbS2 modulator(&iface);
    const src_frontend_info info = Info(modulator);
    EXPECT_EQ(info.symbol_rate_min, 1000000u);
    EXPECT_EQ(info.symbol_rate_max, 50000000u);

    // The core setter itself never writes a word that wrapped: 200 Msym/s would give 0.
    EXPECT_EQ(DvbS2SymbolRateWord(kDvbS2CoreClockHz, 200000000), 0u);
    EXPECT_EQ(FpgaDvbS2CoreSetSymbolRate(&iface, kDvbS2CoreClockHz, 200000000), 0);
    EXPECT_TRUE(iface.writes.empty());
    EXPECT_EQ(FpgaDvbS2CoreSetSymbolRate(&iface, kDvbS2CoreClockHz, 199999999), 1);
    EXPECT_EQ(iface.Reg(0x0C), DvbS2SymbolRateWord(kDvbS2CoreClockHz, 199999999));
}

void PokeLE32(CFakeModInterface& iface, size_t address, uint32_t value) {
    for (size_t i = 0; i < 4; i++)
        iface.config[address + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Stored records under their marks but outside the board's limits: initialisation replaces them by the
// defaults, writes those back and reports each record once; the records then stay valid.
TEST(ModLimitsTest, InitialisationResetsStoredRecordsOutsideTheLimitsAndReportsThemOnce) {
    for (const SFrontEnd& fe : FrontEnds()) {
        SCOPED_TRACE(fe.name);
        CModTestInterface iface;
        auto frontEnd = fe.make(&iface);
        // A blank EEPROM gets the defaults without a report: nothing was stored there.
        ASSERT_EQ(frontEnd->IoCtl(SRC_INIT, nullptr), SRC_OK);
        uint32_t resets = 0xDEAD;
        ASSERT_EQ(frontEnd->IoCtl(SRC_TAKE_RECORD_RESETS, &resets), SRC_OK);
        EXPECT_EQ(resets, 0u);

        PokeLE32(iface, 20 + 12, 1000); // RF/IF record: +100 dBm
        uint32_t expected = SRC_RECORD_RF_IF;
        const std::string name = fe.name;
        if (name.starts_with("DVB-C") || name == "DVB-S2") {
            PokeLE32(iface, fe.paramsAddress + 4, 0); // symbol rate 0
            expected |= SRC_RECORD_MODULATION;
        } else if (name == "DVB-T") {
            iface.config[fe.paramsAddress + 11] = 7; // no such constellation code
            expected |= SRC_RECORD_MODULATION;
        }
        iface.ClearLogs();
        ASSERT_EQ(frontEnd->IoCtl(SRC_INIT, nullptr), SRC_OK);
        ASSERT_EQ(frontEnd->IoCtl(SRC_TAKE_RECORD_RESETS, &resets), SRC_OK);
        EXPECT_EQ(resets, expected);
        ASSERT_EQ(frontEnd->IoCtl(SRC_TAKE_RECORD_RESETS, &resets), SRC_OK);
        EXPECT_EQ(resets, 0u) << "taken once";

        _SModIFRFParam rf{};
        ASSERT_EQ(frontEnd->IoCtl(SRC_RF_GET, &rf), SRC_OK);
        EXPECT_EQ(rf.nRfLevel, name == "DVB-S2" ? -450 : -350) << "the defaults were written back";
        ASSERT_EQ(frontEnd->IoCtl(SRC_INIT, nullptr), SRC_OK);
        ASSERT_EQ(frontEnd->IoCtl(SRC_TAKE_RECORD_RESETS, &resets), SRC_OK);
        EXPECT_EQ(resets, 0u);
    }
}

} // namespace
