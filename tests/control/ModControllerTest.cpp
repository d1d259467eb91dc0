// The modulator controllers and front ends on the simulated modulator hardware, through the board's
// front-end dispatch: options against core registers, output levels, the RF/IF verification, stored
// records, the register dumps and signal quality.
#include "ControllerFixture.h"
#include "board/SigQuality.h"
#include "control/QXBoardModDVBATSC.h"
#include "control/QXBoardModDVBC.h"
#include "control/QXBoardModDVBS2.h"
#include "control/QXBoardModDVBT.h"
#include "modulator/ModAtsc.h"
#include "modulator/ModDvbC.h"
#include "modulator/ModDvbS2.h"
#include "modulator/ModDvbT.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

class ModControllerTest : public ControllerTest {
protected:
    // Opens a board of the product through controller (its FPGA then holds the modulator image) and
    // initialises the modulator.
    template <typename Controller>
    void Open(Controller& controller, uint16_t product, const std::vector<std::string>& settings = {}) {
        params = AddBoard(product, settings);
        ASSERT_EQ(controller.BoardOpen(params, 0), 1);
        ASSERT_EQ(controller.Init(), 1);
    }
    // A register of the board's modulator as the simulated hardware holds it after the board closed.
    uint32_t Reg(uint32_t address) { return CTempFarm::ModRegister(params.pDevicePath, address); }

    _SBoardOpenParams params{nullptr, -1};
};

struct FieldCase {
    const char* what;
    uint16_t product;
    std::function<int(CQXBoardModDVBT&)> set;
    uint32_t address;
    uint32_t mask;
    uint32_t value;
};

int SetDvbT(CQXBoardModDVBT& c, src_modulation m = QAM_64, src_transmit_mode t = TRANSMISSION_MODE_8K,
            src_guard_interval g = GUARD_INTERVAL_1_32, src_code_rate f = FEC_7_8,
            src_bandwidth b = BANDWIDTH_8_MHZ, src_spectral_inversion i = INVERSION_OFF, int dvbH = 0,
            unsigned short cell = 0) {
    return c.Set(m, t, g, f, b, i, dvbH, 0, 0, 0, cell);
}

TEST_F(ModControllerTest, DvbTOptionsReachTheirCoreFields) {
    const FieldCase cases[] = {
        {"7 MHz", 0x0302,
         [](auto& c) {
             return SetDvbT(c, QAM_64, TRANSMISSION_MODE_8K, GUARD_INTERVAL_1_32, FEC_7_8, BANDWIDTH_7_MHZ);
         },
         0x84, 0x3u << 8, 0},
        {"8 MHz", 0x0302, [](auto& c) { return SetDvbT(c); }, 0x84, 0x3u << 8, 1u << 8},
        {"4K", 0x0302, [](auto& c) { return SetDvbT(c, QAM_64, TRANSMISSION_MODE_4K); }, 0x84, 0x3, 2},
        {"guard 1/4", 0x0302,
         [](auto& c) { return SetDvbT(c, QAM_64, TRANSMISSION_MODE_8K, GUARD_INTERVAL_1_4); }, 0x84,
         0x3u << 4, 3u << 4},
        {"2/3", 0x0302,
         [](auto& c) { return SetDvbT(c, QAM_64, TRANSMISSION_MODE_8K, GUARD_INTERVAL_1_32, FEC_2_3); }, 0x90,
         0x7, 1},
        {"LP stays 7/8", 0x0302,
         [](auto& c) { return SetDvbT(c, QAM_64, TRANSMISSION_MODE_8K, GUARD_INTERVAL_1_32, FEC_2_3); }, 0x94,
         0x7, 4},
        {"QPSK", 0x0302, [](auto& c) { return SetDvbT(c, QPSK); }, 0x88, ~0u, 0},
        {"inversion", 0x0302,
         [](auto& c) {
             return SetDvbT(c, QAM_64, TRANSMISSION_MODE_8K, GUARD_INTERVAL_1_32, FEC_7_8, BANDWIDTH_8_MHZ,
                            INVERSION_ON);
         },
         0x9C, 0x1, 1},
        {"DVB-H bit", 0x0302,
         [](auto& c) {
             return SetDvbT(c, QAM_64, TRANSMISSION_MODE_8K, GUARD_INTERVAL_1_32, FEC_7_8, BANDWIDTH_8_MHZ,
                            INVERSION_OFF, 1, 4660);
         },
         0x84, 1u << 7, 1u << 7},
        {"cell id", 0x0302,
         [](auto& c) {
             return SetDvbT(c, QAM_64, TRANSMISSION_MODE_8K, GUARD_INTERVAL_1_32, FEC_7_8, BANDWIDTH_8_MHZ,
                            INVERSION_OFF, 1, 4660);
         },
         0xAC, ~0u, 0x1234},
        {"474 MHz", 0x0302, [](auto& c) { return c.SetRfIf(1, 0, 474000000, -200); }, 0xA0, ~0u, 8134404},
        {"474.6 MHz", 0x0302, [](auto& c) { return c.SetRfIf(1, 0, 474600000, -200); }, 0xA0, ~0u, 7320963},
        {"70 MHz: LO2 1293 MHz", 0x0302, [](auto& c) { return c.SetRfIf(1, 0, 70000000, -200); }, 0x700, ~0u,
         0x63006},
        // The second core (a terrestrial modulator of kind 3) codes the bandwidth in bits 30-28.
        {"8 MHz, second core", 0x8312, [](auto& c) { return SetDvbT(c); }, 0x84, 0x7u << 28, 5u << 28},
        {"6 MHz, second core", 0x8312,
         [](auto& c) {
             return SetDvbT(c, QAM_64, TRANSMISSION_MODE_8K, GUARD_INTERVAL_1_32, FEC_7_8, BANDWIDTH_6_MHZ);
         },
         0x84, 0x7u << 28, 3u << 28},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CQXBoardModDVBT controller;
            Open(controller, c.product);
            EXPECT_EQ(c.set(controller), 1);
            controller.BoardClose();
        }
        EXPECT_EQ(Reg(c.address) & c.mask, c.value) << std::hex << Reg(c.address);
    }
}

