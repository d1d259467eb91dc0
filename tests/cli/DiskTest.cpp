// Files and disks: a full disk, a folder that cannot hold the recording, a play file cut short while it
// plays.
#include "cli/CliSupport.h"

#include <thread>

namespace {

using Disks = FarmTest;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Starts prlimit instead of using Run(), because the limit has to be in place before QXPlayRec
// starts; the farm is therefore passed by hand. --length 10 asks for 10 MiB, well beyond the limit
// of 3000000 bytes.
TEST_F(Disks, AFullDiskEndsTheRecordingKeepingWhatWasWritten) {
    Add("0x0121", {"pace=off"});
    const std::string file = farm + "/rec.ts";
    // A file-size limit stands in for a full disk: writes beyond it fail as they would on one.
    const ProgramResult r =
        RunProgram("/usr/bin/prlimit",
                   {"--fsize=3000000:3000000", QXPLAYREC_PATH, "-v", "2", "--record", file, "--length", "10"},
                   "", {{"QXLDVS_SIM", farm}});
    // Going over the limit also raises SIGXFSZ, whose default action ends the process, so status 2
    // needs the write to come back as an ordinary error.
    EXPECT_EQ(r.status, 2) << "the process is not killed by the limit, and the recording failed";
    ExpectOutput("disks/full-disk", r);
    const std::string data = ReadFile(file);
    ASSERT_EQ(data.size(), 3000000u) << "everything up to the limit is kept";
    // 3000000 bytes are 15957 packets of 188 and 84 bytes more: the limit cuts a packet, and the
    // loop bound leaves that tail unchecked.
    for (size_t i = 0; i + 188 <= data.size(); i += 188)
        ASSERT_EQ(static_cast<uint8_t>(data[i]), 0x47) << "packet " << i / 188;
}

TEST_F(Disks, ARecordingThatCannotBeCreatedCreatesNothing) {
    Add("0x0121", {"pace=off"});
    std::ofstream(farm + "/plain-file") << "x";
    // Each names the file and the reason.
    const std::string cases[] = {"no-such-folder", "plain-file"};
    for (const std::string& folder : cases) {
        SCOPED_TRACE(folder);
        // Counted again for each case, after the board and plain-file are there, so a difference
        // can come only from the run. Subfolders are not searched.
        const auto before = std::distance(std::filesystem::directory_iterator(farm), {});
        const ProgramResult r = Run({"-v", "2", "--record", farm + "/" + folder + "/rec.ts", "--time", "1"});
        EXPECT_EQ(r.status, 2);
        ExpectOutput("disks/cannot-create-" + folder, r);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(farm), {}), before) << "nothing created";
    }
}

TEST_F(Disks, APlayFileCutShortWhilePlayingEndsAtItsNewEnd) {
    const std::string node = Add("0x0121");
    const std::string stream = Stream("long.ts", {"--rate", "38000000", "--seconds", "30"});
    CRunningProgram program(QXPLAYREC_PATH, {"-v", "2", "--play", stream}, {{"QXLDVS_SIM", farm}});
    for (int i = 0; i < 2000 && !Contains(program.OutputSoFar(), "Playing file.....\n"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The stream has 142500000 bytes (30 s at 38 Mbit/s). The new end, 188000 bytes, is passed
    // after about 40 ms at that rate, so the cut falls behind the play.
    std::filesystem::resize_file(stream, 188 * 1000);
    const ProgramResult r = program.Wait(20000);
    EXPECT_EQ(r.status, 0) << "no hang, no crash";
    EXPECT_TRUE(Contains(r.out, "Playing file Done\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, "terminated with an error")) << r.out;
    EXPECT_EQ(Show(node, "eeprom close marker"), "1");
}

} // namespace
