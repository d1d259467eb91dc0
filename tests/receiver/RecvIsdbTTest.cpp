// The ISDB-T receiver against the simulated EDT40607, met through a bus served straight by the
// simulated module with a configuration area in memory; the HAL's transfers on a recording bus.
#include "receiver/RecvIsdbT.h"
#include "CxdTestSupport.h"
#include "receiver/IsdbtHal.h"
#include "sim/chips/SimEdt40607.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each receiver test sends IoCtl codes and compares the answers with the simulated module's state
// or with the stored configuration bytes. The fixture creates the receiver in SetUp and destroys
// it in TearDown before it looks for violations, so the power-down transfers are checked too.
// Shown gives the tests the module's own view, independent of what the receiver reports. The
// module's rules are tested with raw transfers on buses without a receiver. The HAL functions take
// no bus argument but share the one set by IsdbtHalInit, which therefore has to be cleared before
// that bus goes away.
SimBoardConf IsdbConf() {
    return RecvBoard(SimFrontEnd::RxTerr, 6);
}

// A bus to one simulated EDT40607, with the front end's configuration area as memory that can fail.
class CIsdbBus : public CMemoryConfigBus<256> {
public:
    CIsdbBus() : CMemoryConfigBus(Format::Extended, IsdbConf()) {}
    // The board must have at least one device, as the first one is taken without a check.
    CSimI2cDevice& Module() { return *Devices().front(); }
    bool DeliversTs() { return RecvDeliversTs(*this); }
    // One `qxsim show` line of the module, by key.
    std::string Shown(const std::string& key) {
        const SSimNow now = Now();
        std::vector<std::string> lines;
        Module().Show({now, Conf(), *this}, lines);
        // The match includes the colon, so a key that is merely the beginning of a longer one does
        // not hit the wrong line.
        for (const std::string& line : lines)
            if (line.rfind(key + ": ", 0) == 0)
                return line.substr(key.size() + 2);
        // An unknown key gives a marker text with its name, so a failed comparison says which line
        // was absent.
        return "<missing " + key + ">";
    }
};

class RecvIsdbTTest : public testing::Test {
protected:
    void SetUp() override {
        std::string refusal;
        receiver = RecvCreateIsdbT(&bus, refusal);
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use the receiver without checking it.
        ASSERT_NE(receiver, nullptr) << refusal;
    }
    void TearDown() override {
        // Tests that already destroyed the receiver are fine here, since resetting an empty
        // pointer does nothing.
        receiver.reset();
        EXPECT_TRUE(bus.Violations().empty()) << bus.Violations().front();
    }
    src_frontend_parameters Tuning(uint32_t hz, uint32_t bandwidth) {
        src_frontend_parameters tuning{};
        tuning.word[SRC_PARAM_FREQUENCY] = hz;
        tuning.word[SRC_PARAM_BANDWIDTH] = bandwidth;
        return tuning;
    }
    uint32_t Status() { return RecvStatus(*receiver); }
    // What the program sends before recording: the stored record, a tune with it, a status read.
    uint32_t TuneStored() {
        // The same block goes from the load straight into the tune, so whatever the stored record
        // yields is what gets tuned.
        src_frontend_parameters tuning{};
        EXPECT_EQ(receiver->IoCtl(SRC_LOAD_CONFIG, &tuning), SRC_OK);
        EXPECT_EQ(receiver->IoCtl(SRC_SET_FRONTEND, &tuning), SRC_OK);
        return Status();
    }

    // Must stay above the receiver: members are destroyed in reverse order, and the receiver still
    // talks to the bus while it powers the module down.
    CIsdbBus bus;
    std::unique_ptr<CDvbSource> receiver;
};

TEST_F(RecvIsdbTTest, ConstructionInitialisesAndDestructionPowersDown) {
    // No code has been sent yet, so the initialisation comes from the construction alone.
    EXPECT_EQ(bus.Shown("state"), "initialised");
    EXPECT_EQ(bus.Shown("tuned"), "no");
    src_frontend_info info{};
    EXPECT_EQ(receiver->IoCtl(SRC_GET_INFO, &info), SRC_OK);
    EXPECT_STREQ(info.name, "QX ISDB-T Receiver");
    EXPECT_EQ(info.type, SRC_TYPE_TERRESTRIAL);
    EXPECT_EQ(info.frequency_min, 170000000u);
    EXPECT_EQ(info.frequency_max, 860000000u);
    EXPECT_EQ(info.frequency_stepsize, 100000u);
    EXPECT_EQ(info.i_full_scale, 0x3FFF);
    receiver.reset();
    EXPECT_EQ(bus.Shown("state"), "powered down after initialisation");
}

