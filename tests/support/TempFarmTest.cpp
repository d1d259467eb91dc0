// The temporary farm: where it is made and that it goes, boards added in-process and through qxsim
// seen alike, and the violation journals failing a test unless taken.
#include "support/TempFarm.h"
#include "support/CaptureFailures.h"

#include "common/QxDriverApi.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(TempFarm, IsMadeUnderTmpdirAndRemovedWithTheObject) {
    const std::string outer = MakeTempFolder("qxsupport");
    ASSERT_FALSE(outer.empty());
    std::string path;
    {
        // Declared before the farm and so destroyed after it: the variables are restored only once
        // the farm is gone.
        CScopedEnv tmp("TMPDIR", outer.c_str());
        // Unset first, so that the value seen below can only come from the farm, and so that null
        // is what must be left after Remove.
        CScopedEnv seam(QX_SIM_ENV, nullptr);
        CTempFarm farm("qxfarmtest", true);
        ASSERT_TRUE(farm.Made());
        path = farm.Path();
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(outer));
        // rfind with position 0 matches only at the start, so this checks the prefix and its dot
        // and leaves the random ending open.
        EXPECT_EQ(fs::path(path).filename().string().rfind("qxfarmtest.", 0), 0u) << path;
        EXPECT_TRUE(fs::is_directory(path));
        ASSERT_NE(getenv(QX_SIM_ENV), nullptr);
        EXPECT_EQ(getenv(QX_SIM_ENV), path) << "the seam points at the farm";
        farm.AddProduct(0x0121);
        // A file the farm did not make itself, to show that Remove clears the whole folder and not
        // just the boards.
        std::ofstream(path + "/leftover") << "x";
        // The destructor still runs at the end of the scope, after this explicit call, which
        // relies on Remove being harmless when repeated.
        farm.Remove();
        EXPECT_FALSE(fs::exists(path)) << "removed with its boards and files";
        EXPECT_EQ(getenv(QX_SIM_ENV), nullptr);
    }
    {
        CScopedEnv tmp("TMPDIR", outer.c_str());
        CTempFarm farm;
        // The path is copied out of the scope because the check after it needs the name once the
        // farm no longer exists.
        path = farm.Path();
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(outer));
    }
    EXPECT_FALSE(fs::exists(path)) << "the destructor removes it";
    // The outer folder came from MakeTempFolder and belongs to no farm, so the test removes it
    // itself.
    fs::remove_all(outer);
}