TEST_F(ModControllerTest, AnnexBWithItsOwnRateRollOffAndInterleaver) {
    CQXBoardModDVBC controller;
    Open(controller, 0x0301);
    ASSERT_EQ(controller.Set(QAM_256, ROLLOFF_12, I64_J2, INVERSION_OFF, 6900000, 1), 1);
    controller.BoardClose();
    EXPECT_EQ(Reg(0x18C), 4u);
    EXPECT_EQ(Reg(0x10C), 348838340u) << "5360537 sym/s, not the caller's rate";
    EXPECT_EQ(Reg(0x190), 3u);
    EXPECT_EQ(Reg(0x188), 1u);
    EXPECT_EQ(Reg(0x104) >> 16 & 3, 3u) << "roll-off 0.18";
}

// Output levels on a board of the normal range, clamped to its published range (-40.0 dBm gives the
// -35.0 dBm minimum).
TEST_F(ModControllerTest, OutputLevelsAreClampedToTheAttenuator) {
    const struct {
        int32_t level;
        uint32_t attenuator;
    } cases[] = {{-400, 0x7E}, {50, 0x00}, {-350, 0x7E}, {-95, 23}, {-200, 44}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        {
            CQXBoardModDVBC controller;
            Open(controller, 0x8302); // a USB DVB-C modulator of the normal level range
            EXPECT_EQ(controller.SetRfIf(1, 0, 700000000, c.level), 1);
            controller.BoardClose();
        }
        EXPECT_EQ(Reg(0x500), c.attenuator);
    }
}

TEST_F(ModControllerTest, AtscGainFollowsTheBoardModel) {
    for (const auto& [product, gain] : {std::pair<uint16_t, uint32_t>{0x0303, 160}, {0x8321, 60}}) {
        {
            CQXBoardModDVBATSC controller;
            Open(controller, product);
            controller.BoardClose();
        }
        EXPECT_EQ(Reg(0x124), gain) << std::hex << product;
    }
}

TEST_F(ModControllerTest, StatusWordsDecodeTheCoreFlags) {
    CQXBoardModDVBT controller;
    Open(controller, 0x0302, {"mod_packet=204", "mod_overflow=1", "mod_underflow=1"});
    int sync = -1, packet204 = -1, overflow = -1, underflow = -1;
    ASSERT_EQ(controller.Get(sync, packet204, overflow, underflow), 1);
    EXPECT_EQ(sync, 1);
    EXPECT_EQ(packet204, 1);
    EXPECT_EQ(overflow, 1);
    EXPECT_EQ(underflow, 1);
}

// A stored record that holds a code outside its table is invalid: the defaults are used and written
// back, and nothing undefined reaches the core.
TEST_F(ModControllerTest, AStoredRecordOutsideItsTableIsReplacedByTheDefaults) {
    // DVB-C record at device address 104: mark 64394, Annex A, 5 Msym/s, interleaver code 11.
    const std::string record = "8afb0000404b4c00000002"
                               "0b"
                               "00";
    params = AddBoard(0x0301, {"eeprom@104=" + record, "fix-checksum"});
    {
        CQXBoardModDVBC controller;
        ASSERT_EQ(controller.BoardOpen(params, 0), 1);
        ASSERT_EQ(controller.Init(), 1);
        controller.BoardClose();
    }
    EXPECT_EQ(Reg(0x190), 15u) << "the default interleaver";
    const SimBoardState state = CTempFarm::State(params.pDevicePath);
    EXPECT_EQ(state.eeprom[104 + 11], 15) << "the defaults were written back";
}

