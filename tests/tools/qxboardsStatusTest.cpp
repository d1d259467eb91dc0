// The figures of qxboards status and watch that do not need a board: error ratios for people, the
// quasi-error-free thresholds, the soak summary and its margin verdict, the Prometheus text and its
// atomic rewrite.
#include "tools/qxboards_status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

namespace {

// The mantissa has one decimal and the exponent neither padding nor a plus sign: 0.25 becomes
// 2.5e-1, and zero is written 0.0e0 because it has no exponent of its own.
TEST(QxboardsFigures, ErrorRatiosAreWrittenShort) {
    for (const auto& [ratio, text] : std::vector<std::pair<double, std::string>>{
             {2.0e-4, "2.0e-4"}, {0.0, "0.0e0"}, {1.5e-10, "1.5e-10"}, {0.25, "2.5e-1"}, {1.0, "1.0e0"}})
        EXPECT_EQ(QxbRatioText(ratio), text) << ratio;
}

// "QAM_64 " and "QAM16" must both find their rows, so underscores and trailing blanks may not
// matter. A combination without a row, such as 8PSK 1/2, gives no value instead of a neighbouring
// row's.
TEST(QxboardsFigures, QuasiErrorFreeThresholdsOfTheStandardsTables) {
    // The receivers' own table texts, padded or with underscores, name the rows.
    const std::vector<std::tuple<std::string, std::string, std::string, std::optional<double>>> cases{
        {"DVB-T", "QAM_64 ", "3/4", 18.0},
        {"DVB-T", "QPSK   ", "7/8", 7.7},
        {"DVB-T", "QAM16", "1/2", 8.8},
        {"DVB-S2", "8PSK   ", "3/4    ", 7.91},
        {"DVB-S2", "32APSK ", "9/10   ", 16.05},
        {"DVB-S2", "QPSK", "1/4", -2.35},
        {"DVB-T", "QAM256", "3/4", std::nullopt},
        {"DVB-S2", "8PSK", "1/2", std::nullopt},
        {"DVB-C receiver", "QAM64", "", std::nullopt}};
    for (const auto& [standard, modulation, rate, qef] : cases)
        EXPECT_EQ(QxbQefThreshold(standard, modulation, rate), qef)
            << standard << " " << modulation << " " << rate;
}

// Builds one receiver sample. Without lock the SNR, error ratio and detected parameters stay unset
// and the snr argument is ignored; with lock the error ratio is 1e-3 below 20 dB and 1e-6 from
// there on.
SQxbSample Terrestrial(bool locked, double snr) {
    SQxbSample s;
    s.kind = "DVB-T receiver";
    s.lock = locked;
    if (locked) {
        s.snrDb = snr;
        s.berPre = snr < 20 ? 1e-3 : 1e-6;
        s.detected["modulation"] = "QAM_64";
        s.detected["code_rate"] = "3/4";
    }
    return s;
}

TEST(QxboardsSoak, CountsLockLossesAndJudgesTheWorstSnrAgainstQef) {
    CQxbSoak soak;
    // The lock goes on, off, off, on, off, on at one second a sample: two changes from locked to
    // unlocked and three unlocked seconds. The mean SNR is (26.0 + 24.2 + 25.0) / 3 = 25.07, taken
    // over the locked samples alone.
    for (const auto& [locked, snr] : std::vector<std::pair<bool, double>>{
             {true, 26.0}, {false, 0}, {false, 0}, {true, 24.2}, {false, 0}, {true, 25.0}})
        soak.Add(Terrestrial(locked, snr), 1.0);
    const std::vector<std::string> lines = soak.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "samples 6, lock losses 2, unlocked 3.0 s");
    EXPECT_EQ(lines[1], "level n/a; SNR min/mean/max 24.2/25.1/26.0 dB; MER n/a; worst BER 1.0e-6");
    EXPECT_EQ(lines[2], "margin 6.2 dB above QEF for 64-QAM 3/4 (worst SNR 24.2 dB, QEF 18.0 dB)");
    const nlohmann::ordered_json json = soak.Json();
    // 24.2 - 18.0 has no exact binary value, hence the tolerance.
    EXPECT_NEAR(json["margin_db"].get<double>(), 6.2, 1e-9);
    EXPECT_EQ(json["lock_losses"], 2);

    // 16.0 dB is under the 18.0 dB threshold, so the margin is written as a positive 2.0 with
    // "below" in place of a minus sign.
    CQxbSoak weak;
    weak.Add(Terrestrial(true, 16.0), 1.0);
    EXPECT_EQ(weak.Lines()[2], "margin 2.0 dB below QEF for 64-QAM 3/4 (worst SNR 16.0 dB, QEF 18.0 dB)");
    EXPECT_EQ(weak.Lines()[1].substr(weak.Lines()[1].find("worst")), "worst BER 1.0e-3");

    // Without one locked sample there is no worst SNR to judge, so the text says why and the JSON
    // holds null, not 0.
    CQxbSoak never;
    never.Add(Terrestrial(false, 0), 2.0);
    EXPECT_EQ(never.Lines()[2], "margin: not available (no SNR while locked)");
    EXPECT_TRUE(never.Json()["margin_db"].is_null());
}

TEST(QxboardsPrometheus, FiguresTheBoardDoesNotReportAreLeftOut) {
    SQxbSample s = Terrestrial(true, 25.0);
    s.device = 2;
    s.serial = 1000;
    s.frequencyHz = 522000000;
    // 1798868332516 ms must appear as 1798868332.516 seconds, with the milliseconds kept.
    s.when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798868332516));
    const std::string text = QxbPromText(s);
    // The full label set is matched together with the name and value, so a changed label order or
    // a missing label fails as well.
    const std::string labels =
        "{serial=\"1000\",device=\"2\",kind=\"DVB-T receiver\",frequency_hz=\"522000000\"}";
    EXPECT_NE(text.find("qx_receiver_locked" + labels + " 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("qx_receiver_snr_db" + labels + " 25\n"), std::string::npos) << text;
    EXPECT_NE(text.find("qx_receiver_ber" + labels + " 1e-06\n"), std::string::npos) << text;
    EXPECT_NE(text.find("qx_last_update_timestamp_seconds" + labels + " 1798868332.516\n"),
              std::string::npos);
    // Terrestrial sets no MER, and the metric has to be absent: a 0 would look like a measurement.
    EXPECT_EQ(text.find("qx_receiver_mer_db"), std::string::npos);
    EXPECT_NE(text.find("# TYPE qx_receiver_snr_db gauge\n"), std::string::npos);
}

TEST(QxboardsPrometheus, RewritesAtomicallyOrSaysWhy) {
    // The process number in the folder name keeps test runs at the same time apart.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qxprom" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "qx.prom").string();
    std::string why;
    ASSERT_TRUE(QxbWriteAtomically(path, "first\n", why)) << why;
    // The second write goes to an existing path, so it must replace the text and not append to it.
    ASSERT_TRUE(QxbWriteAtomically(path, "second\n", why)) << why;
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1); // no temporary left
    // The folder "missing" does not exist, so the write fails and the reason must name the path.
    EXPECT_FALSE(QxbWriteAtomically((dir / "missing" / "qx.prom").string(), "x", why));
    EXPECT_NE(why.find("missing"), std::string::npos) << why;
    std::filesystem::remove_all(dir);
}

} // namespace