TEST(TempFarm, BoardsAddedEitherWayAreTheCatalogueModelsAndReadBackAlike) {
    CTempFarm farm;
    ASSERT_TRUE(farm.Made());
    const std::string inProcess = farm.AddProduct(0x0121);
    // Both ways of adding share one numbering: the board qxsim adds after qxldvs0 becomes qxldvs1.
    const std::string byCommand = farm.AddWithQxsim("0x0121", {"rate=20000000", "signal=off"});
    EXPECT_EQ(inProcess, farm.Path() + "/qxldvs0");
    EXPECT_EQ(byCommand, farm.Path() + "/qxldvs1");

    for (const std::string& node : {inProcess, byCommand}) {
        SCOPED_TRACE(node);
        // The values are read with at(), which throws on a missing key, so a line qxsim no longer
        // prints cannot pass unnoticed.
        const std::map<std::string, std::string> shown = CTempFarm::Show(node);
        const _QXDEVICETABLE_* entry = CTempFarm::CatalogueEntry(0x0121);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(shown.at("product"), "0x0121");
        EXPECT_EQ(shown.at("fpga"), entry->Info[0].FpgaFileName);
        EXPECT_EQ(shown.at("fpga_default"), entry->Info[0].FpgaDefaultFileName);
        const SimBoardState state = CTempFarm::State(node);
        EXPECT_EQ(shown.at("fpga status"), state.configured ? "configured" : "empty");
        // The serial number is worked out from the product and the node number, so the expected
        // value is computed for each node.
        EXPECT_EQ(shown.at("eeprom serial number"),
                  std::to_string(SimSerialNumber(0x0121, SimNodeNumber(node))));
        EXPECT_TRUE(fs::exists(fs::path(farm.Path()) /
                               (std::string(entry->Info[0].FpgaFileName) + QxFpgaModeSuffix[0])))
            << "the model's images are in the farm";
    }
    EXPECT_EQ(CTempFarm::Show(byCommand, "rate"), "20000000");
    EXPECT_EQ(CTempFarm::Show(byCommand, "signal"), "off");
    // The signal=off given to the second board must not have reached the first.
    EXPECT_EQ(CTempFarm::Show(inProcess, "signal"), "on");
    // Set in-process and read back through the qxsim program, so both must use the same stored
    // settings.
    EXPECT_TRUE(CTempFarm::Set(inProcess, {"signal=off"}));
    EXPECT_EQ(CTempFarm::Show(inProcess, "signal"), "off");
    EXPECT_EQ(CTempFarm::Show(inProcess, "no such key"), "<missing no such key>");

    // A product the catalogue does not know still makes a board, with images of its own.
    EXPECT_EQ(CTempFarm::CatalogueEntry(0x7001), nullptr);
    EXPECT_EQ(CTempFarm::CatalogueConf(0x7001).fpga, "QXUNKNOWN");
    // Directions come from the catalogue when asked for: 0x0111 records only.
    const SimBoardConf recorder = CTempFarm::CatalogueConf(0x0111, false, true);
    EXPECT_FALSE(recorder.play);
    EXPECT_TRUE(recorder.record);
}

TEST(TempFarm, ViolationJournalsFailTheTestUnlessTaken) {
    CTempFarm farm;
    ASSERT_TRUE(farm.Made());
    const std::string first = farm.AddProduct(0x0121);
    const std::string second = farm.AddProduct(0x0121);
    EXPECT_TRUE(CaptureFailures([&] { farm.ExpectNoViolations(); }).empty()) << "no journal: no violation";
    // Opening and closing the stream leaves a file of zero length, which has to count the same as
    // no journal at all.
    std::ofstream(first + "/violations").close();
    EXPECT_TRUE(CaptureFailures([&] { farm.ExpectNoViolations(); }).empty()) << "an empty journal";

    std::ofstream(first + "/violations") << "register 0x7c read beyond the register space\n";
    std::ofstream(second + "/violations") << "play started without a configuration\nFIFO reset while idle\n";
    const std::vector<std::string> failures = CaptureFailures([&] { farm.ExpectNoViolations(); });
    // Three lines in two journals make one failure that lists them all, each with its board's name
    // in front.
    ASSERT_EQ(failures.size(), 1u);
    for (const char* line :
         {"qxldvs0: register 0x7c read beyond the register space",
          "qxldvs1: play started without a configuration", "qxldvs1: FIFO reset while idle"})
        EXPECT_NE(failures[0].find(line), std::string::npos) << failures[0];
    // The journals are still full because ExpectNoViolations only reads them. Finish also removes
    // the folder, so it is the last use of this farm.
    EXPECT_EQ(CaptureFailures([&] { farm.Finish(); }).size(), 1u) << "Finish checks too";

    // A farm of its own, whose numbering starts again at qxldvs0.
    CTempFarm provoked;
    const std::string node = provoked.AddProduct(0x0121);
    std::ofstream(node + "/violations") << "EEPROM address beyond the end\n";
    // Taking returns the lines and empties the journals in one step, so Finish below finds nothing
    // to report.
    EXPECT_EQ(provoked.TakeViolations(), std::vector<std::string>{"qxldvs0: EEPROM address beyond the end"});
    EXPECT_TRUE(provoked.Violations().empty());
    EXPECT_TRUE(CaptureFailures([&] { provoked.Finish(); }).empty()) << "taken violations are not reported";
}

} // namespace
