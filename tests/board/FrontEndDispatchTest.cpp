// The board's front-end dispatch with a receiver on its first I2C bus: a code left pending on that bus
// fails the call with that code and its message, whatever the front end answered; a front end's own
// failure is code 1; the code the construction's info request leaves is dropped; and the points of a
// failed constellation request still reach signal quality.
#include "board/QXBoard.h"
#include "board/SigQuality.h"
#include "bus/QXi2c.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A board's registers as an I2C master that never finishes: every status read says busy, so a write
// times out and a read fails, after the bus's bounded polling (the waits take no time here).
class CBusyMasterPort : public CQXBoardPort {
public:
    int BusGetRegs(uint8_t, uint8_t* data, uint8_t length) override {
        for (uint8_t i = 0; i < length; i++)
            data[i] = 0x01;
        return 1;
    }
    int BusSetRegs(uint8_t, uint8_t*, uint8_t) override { return 1; }
    int BusGetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int BusSetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int BusWaitMs(uint32_t) override { return 1; }
};

// What a receiver does on its bus during one call.
enum class EBusUse { None, Read, Write, ShortWrite };

// A receiver whose answer to each code is the test's: it records the codes and hands each call to the
// test's handler together with its bus.
class CScriptedReceiver : public CDvbSource {
public:
    using Handler = std::function<int32_t(CI2cBus& bus, uint32_t code, void* param)>;
    CScriptedReceiver(CI2cBus* bus, std::vector<uint32_t>* codes, Handler handler)
        : m_pBus(bus), m_pCodes(codes), m_Handler(std::move(handler)) {}
    int32_t IoCtl(uint32_t code, void* param) override {
        m_pCodes->push_back(code);
        return m_Handler(*m_pBus, code, param);
    }

    // One transfer that fails on the busy master, with each of the bus's codes.
    static void Use(CI2cBus& bus, EBusUse use) {
        uint8_t data[2] = {0x01, 0x02};
        switch (use) {
        case EBusUse::None:
            break;
        case EBusUse::Read:
            bus.ReadI2C(2, data, 1, 0, 0, 0);
            break;
        case EBusUse::Write:
            bus.WriteI2C(2, data, 2, 0, 0, 0);
            break;
        case EBusUse::ShortWrite:
            bus.WriteI2C(2, data, 0, 0, 0, 0);
            break;
        }
    }

private:
    CI2cBus* m_pBus;
    std::vector<uint32_t>* m_pCodes;
    Handler m_Handler;
};

// A board without a node whose first bus sits on the busy master and whose front end is the test's.
class CDispatchBoard : public CQXBoard {
public:
    CDispatchBoard() : CQXBoard(nullptr, nullptr) { m_pI2c = std::make_unique<CQXi2c>(&m_Port); }
    void Attach(CScriptedReceiver::Handler handler) {
        m_pFrontEnd = std::make_unique<CScriptedReceiver>(m_pI2c.get(), &codes, std::move(handler));
        AttachFrontEnd();
    }
    std::vector<uint32_t> codes;

private:
    CBusyMasterPort m_Port;
};

} // namespace