TEST_F(ModControllerTest, RegisterDumpsReadEveryRegisterOutsideTheReservedRanges) {
    const struct {
        uint16_t product;
        size_t entries;
    } cases[] = {{0x0302, CModDvbT::kRegisterCount},
                 {0x0301, CModDvbC::kRegisterCount},
                 {0x0303, CModAtsc::kRegisterCount},
                 {0x0331, CModDvbS2::kRegisterCount}};
    for (const auto& c : cases) {
        CQxBoardModRfIf controller;
        params = AddBoard(c.product);
        ASSERT_EQ(controller.BoardOpen(params, 0), 1);
        std::vector<uint8_t> values(c.entries);
        std::vector<uint16_t> addresses(c.entries);
        src_register_dump dump{0, values.data(), addresses.data()};
        EXPECT_EQ(controller.GetCurBoard()->DvbSource(SRC_DUMP_REGISTERS, &dump), 1);
        EXPECT_EQ(dump.count, c.entries);
        controller.BoardClose();
    }
    EXPECT_EQ(CModDvbT::kRegisterCount, 180);
    EXPECT_EQ(CModDvbC::kRegisterCount, 141);
    EXPECT_EQ(CModAtsc::kRegisterCount, 133);
    EXPECT_EQ(CModDvbS2::kRegisterCount, 231);
}

// A modulator has no constellation: code 32 fails and must add nothing, whatever the caller's record
// held, so signal quality stays "no measurement".
TEST_F(ModControllerTest, AFrontEndWithoutConstellationAddsNoPoints) {
    CQXBoardModDVBT controller;
    Open(controller, 0x0302);
    CQXBoard* board = controller.GetCurBoard();
    src_frontend_info garbage{};
    garbage.constellation_count = 50;
    garbage.constellation_points = reinterpret_cast<const src_iq_point*>(uintptr_t{0x10}); // never read
    EXPECT_EQ(board->DvbSource(SRC_GET_CONSTELLATION, &garbage), 0);
    // The front end's failure is the board's own error code 1.
    EXPECT_EQ(board->GetDVBSourceError(), 1);
    EXPECT_STREQ(board->GetDVBSourceErrorString(), "The DVBSource didn`t fucntion correct");
    _SSignalQuality quality{};
    quality.fMER = 1.0;
    EXPECT_EQ(board->DvbSource(SRC_GET_SIGNAL_QUALITY, &quality), 1);
    EXPECT_STREQ(board->GetDVBSourceErrorString(), "No Errors\n");
    EXPECT_EQ(quality.bValid, 0);
    EXPECT_EQ(quality.fMER, 0.0);
    EXPECT_EQ(quality.fEVM, 0.0);
}

// The satellite controller's hooks put the stored modulation back: a record applied without being
// stored is replaced by the stored one when the record (or play) path is set up.
TEST_F(ModControllerTest, SatelliteHooksReapplyTheStoredModulation) {
    CQXBoardModDVBS2 controller;
    Open(controller, 0x0331);
    ASSERT_EQ(controller.Set(PSK_8, FEC_3_4, ROLLOFF_25, INVERSION_OFF, 22500000, 0x20000, DVBS_MODE_DVB_S2,
                             1, 0, 0, 0, 1, 0),
              1);
    _SModDvbS2Params other{};
    other.eConstellation = QPSK;
    other.eCodeRate = FEC_1_2;
    other.eRollOff = ROLLOFF_35;
    other.nSymbolRate = 10000000;
    other.eStandard = DVBS_MODE_DVB_S2;
    ASSERT_EQ(controller.GetCurBoard()->DvbSource(SRC_MOD_SET_PARAMS, &other), 1);
    EXPECT_EQ(controller._InitRec(_EIOMode{}, _EIOSel{}, 0, 0, 0, 0, _EIOSpiMode{}), 1);
    int inSync = 0, packet204 = 0, overflow = 0;
    EXPECT_EQ(controller.Get(inSync, packet204, overflow), 1);
    controller.BoardClose();
    EXPECT_EQ(Reg(0x88), 14u) << "8PSK 3/4 again";
    EXPECT_EQ(Reg(0x8C), 1u) << "pilots";
    EXPECT_EQ(Reg(0x0C), 483183815u) << "22.5 Msym/s";
}

} // namespace
