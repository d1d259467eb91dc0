// qxboards' look-up rules on lists made by hand: which board a selection names, what a failed look-up
// says, which program arguments choose a board, and the JSON line's frame.
#include "tools/qxboards.h"

#include <gtest/gtest.h>

namespace {

// Makes a board entry by hand. Boards that share a node and serial number, with different sub
// numbers, stand for sub-devices of one card; serial -1 stands for none.
SQxbBoard Row(int device, long long serial, int sub, int subs, const std::string& node, bool free = true) {
    SQxbBoard b;
    b.device = device;
    b.serial = serial;
    b.sub = sub;
    b.subs = subs;
    b.name = "QX Board";
    b.node = node;
    b.free = free;
    return b;
}

// For texts that must parse; a refusal fails the calling test but still returns the selection, so
// the look-up goes on.
SQxbSelection Serial(const std::string& text) {
    SQxbSelection s;
    std::string why;
    EXPECT_TRUE(QxbParseSerial(text, s, why)) << why;
    return s;
}

TEST(QxboardsLookUp, ASelectionNamesOneBoardOrSaysWhyNot) {
    // Board 0/1: a two-sub-device board whose first sub-device is taken; 2: no serial number; 3 and 4: one
    // serial number on two boards; 5: held.
    const std::vector<SQxbBoard> boards = {
        Row(0, 10, 1, 2, "/n0", false), Row(1, 10, 2, 2, "/n0"), Row(2, -1, 1, 1, "/n1"),
        Row(3, 30, 1, 1, "/n2"),        Row(4, 30, 1, 1, "/n3"), Row(5, 50, 1, 1, "/n4", false),
    };
    // For a refused selection, device is -1 and said is a piece of the message; for a success,
    // said is empty.
    struct Case {
        const char* selection; // a serial operand, or "#N" for --device N
        int status;
        int device;
        const char* said; // part of the explanation
    };
    const Case cases[] = {
        {"10", kQxbDone, 1, ""},   // the first free sub-device
        {"10/2", kQxbDone, 1, ""}, //
        {"10/1", kQxbInUse, -1, "board 0"},
        {"10/3", kQxbNoBoard, -1, "has 2 sub-devices, no sub-device 3"},
        {"30", kQxbAmbiguous, -1, "2 boards carry serial number 30"},
        {"50", kQxbInUse, -1, "is in use"},
        {"99", kQxbNoBoard, -1, "serial numbers present: 10 (board 0), - (board 2)"},
        {"#2", kQxbDone, 2, ""},
        {"#5", kQxbInUse, -1, "board 5"},
        {"#6", kQxbNoBoard, -1, "no board 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        SQxbSelection selection;
        // "#5" becomes a selection of device 5 with serial -1 and sub-device 0, which stand for
        // none given.
        if (c.selection[0] == '#')
            selection = {true, std::stoi(c.selection + 1), -1, 0};
        else
            selection = Serial(c.selection);
        // Starts at -1 so that a refused look-up is also seen to leave it alone.
        int device = -1;
        std::vector<std::string> why;
        EXPECT_EQ(QxbResolve(boards, selection, device, why), c.status);
        EXPECT_EQ(device, c.device);
        std::string said;
        for (const std::string& line : why)
            said += line + "\n";
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // Searching for an empty text succeeds in any string, so this line is what proves that a
        // successful look-up explains nothing and a refused one does.
        EXPECT_EQ(said.empty(), c.status == kQxbDone) << said;
    }
    // The held board names its holder where the claim tells it.
    std::vector<SQxbBoard> held = {Row(0, 7, 1, 1, "/n0", false)};
    held[0].holder = 4321;
    int device = -1;
    std::vector<std::string> why;
    EXPECT_EQ(QxbResolve(held, Serial("7"), device, why), kQxbInUse);
    ASSERT_EQ(why.size(), 1u);
    EXPECT_NE(why[0].find("in use by PID 4321"), std::string::npos) << why[0];
}

TEST(QxboardsLookUp, SelectionsAreReadOnce) {
    struct Case {
        std::vector<std::string> args;
        int took;
        int device;
        long long serial;
        int sub;
    };
    // 9223372036854775807 is the largest signed 64-bit value and is taken; one more must be
    // refused, not wrapped. "-1" is refused too, as it would read as no serial number.
    const Case cases[] = {
        {{"--device", "3"}, 1, 3, -1, 0},
        {{"--device=0"}, 1, 0, -1, 0},
        {{"--serial", "12/2"}, 1, -1, 12, 2},
        {{"--serial=9223372036854775807"}, 1, -1, 9223372036854775807, 0},
        {{"--serial", "-1"}, -1, -1, -1, 0},
        {{"--serial", "12/"}, -1, -1, -1, 0},
        {{"--serial", "1 2"}, -1, -1, -1, 0},
        {{"--serial", "9223372036854775808"}, -1, -1, -1, 0},
        {{"--device", "3", "--serial", "4"}, -1, 3, -1, 0},
        {{"--device"}, -1, -1, -1, 0},
        {{"--json"}, 0, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SQxbSelection s;
        std::string why;
        size_t i = 0;
        int took = QxbTakeSelection(c.args, i, s, why);
        // The second call runs only if arguments are left, so it relies on the first having moved
        // i past what it took. With "--device 3 --serial 4" the first call takes device 3 and the
        // second refuses, which leaves serial at -1.
        if (took == 1 && i < c.args.size())
            took = QxbTakeSelection(c.args, i, s, why);
        EXPECT_EQ(took, c.took) << c.args[0] << " " << why;
        EXPECT_EQ(s.device, c.device) << c.args[0];
        EXPECT_EQ(s.serial, c.serial) << c.args[0];
        EXPECT_EQ(s.sub, c.sub) << c.args[0];
        // A refusal, -1, must give a reason; 0, for an argument that is no selection, must not.
        EXPECT_EQ(why.empty(), took >= 0) << c.args[0];
    }
}

TEST(QxboardsLookUp, ArgumentsThatChooseABoardAreFound) {
    // Long names count when shortened, as "--devic", but not when lengthened, as "--devices". In a
    // group of short options, "-hd" contains the option d, while in "-vd" the d belongs to v.
    const struct {
        std::vector<std::string> args;
        const char* which; // null: none does
    } cases[] = {
        {{"--init", "-d", "1"}, "-d"},
        {{"-d1"}, "-d1"},
        {{"--d=1"}, "--d=1"},
        {{"--devic", "2"}, "--devic"},
        {{"--device"}, "--device"},
        {{"-hd"}, "-hd"},
        {{"-v", "3", "--init"}, nullptr},
        {{"-vd"}, nullptr}, // d is the level's value
        {{"--DVBH", "--dvb"}, nullptr},
        {{"--devices"}, nullptr},
        {{"--record", "x.ts"}, nullptr},
        {{"-"}, nullptr},
    };
    for (const auto& c : cases) {
        // which is looked at only when a board is named; where none is, the result alone counts.
        std::string which;
        EXPECT_EQ(QxbNamesDevice(c.args, which), c.which != nullptr) << c.args[0];
        if (c.which != nullptr) {
            EXPECT_EQ(which, c.which);
        }
    }
}

TEST(QxboardsJson, EveryLineCarriesTheSchemaAndAUtcTimeFirst) {
    // The last three digits, 123, are the milliseconds and must survive in the time text.
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798779600123));
    EXPECT_EQ(QxbIsoTime(when), "2027-01-01T05:00:00.123Z");
    SQxbBoard demo;
    demo.demo = true;
    demo.name = "QX Demo Device";
    // The whole line is compared, so the order of the keys counts too. A board with default values
    // writes null for device, serial, location, node and pid.
    EXPECT_EQ(QxbJsonLine(QxbBoardJson(demo), when),
              R"({"v":1,"t":"2027-01-01T05:00:00.123Z","device":null,"serial":null,"sub":1,"subs":1,)"
              R"("name":"QX Demo Device","kind":"","location":null,"node":null,"state":"free","pid":null,)"
              R"("demo":true})"
              "\n");
    // A lone 0xFF byte can't occur in UTF-8; it has to come out as U+FFFD, bytes EF BF BD, so that
    // the line stays valid JSON.
    SQxbBoard odd = Row(0, 5, 1, 1, "/n0");
    odd.name = "bad \xff byte";
    EXPECT_NE(QxbJsonLine(QxbBoardJson(odd), when).find("\"name\":\"bad \xef\xbf\xbd byte\""),
              std::string::npos)
        << "bytes that are not UTF-8 are replaced";
}

} // namespace