// The result of a call and the code and message it leaves, from what the receiver answered and what
// it left pending on the first bus. The bus code wins over the receiver's answer, the first code of a
// call wins over later ones, and the next call starts clean.
TEST(FrontEndDispatchTest, FirstBusCodesFailTheCall) {
    struct SCase {
        const char* name;
        int32_t answer;
        std::vector<EBusUse> uses;
        int result;
        int error;
        const char* message;
    };
    const SCase cases[] = {
        {"success", 0, {}, 1, 0, "No Errors\n"},
        {"read failure", 0, {EBusUse::Read}, 0, 2, "Failed to read data from the tuner\n"},
        {"write failure", 0, {EBusUse::ShortWrite}, 0, 3, "Failed to write data to the tuner\n"},
        {"write time-out", 0, {EBusUse::Write}, 0, 4, "Writing data to the tuner has timed-out\n"},
        {"receiver failure", 121, {}, 0, 1, "The DVBSource didn`t fucntion correct"},
        {"receiver and bus failure", 121, {EBusUse::Read}, 0, 2, "Failed to read data from the tuner\n"},
        {"two bus failures",
         0,
         {EBusUse::Write, EBusUse::Read},
         0,
         4,
         "Writing data to the tuner has timed-out\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDispatchBoard board;
        bool failing = true;
        board.Attach([&](CI2cBus& bus, uint32_t code, void*) -> int32_t {
            if (code != SRC_INIT || !failing)
                return 0;
            for (EBusUse use : c.uses)
                CScriptedReceiver::Use(bus, use);
            return c.answer;
        });
        EXPECT_EQ(board.DvbSource(SRC_INIT, nullptr), c.result);
        EXPECT_EQ(board.GetDVBSourceError(), c.error);
        EXPECT_STREQ(board.GetDVBSourceErrorString(), c.message);

        failing = false;
        EXPECT_EQ(board.DvbSource(SRC_INIT, nullptr), 1) << "the code was taken by the failed call";
        EXPECT_EQ(board.GetDVBSourceError(), 0);
    }
}

// The info request at construction goes straight to the front end; whatever it leaves on the first bus
// is dropped, so the board's first call does not fail for it.
TEST(FrontEndDispatchTest, ConstructionDropsItsBusCode) {
    CDispatchBoard board;
    board.Attach([](CI2cBus& bus, uint32_t code, void*) -> int32_t {
        if (code == SRC_GET_INFO)
            CScriptedReceiver::Use(bus, EBusUse::Read);
        return 0;
    });
    EXPECT_EQ(board.codes, (std::vector<uint32_t>{SRC_GET_INFO}));
    EXPECT_EQ(board.DvbSource(SRC_INIT, nullptr), 1);
    EXPECT_EQ(board.GetDVBSourceError(), 0);
}

// A receiver that fails its constellation request but hands over points (a stale or partly read
// buffer) has them measured; a front end that hands over none adds none, whatever the caller's record
// held.
TEST(FrontEndDispatchTest, FailedConstellationPointsAreMeasured) {
    static const src_iq_point kOnGrid[2] = {{16383, 16383}, {-16383, 16383}};
    struct SCase {
        const char* name;
        bool handsOver;
        uint8_t valid;
    };
    for (const SCase c : {SCase{"points handed over", true, 1}, SCase{"no points", false, 0}}) {
        SCOPED_TRACE(c.name);
        CDispatchBoard board;
        board.Attach([&](CI2cBus&, uint32_t code, void* param) -> int32_t {
            auto* info = static_cast<src_frontend_info*>(param);
            if (code == SRC_GET_INFO) {
                info->type = SRC_TYPE_TERRESTRIAL;
                info->i_full_scale = info->q_full_scale = 0x3FFF;
            }
            if (code == SRC_GET_CONSTELLATION && c.handsOver) {
                info->constellation_count = 2;
                info->constellation_points = kOnGrid;
                info->i_full_scale = info->q_full_scale = 0x3FFF;
            }
            // Code 15 leaves the record zero: QPSK, whose levels are at +-full scale.
            return code == SRC_GET_CONSTELLATION ? 121 : 0;
        });
        src_frontend_info record{};
        record.constellation_count = 50;
        record.constellation_points = reinterpret_cast<const src_iq_point*>(uintptr_t{0x10}); // never read
        EXPECT_EQ(board.DvbSource(SRC_GET_CONSTELLATION, &record), 0);
        EXPECT_EQ(board.GetDVBSourceError(), 1);

        _SSignalQuality quality{};
        EXPECT_EQ(board.DvbSource(SRC_GET_SIGNAL_QUALITY, &quality), 1);
        EXPECT_EQ(quality.bValid, c.valid);
        EXPECT_EQ(quality.fEVM, 0.0) << "points on the ideal levels, or no measurement";
    }
}
