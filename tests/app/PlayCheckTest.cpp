// The pieces of the play check that need no board: the transport-stream test of a file's head, and the
// JSON form of the capacity check and the play summary.
#include "app/QXDemoPlayCheck.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace {

// The filler is zero, so the only 0x47 bytes are the ones placed at offset, offset + stride and so
// on. Packets(188, 6, 57) gives 57 + 1128 = 1185 bytes, with sync bytes from 57 to 997.
std::vector<uint8_t> Packets(size_t stride, size_t count, size_t offset = 0) {
    std::vector<uint8_t> bytes(offset + stride * count, 0x00);
    for (size_t i = 0; i < count; i++)
        bytes[offset + i * stride] = 0x47;
    return bytes;
}

TEST(PlayCheck, TransportStreamHeads) {
    struct Case {
        const char* what;
        std::vector<uint8_t> head;
        bool stream;
    };
    std::vector<uint8_t> broken = Packets(188, 6);
    // Clears the sync byte of the fourth packet, at byte 564. The other five stay in place, so a
    // single gap has to be enough for a rejection.
    broken[3 * 188] = 0x00;
    std::vector<uint8_t> wrongStride = Packets(190, 6);
    const std::vector<Case> cases{
        {"188-byte packets", Packets(188, 6), true},
        {"204-byte packets", Packets(204, 6), true},
        {"packets after a cut at the start", Packets(188, 6, 57), true},
        {"one short packet", {0x47, 0x00, 0x01}, true},
        {"empty file: nothing to judge", {}, true},
        {"a sync byte missing in the first packets", broken, false},
        {"a stride that is no packet size", wrongStride, false},
        {"no sync byte at all", std::vector<uint8_t>(2000, 0x20), false},
    };
    // The empty case may pass a null pointer with size 0, so the tested function has to go by the
    // size before it reads a byte.
    for (const Case& c : cases)
        EXPECT_EQ(LooksLikeTransportStream(c.head.data(), c.head.size()), c.stream) << c.what;
}

TEST(PlayCheck, CapacityAsJsonWithNullsWhereUnknown) {
    // The board's capacity and the transport-stream flag are not set here: the null and the true
    // expected for them below come from the defaults.
    SCapacityCheck check;
    check.modulator = true;
    check.standard = 24128342;
    check.capacity = 24128342;
    check.fileRate = 30000000;
    check.outputRate = 30000000;
    check.verdict = SCapacityCheck::EVerdict::Above;
    // The excess over the capacity: (30000000 - 24128342) / 24128342 = 0.243351, in millionths.
    check.ppm = 243351;
    check.changes = {{"--fec", "FEC_3_4", 27144385}};
    nlohmann::json out;
    CapacityToJson(check, out);
    EXPECT_EQ(out, nlohmann::json::parse(R"({"board_capacity_bps": null, "standard_capacity_bps": 24128342,
        "capacity_bps": 24128342, "file_rate_bps": 30000000, "output_rate_bps": 30000000,
        "transport_stream": true, "verdict": "above", "ppm": 243351,
        "changes": [{"option": "--fec", "value": "FEC_3_4", "capacity_bps": 27144385}]})"));

    SCapacityCheck unknown;
    unknown.fileRate = 40000000;
    unknown.outputRate = 40000000;
    // This flag alone turns the file rate into null, although fileRate holds 40000000.
    unknown.measured = false;
    nlohmann::json none;
    CapacityToJson(unknown, none);
    EXPECT_TRUE(none["capacity_bps"].is_null());
    EXPECT_TRUE(none["file_rate_bps"].is_null()) << "a guessed rate is no measured one";
    EXPECT_TRUE(none["ppm"].is_null());
    EXPECT_EQ(none["verdict"], "not_available");
}

TEST(PlayCheck, PlaySummaryAsJson) {
    SPlaySummary summary;
    summary.bytes = 625000;
    summary.loops = 2;
    summary.seconds = 1.25;
    // Agrees with the other figures: 625000 bytes * 8 / 1.25 s = 4000000 bit/s.
    summary.rate = 4000000;
    // A number here, but a boolean in the JSON: 1 becomes true. The underflow stays unset and
    // becomes null, which keeps "unknown" apart from "none".
    summary.overflow = 1;
    nlohmann::json out;
    PlaySummaryToJson(summary, out);
    EXPECT_EQ(out, nlohmann::json::parse(R"({"bytes": 625000, "loops": 2, "duration_s": 1.25,
        "rate_bps": 4000000, "overflow": true, "underflow": null})"));
}

} // namespace
