// A farm made with the simulator's command: the board keeps its EEPROM between two constructions, and
// the command reports the clean close.
#include "BoardFixture.h"

#include "cli/RunProgram.h"
#include "devices/qxdeviceinfo.h"

#include <sstream>

namespace {

using QxsimFarm = BoardFarm;

// Returns what follows "key: " on the first line that starts with it, so "eeprom checksum:
// consistent" gives "consistent". A missing key yields a marker text naming it, which makes the
// failed comparison explain itself.
std::string Line(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + ": ", 0) == 0)
            return line.substr(key.size() + 2);
    }
    return "<missing " + key + ">";
}

TEST_F(QxsimFarm, EepromPersistsAndShowReportsTheCleanClose) {
    const ProgramResult added = RunProgram(QXSIM_PATH, {"add", farm, "0x0121"});
    ASSERT_EQ(added.status, 0) << added.err;
    // The command prints the new board's node on its first output line, and everything after this
    // opens that node.
    const std::string node = added.out.substr(0, added.out.find('\n'));
    _QXDEVICETABLE_ key{};
    key.ProductId = 0x0121;
    const _QXDEVICETABLE_* entry = SearchForPCIQXDeviceInfo(&key);
    ASSERT_NE(entry, nullptr);

    {
        // The inner scope destroys the board before the command runs, and it is this destruction
        // that closes the EEPROM area and sets its marker to 1.
        auto board = Open(node, entry->Info[0]);
        SetWord(*board, 2, 27000000);
        board->UpdateRegisters(0);
    }
    const ProgramResult shown = RunProgram(QXSIM_PATH, {"show", node});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(Line(shown.out, "eeprom close marker"), "1");
    EXPECT_EQ(Line(shown.out, "eeprom checksum"), "consistent");
    // 0x019bfcc0 is 27000000, the value written to word 2 above.
    EXPECT_NE(Line(shown.out, "eeprom stored control words").find("0x019bfcc0"), std::string::npos)
        << shown.out;

    // Stays alive to the end of the test, so the second report sees the area while a board holds
    // it: marker 255 instead of 1.
    auto again = Open(node, entry->Info[0]);
    EXPECT_EQ(Word(*again, 2), 27000000u) << "restored from the EEPROM of the first construction";
    const ProgramResult open = RunProgram(QXSIM_PATH, {"show", node});
    EXPECT_EQ(Line(open.out, "eeprom close marker"), "255") << "marked open while held";
}

} // namespace
