/*
 * Drives a command-line scanner one call at a time and checks what each call returns, where it
 * leaves optarg and optind, and what it prints on standard error. Scanned builds an argv, resets
 * the state the scanner keeps between calls and records a Step per call until -1, so a whole scan
 * can be compared as one list. Tests that need the long index, a flag, optopt or a restart call
 * the scanner directly. That state is global, so a new scan has to begin with optind set to 0.
 */
#include "app/getopt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The order of the entries matters: --d fits both device and depth, and the earlier one is taken.
// The entry with a null name ends the table. 'D' is not among the short letters, so depth can be
// reached by its long name only.
const qxopt::option kLong[] = {
    {"help", qxopt::no_arg, nullptr, 'h'},
    {"verbose", qxopt::required_arg, nullptr, 'v'},
    {"play", qxopt::required_arg, nullptr, 'p'},
    {"loop", qxopt::required_arg, nullptr, 'c'},
    {"device", qxopt::required_arg, nullptr, 'd'},
    {"depth", qxopt::optional_arg, nullptr, 'D'},
    {nullptr, 0, nullptr, 0},
};
// A colon after a letter means that it takes an argument. The question mark is listed as a letter
// of its own, so -? returns '?' without an error text, while an unknown letter returns '?' with
// one.
constexpr char kShort[] = "h?p:r:l:c:v:f:s:m:b:t:d:";

// One call of the scanner as the caller sees it.
struct Step {
    // An option letter, 0 when a long option stored its value through a flag, '?' or ':' for a
    // failure, -1 at the end.
    int ret;
    std::string arg; // "<null>" when optarg is null
    int optind;
    bool operator==(const Step&) const = default;
};

// Used by the test library when a comparison fails; 0 and -1 have no letter and show as a blank.
std::ostream& operator<<(std::ostream& os, const Step& s) {
    return os << "{" << s.ret << " '" << static_cast<char>(s.ret > 0 ? s.ret : ' ') << "', " << s.arg << ", "
              << s.optind << "}";
}

struct Scan {
    std::vector<Step> steps;
    std::string err;
};

// Runs the scanner to its end (or 20 calls) over the arguments after the program name.
Scan Scanned(std::vector<std::string> args, const char* shortopts = kShort,
             const qxopt::option* longopts = kLong, int err = 1) {
    // Must come before the pointers are collected: inserting later could move the strings that
    // argv points into.
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // argv ends in a null pointer as it does in main; the count passed on is args.size(), which
    // leaves it out.
    argv.push_back(nullptr);

    optind = 0;
    opterr = err;
    // Cleared by hand because the scanner keeps the last argument when a call has none: after -hv3
    // the closing -1 still shows "3". Without this, a scan would begin with the argument of the
    // one before.
    qxopt::optarg = nullptr;
    Scan scan;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; i++) {
        const int ret =
            qxopt::getopt_long(static_cast<int>(args.size()), argv.data(), shortopts, longopts, nullptr);
        // A null optarg and an empty one are different results: --help leaves it null, --play=
        // sets it to "".
        scan.steps.push_back({ret, qxopt::optarg != nullptr ? qxopt::optarg : "<null>", optind});
        if (ret == -1)
            break;
    }
    scan.err = testing::internal::GetCapturedStderr();
    return scan;
}

// optind stays on an element until the scanner has left it. For -hv3 the call returning 'h' still
// shows 1 and the one returning 'v' shows 2; for -h -v 2 it goes from 1 straight to 4. A missing
// argument gives ':' for a letter but '?' for a long option, unless the short options begin with a
// colon.
TEST(Getopt, ScansLikeTheProgramExpects) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<Step> steps;
        std::string err;
    };
    const Case cases[] = {
        {"cluster", {"-hv3", "x"}, {{'h', "<null>", 1}, {'v', "3", 2}, {-1, "3", 2}}, ""},
        {"cluster then next", {"-h", "-v", "2"}, {{'h', "<null>", 1}, {'v', "2", 4}, {-1, "2", 4}}, ""},
        {"missing letter argument",
         {"-p"},
         {{':', "<null>", 2}, {-1, "<null>", 2}},
         "Missing argument for `-p'.\n"},
        {"undefined letter",
         {"-x", "-h"},
         {{'?', "<null>", 2}, {'h', "<null>", 2}, {-1, "<null>", 3}},
         "Unknown option `-x'.\n"},
        {"undefined letter skips the cluster",
         {"-xh"},
         {{'?', "<null>", 2}, {-1, "<null>", 2}},
         "Unknown option `-x'.\n"},
        {"colon is an option letter", {"-:"}, {{':', "<null>", 1}, {-1, "<null>", 2}}, ""},
        {"question mark", {"-?"}, {{'?', "<null>", 1}, {-1, "<null>", 2}}, ""},
        {"argument glued to the letter", {"-pfile.ts"}, {{'p', "file.ts", 2}, {-1, "file.ts", 2}}, ""},
        {"letter takes a dash argument", {"-p", "-h"}, {{'p', "-h", 3}, {-1, "-h", 3}}, ""},
        {"prefix", {"--pla", "a.ts"}, {{'p', "a.ts", 3}, {-1, "a.ts", 3}}, ""},
        {"first entry wins", {"--d", "3"}, {{'d', "3", 3}, {-1, "3", 3}}, ""},
        {"equals", {"--play=file"}, {{'p', "file", 2}, {-1, "file", 2}}, ""},
        {"empty equals leaves the next element",
         {"--play=", "--help"},
         {{'p', "", 2}, {'h', "", 3}, {-1, "", 3}},
         ""},
        {"no-argument option ignores =x", {"--help=x"}, {{'h', "<null>", 2}, {-1, "<null>", 2}}, ""},
        {"empty name matches the first entry", {"--=1"}, {{'h', "<null>", 2}, {-1, "<null>", 2}}, ""},
        {"invalid long",
         {"--nosuch=1"},
         {{'?', "<null>", 2}, {-1, "<null>", 2}},
         "invalid option `nosuch'.\n"},
        {"long is case-sensitive",
         {"--HELP"},
         {{'?', "<null>", 2}, {-1, "<null>", 2}},
         "invalid option `HELP'.\n"},
        {"long argument missing",
         {"--play"},
         {{'?', "<null>", 2}, {-1, "<null>", 2}},
         "argument required: `play'.\n"},
        {"long takes the next element whatever it is",
         {"--play", "--loop"},
         {{'p', "--loop", 3}, {-1, "--loop", 3}},
         ""},
        {"optional argument absent", {"--depth"}, {{'D', "<null>", 3}, {-1, "<null>", 3}}, ""},
        {"operand first stops the scan", {"a.ts", "--play", "b.ts"}, {{-1, "<null>", 1}}, ""},
        {"options after an operand are not seen",
         {"-h", "a.ts", "-v", "2"},
         {{'h', "<null>", 1}, {-1, "<null>", 2}},
         ""},
        {"two dashes", {"--", "-h"}, {{-1, "<null>", 2}}, ""},
        {"lone dash", {"-", "-h"}, {{-1, "<null>", 1}}, ""},
        {"nothing", {}, {{-1, "<null>", 1}}, ""},
    };
    for (const Case& c : cases) {
        const Scan scan = Scanned(c.args);
        EXPECT_EQ(scan.steps, c.steps) << c.what;
        EXPECT_EQ(scan.err, c.err) << c.what;
    }
}

