/*
 * Checks the level filter, the program name prefix and the exit status of the message functions by
 * capturing what they print. The level and the prefix switch are process-wide, so the fixture puts
 * both back after each test. Printed captures a single message, so the expected texts include the
 * newline that Message adds, even after a text that already ends in one.
 */
#include "app/msg.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MsgTest : public testing::Test {
protected:
    void TearDown() override {
        SetVerboseLevel(0);
        ShowProgramName(false);
    }
    static std::string Printed(int level, const char* text) {
        testing::internal::CaptureStdout();
        Message(level, text);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(MsgTest, VerboseLevelIsClampedToZeroToFour) {
    // The last pair is the smallest int, written as a subtraction because 2147483648 does not fit
    // an int.
    const std::pair<int, int> cases[] = {{-3, 0}, {9, 4}, {2, 2}, {0, 0}, {4, 4}, {-2147483647 - 1, 0}};
    for (const auto& [given, stored] : cases) {
        SetVerboseLevel(given);
        EXPECT_EQ(GetVerboseLevel(), stored) << given;
    }
}

TEST_F(MsgTest, MessagesAboveTheLevelAreFiltered) {
    SetVerboseLevel(0);
    EXPECT_EQ(Printed(0, "Board found"), "Board found\n");
    EXPECT_EQ(Printed(1, "Opening"), "");
    SetVerboseLevel(2);
    EXPECT_EQ(Printed(2, "step"), "step\n");
    EXPECT_EQ(Printed(3, "step"), "");
    SetVerboseLevel(4);
    EXPECT_EQ(Printed(4, "all"), "all\n");
    EXPECT_EQ(Printed(0, "  @@@ Incorrect command line option\n"), "  @@@ Incorrect command line option\n\n");
}

TEST_F(MsgTest, ProgramNamePrefixWhenShown) {
    SetProgramName("QXPlayRec");
    EXPECT_STREQ(GetProgramName(), "QXPlayRec");
    ShowProgramName(true);
    EXPECT_EQ(Printed(0, "No frequency specified!"), "QXPlayRec: No frequency specified!\n");
    ShowProgramName(false);
    EXPECT_EQ(Printed(0, "No frequency specified!"), "No frequency specified!\n");
}

TEST_F(MsgTest, ErrorPrintsAndExitsWithStatusOne) {
    // Runs in a child process, so the exit does not end the test program.
    EXPECT_EXIT(Error("No frequency specified!"), testing::ExitedWithCode(1), "");
}

} // namespace