TEST_F(RecvIsdbTTest, FreshBoardTunesStoredDefaultsLocksAndDeliversTs) {
    // An initialised module does not stream by itself; tuning and the status read have to come
    // first.
    EXPECT_FALSE(bus.DeliversTs());
    EXPECT_EQ(TuneStored(), 0x1Fu);
    // Defaults stored: magic 0xEB86, 474,000,000 Hz, bandwidth code 2.
    const std::array<uint8_t, 9> stored{0x86, 0xEB, 0, 0, 0x80, 0xAA, 0x40, 0x1C, 2};
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), bus.eeprom.begin() + CRecvIsdbT::CONFIG_OFFSET));
    EXPECT_EQ(bus.Shown("tuned"), "474.000 MHz, 6 MHz");
    // The lock check switched the stream on.
    EXPECT_TRUE(bus.DeliversTs());
    uint16_t level = 0;
    uint32_t quality = 0;
    EXPECT_EQ(receiver->IoCtl(SRC_READ_SIGNAL_STRENGTH, &level), SRC_OK);
    EXPECT_EQ(receiver->IoCtl(SRC_READ_SNR, &quality), SRC_OK);
    EXPECT_EQ(level, 60u);   // -40 dBm
    EXPECT_EQ(quality, 90u); // 30 dB
}