TEST(Getopt, SilentModeAndOpterr) {
    // Silent mode: the long-option failures print nothing and return ':'; the unknown-letter text
    // depends on opterr alone.
    Scan scan = Scanned({"--nosuch", "-x", "-p"}, ":h?p:", kLong);
    EXPECT_EQ(
        scan.steps,
        (std::vector<Step>{{':', "<null>", 2}, {'?', "<null>", 3}, {':', "<null>", 4}, {-1, "<null>", 4}}));
    EXPECT_EQ(scan.err, "Unknown option `-x'.\n");
    scan = Scanned({"--play"}, ":h?p:", kLong);
    EXPECT_EQ(scan.steps, (std::vector<Step>{{':', "<null>", 2}, {-1, "<null>", 2}}));
    EXPECT_EQ(scan.err, "");

    // With opterr 0 the return values stay those of a normal scan; just the texts for -x and -p
    // disappear.
    scan = Scanned({"-x", "--nosuch", "-p"}, kShort, kLong, 0);
    EXPECT_EQ(
        scan.steps,
        (std::vector<Step>{{'?', "<null>", 2}, {'?', "<null>", 3}, {':', "<null>", 4}, {-1, "<null>", 4}}));
    EXPECT_EQ(scan.err, "invalid option `nosuch'.\n") << "opterr governs only the single-letter texts";
}

TEST(Getopt, ReportsLongIndexFlagAndOptopt) {
    int flag = 0;
    const qxopt::option withFlag[] = {
        {"alpha", qxopt::no_arg, nullptr, 'a'}, {"beta", qxopt::no_arg, &flag, 42}, {nullptr, 0, nullptr, 0}};
    std::string a0 = "prog", a1 = "--be", a2 = "-hv1";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    optind = 0;
    int index = -1;
    // --be is a prefix of beta alone. That entry has a flag, so its value 42 goes into the flag
    // and the call returns 0; index receives its place in the table, 1.
    EXPECT_EQ(qxopt::getopt_long(3, argv, kShort, withFlag, &index), 0);
    EXPECT_EQ(flag, 42);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(qxopt::getopt_long(3, argv, kShort, withFlag, &index), 'h');
    EXPECT_EQ(optopt, 'h');
    EXPECT_EQ(qxopt::getopt_long(3, argv, kShort, withFlag, &index), 'v');
    EXPECT_EQ(optopt, 'v');
}

TEST(Getopt, RestartWithOptindZeroForgetsTheLastCluster) {
    // A first scan stops in the middle of the cluster -hv; a restart at the same index must begin afresh.
    EXPECT_EQ(Scanned({"-hv", "1"}).steps.front().ret, 'h');
    std::string a0 = "prog", a1 = "-v2";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    optind = 0;
    EXPECT_EQ(qxopt::getopt_long(2, argv, kShort, kLong, nullptr), 'v');
    EXPECT_STREQ(qxopt::optarg, "2");
}

TEST(Getopt, IsNotTheCLibraryScanner) {
    char* const before = ::optarg;
    const Scan scan = Scanned({"--play", "x.ts"});
    EXPECT_EQ(scan.steps.front(), (Step{'p', "x.ts", 3}));
    // Compares the addresses of the two variables, not their contents, as both could hold the same
    // pointer.
    EXPECT_NE(static_cast<void*>(&qxopt::optarg), static_cast<void*>(&::optarg));
    EXPECT_EQ(::optarg, before) << "the C library's optarg must be left alone";
}

} // namespace