TEST_F(RecvIsdbTTest, TuningWithoutLockLeavesTheStreamOff) {
    struct Case {
        const char* what;
        uint32_t hz;
        uint32_t bandwidth;
        bool rfOn;
    };
    const std::array<Case, 3> cases{{
        {"300 kHz off the signal", 474300000, BANDWIDTH_6_MHZ, true},
        {"8 MHz on a 6 MHz signal", 474000000, BANDWIDTH_8_MHZ, true},
        {"no signal", 474000000, BANDWIDTH_6_MHZ, false},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every row, because all rows share one bus and one receiver.
        bus.Conf().rf.on = c.rfOn;
        src_frontend_parameters tuning = Tuning(c.hz, c.bandwidth);
        // The tune succeeds even without a lock; only the status read tells the caller that
        // nothing was received.
        EXPECT_EQ(receiver->IoCtl(SRC_SET_FRONTEND, &tuning), SRC_OK);
        EXPECT_EQ(Status(), 0u);
        EXPECT_FALSE(bus.DeliversTs());
        uint16_t level = 0xFFFF;
        EXPECT_EQ(receiver->IoCtl(SRC_READ_SIGNAL_STRENGTH, &level), SRC_OK);
        // The level reads 0 in the first two rows as well, where a signal is present but not
        // locked.
        EXPECT_EQ(level, 0u);
    }
}

TEST_F(RecvIsdbTTest, GetFrontEndReportsLastTuningWithNominalParameters) {
    src_frontend_parameters before{};
    // The pattern shows which words the call writes, which it leaves alone and which it changes
    // only in part.
    before.word.fill(0xAAAAAAAAu);
    EXPECT_EQ(receiver->IoCtl(SRC_GET_FRONTEND, &before), SRC_OK);
    EXPECT_EQ(before.word[0], 0u);
    EXPECT_EQ(before.word[2], 0u);
    // Code rates 1/2, 64-QAM, 8K, guard 1/4, no hierarchy; word 9 keeps only its top byte.
    const std::array<uint32_t, 6> nominal{1, 1, 3, 2, 3, 0};
    // These six words are filled in before any tune, so they are fixed figures and not
    // measurements of the signal.
    EXPECT_TRUE(std::equal(nominal.begin(), nominal.end(), before.word.begin() + 3));
    // The lower 24 bits are cleared and the caller's top byte is kept: 0xAAAAAAAA becomes
    // 0xAA000000.
    EXPECT_EQ(before.word[9], 0xAA000000u);
    EXPECT_EQ(before.word[1], 0xAAAAAAAAu);

    // Bandwidth code 7 tunes 6 MHz and is reported as given.
    src_frontend_parameters tuning = Tuning(474000000, 7);
    EXPECT_EQ(receiver->IoCtl(SRC_SET_FRONTEND, &tuning), SRC_OK);
    EXPECT_EQ(bus.Shown("tuned"), "474.000 MHz, 6 MHz");
    src_frontend_parameters after{};
    EXPECT_EQ(receiver->IoCtl(SRC_GET_FRONTEND, &after), SRC_OK);
    EXPECT_EQ(after.word[0], 474000000u);
    EXPECT_EQ(after.word[2], 7u);
}

TEST_F(RecvIsdbTTest, StoredRecordRoundTripsAndResetWritesDefaults) {
    src_frontend_parameters tuning = Tuning(557142000, BANDWIDTH_7_MHZ);
    EXPECT_EQ(receiver->IoCtl(SRC_STORE_CONFIG, &tuning), SRC_OK);
    src_frontend_parameters loaded{};
    EXPECT_EQ(receiver->IoCtl(SRC_LOAD_CONFIG, &loaded), SRC_OK);
    EXPECT_EQ(loaded.word[0], 557142000u);
    EXPECT_EQ(loaded.word[2], static_cast<uint32_t>(BANDWIDTH_7_MHZ));

    EXPECT_EQ(receiver->IoCtl(SRC_RESET_CONFIG, nullptr), SRC_OK);
    // The block still holds 557,142,000 Hz and 7 MHz from the first load, so the defaults below
    // prove that it was overwritten.
    EXPECT_EQ(receiver->IoCtl(SRC_LOAD_CONFIG, &loaded), SRC_OK);
    EXPECT_EQ(loaded.word[0], 474000000u);
    EXPECT_EQ(loaded.word[2], static_cast<uint32_t>(BANDWIDTH_6_MHZ));
}

TEST_F(RecvIsdbTTest, UnusableEepromGivesDefaultsNeverStaleBytes) {
    // A record without the magic, and an EEPROM that can neither be read nor written.
    bus.eeprom.fill(0x55);
    bus.eepromReadFails = true;
    bus.eepromWriteFails = true;
    src_frontend_parameters loaded{};
    EXPECT_EQ(receiver->IoCtl(SRC_LOAD_CONFIG, &loaded), SRC_OK);
    EXPECT_EQ(loaded.word[0], 474000000u);
    EXPECT_EQ(loaded.word[2], static_cast<uint32_t>(BANDWIDTH_6_MHZ));
    // Both codes report success although the EEPROM refuses every access; the 0x55 still in place
    // shows that nothing was stored.
    EXPECT_EQ(receiver->IoCtl(SRC_RESET_CONFIG, nullptr), SRC_OK);
    EXPECT_EQ(bus.eeprom[CRecvIsdbT::CONFIG_OFFSET], 0x55);
    // Readable again but without the magic: the defaults are given and stored.
    bus.eepromReadFails = false;
    bus.eepromWriteFails = false;
    EXPECT_EQ(receiver->IoCtl(SRC_LOAD_CONFIG, &loaded), SRC_OK);
    EXPECT_EQ(loaded.word[0], 474000000u);
    EXPECT_EQ(bus.eeprom[CRecvIsdbT::CONFIG_OFFSET], 0x86);
    // The bandwidth at offset 8 is the last value, so offset 9 is filler. It must be written as
    // zero and not keep the old 0x55.
    EXPECT_EQ(bus.eeprom[CRecvIsdbT::CONFIG_OFFSET + 9], 0);

    // A reset whose first write fails stores the defaults all the same, never the bytes it read.
    std::fill_n(bus.eeprom.begin() + CRecvIsdbT::CONFIG_OFFSET, 20, uint8_t{0x55});
    // Only the first write fails. The whole 20-byte record is compared afterwards, so even one
    // byte left at 0x55 would be noticed.
    bus.failNextWrites = 1;
    EXPECT_EQ(receiver->IoCtl(SRC_RESET_CONFIG, nullptr), SRC_OK);
    const std::array<uint8_t, 20> defaults = CRecvIsdbT::sDefaultTunerISDBTParam.Bytes();
    EXPECT_TRUE(std::equal(defaults.begin(), defaults.end(), bus.eeprom.begin() + CRecvIsdbT::CONFIG_OFFSET));
}

// A stored record with the magic but a tuning the receiver cannot take gives the defaults, stores them
// and is reported once by code 4100; the ends of the range are kept.
TEST_F(RecvIsdbTTest, StoredRecordOutsideTheReceiversLimitsIsResetAndReported) {
    struct Case {
        const char* name;
        uint32_t frequency;
        uint8_t bandwidth;
        bool kept;
    };
    // Both ends of the range are inclusive: 170,000,000 and 860,000,000 Hz are kept, while 1 Hz
    // beyond either end is not. Each refused row breaks a single limit, so the frequency and
    // bandwidth checks are proven separately.
    const std::array<Case, 6> cases = {{
        {"4294.967 MHz", 4294967000u, BANDWIDTH_6_MHZ, false},
        {"below 170 MHz", 169999999u, BANDWIDTH_6_MHZ, false},
        {"above 860 MHz", 860000001u, BANDWIDTH_6_MHZ, false},
        {"bandwidth code 4", 557142000u, 4, false},
        {"170 MHz", 170000000u, BANDWIDTH_8_MHZ, true},
        {"860 MHz, 5 MHz", 860000000u, BANDWIDTH_5_MHZ, true},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The magic is valid in every row, so a reset can only come from the tuning values.
        _TunerISDBTParamStruct stored{_TunerISDBTParamStruct::MAGIC, c.frequency, c.bandwidth};
        const std::array<uint8_t, 20> bytes = stored.Bytes();
        std::copy(bytes.begin(), bytes.end(), bus.eeprom.begin() + CRecvIsdbT::CONFIG_OFFSET);
        src_frontend_parameters loaded{};
        EXPECT_EQ(receiver->IoCtl(SRC_LOAD_CONFIG, &loaded), SRC_OK);
        EXPECT_EQ(loaded.word[0], c.kept ? c.frequency : 474000000u);
        EXPECT_EQ(loaded.word[2], c.kept ? c.bandwidth : uint32_t{BANDWIDTH_6_MHZ});
        // Seeded with a non-zero value so that the 0 expected for a kept record has to be written
        // by the call.
        uint32_t resets = 0xDEAD;
        EXPECT_EQ(receiver->IoCtl(SRC_TAKE_RECORD_RESETS, &resets), SRC_OK);
        EXPECT_EQ(resets, c.kept ? 0u : uint32_t{SRC_RECORD_TUNING});
        // Reading the report clears it. That also keeps the result of one row from leaking into
        // the next.
        EXPECT_EQ(receiver->IoCtl(SRC_TAKE_RECORD_RESETS, &resets), SRC_OK);
        EXPECT_EQ(resets, 0u) << "taken once";
        // A kept record must stay byte for byte as it was, and a refused one must be replaced in
        // full.
        const std::array<uint8_t, 20> now = c.kept ? bytes : CRecvIsdbT::sDefaultTunerISDBTParam.Bytes();
        EXPECT_TRUE(std::equal(now.begin(), now.end(), bus.eeprom.begin() + CRecvIsdbT::CONFIG_OFFSET));
    }
}

TEST_F(RecvIsdbTTest, UnsupportedCodesAndInitLeaveTheModuleAlone) {
    for (const uint32_t code : {10u, 13u, 32u, 34u, 4096u}) {
        uint32_t out = 0;
        EXPECT_EQ(receiver->IoCtl(code, &out), SRC_ERR_NOT_SUPPORTED) << code;
    }
    // The init code is accepted but leaves the module as the construction set it up, still
    // initialised and not tuned.
    EXPECT_EQ(receiver->IoCtl(SRC_INIT, nullptr), SRC_OK);
    EXPECT_EQ(bus.Shown("state"), "initialised");
    EXPECT_EQ(bus.Shown("tuned"), "no");
}

TEST_F(RecvIsdbTTest, SecondReceiverOfTheFamilyIsRefused) {
    CIsdbBus other;
    std::string refusal;
    EXPECT_EQ(RecvCreateIsdbT(&other, refusal), nullptr);
    EXPECT_EQ(refusal, "CRecvIsdbT: a receiver of this family is already in use in this process");
    // The refusal comes before the other board's module is initialised, so a failed creation
    // leaves that board as it was.
    EXPECT_EQ(other.Shown("state"), "not initialised");
    receiver.reset();
    // The family becomes free as soon as the first receiver is gone, and a different bus can then
    // be used.
    EXPECT_NE(RecvCreateIsdbT(&other, refusal), nullptr);
}

// The simulated module's own rules, met with raw transfers on a module no receiver initialised.
TEST(SimEdt40607Test, ReadsNeedTheirPointerAndRegistersTheInitialisation) {
    struct Case {
        const char* what;
        bool pointer;        // the register pointer is written first
        uint8_t pointerMode; // its transfer mode (1: no stop)
        uint8_t reg;         // register pointed at
        bool ok;             // the read succeeds
    };
    const std::array<Case, 4> cases{{
        {"pointer without stop, then a repeated start", true, 1, 0x00, true},
        {"no pointer", false, 0, 0x00, false},
        {"pointer closed by a stop", true, 3, 0x00, false},
        {"status before initialisation", true, 1, 0x20, false},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh module for each row, so no register pointer or violation carries over from the
        // row before.
        CIsdbBus bus;
        uint8_t reg = c.reg;
        if (c.pointer) {
            // The pointer write is accepted in every row that makes it, even before initialisation
            // and even when a stop closes it; it is the read that fails.
            ASSERT_EQ(bus.WriteI2C(0x20, &reg, 1, 0, 0, c.pointerMode), 1);
        }
        uint8_t value = 0;
        EXPECT_EQ(bus.ReadI2C(0x21, &value, 1, 0, 0, 7), c.ok ? 1 : 0);
        // A refused read is also recorded as a violation, so a violation is expected exactly when
        // the read fails.
        EXPECT_EQ(bus.Violations().empty(), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, 0x47) << "module ID";
        }
    }
    // Nothing but the control register takes a write before initialisation.
    CIsdbBus bus;
    std::array<uint8_t, 2> ts{0x14, 0x01};
    // The same two bytes are sent again after the control register has been written; only the
    // module's state differs between the refusal and the success.
    EXPECT_EQ(bus.WriteI2C(0x20, ts.data(), ts.size(), 0, 0, 3), 0);
    std::array<uint8_t, 2> run{0x01, 0x01};
    EXPECT_EQ(bus.WriteI2C(0x20, run.data(), run.size(), 0, 0, 3), 1);
    EXPECT_EQ(bus.WriteI2C(0x20, ts.data(), ts.size(), 0, 0, 3), 1);
    EXPECT_EQ(bus.Shown("state"), "initialised");
}

TEST(IsdbtHalTest, TransfersCarryTheirModesAndLongWritesAreRefused) {
    CRecordingBus bus;
    IsdbtHalInit(&bus);
    std::array<uint8_t, 300> data{};
    data[0] = 0x11;
    // The register byte is sent in front of the data, so 255 bytes would make a transfer of 256.
    // With 254 the total is 255, which is accepted. The HAL returns 0 for success and 1 for
    // failure, the reverse of the bus calls.
    EXPECT_EQ(IsdbtHalI2cWrite8(0x20, 0x10, data.data(), 255), 1);
    EXPECT_TRUE(bus.transfers.empty());
    EXPECT_EQ(IsdbtHalI2cWrite8(0x20, 0x10, data.data(), 254), 0);
    ASSERT_EQ(bus.transfers.size(), 1u);
    EXPECT_EQ(bus.transfers[0].bytes.size(), 255u);
    EXPECT_EQ(bus.transfers[0].bytes[0], 0x10);
    EXPECT_EQ(bus.transfers[0].bytes[1], 0x11);
    EXPECT_EQ(bus.transfers[0].mode, 3);

    bus.transfers.clear();
    std::array<uint8_t, 2> read{};
    // The read takes two transfers: the register pointer without a stop, then the data from the
    // read address 0x21. This is the sequence the module requires.
    EXPECT_EQ(IsdbtHalI2cRead8(0x20, 0x21, read.data(), read.size()), 0);
    ASSERT_EQ(bus.transfers.size(), 2u);
    EXPECT_FALSE(bus.transfers[0].read);
    EXPECT_EQ(bus.transfers[0].device, 0x20);
    EXPECT_EQ(bus.transfers[0].bytes, std::vector<uint8_t>{0x21});
    EXPECT_EQ(bus.transfers[0].mode, 1);
    EXPECT_TRUE(bus.transfers[1].read);
    EXPECT_EQ(bus.transfers[1].device, 0x21);
    EXPECT_EQ(bus.transfers[1].bytes.size(), 2u);
    EXPECT_EQ(bus.transfers[1].mode, 7);
    // Clears the shared pointer before the local bus is destroyed; a read without a bus then fails
    // with 1.
    IsdbtHalInit(nullptr);
    EXPECT_EQ(IsdbtHalI2cRead(0x20, read.data(), 1), 1);
}

} // namespace
