/*
 * Pins down the string helpers' results, including the less expected ones: __strcmpi returns the
 * same number as __stricmp, _strupr changes its argument but returns null, and strupr returns a
 * new copy that the caller must free.
 */
#include "system/strfunc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(StrFunc, CaseInsensitiveCompare) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"abc", "ABD", -1},      {"Board", "BOARD", 0}, {"ab", "abc", -1}, {"abc", "ab", 1}, {"", "", 0},
        {"qam_64", "QAM_64", 0}, {"b", "A", 1},         {"\xe9", "a", 1}, // bytes compare unsigned
    };
    for (const Case& c : cases) {
        const int r = __stricmp(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(__strcmpi(c.a, c.b), r);
    }
    EXPECT_EQ(__stricmp("abc", "ABD"), 'C' - 'D');
}

TEST(StrFunc, UpperCaseInPlaceAndAsCopy) {
    char text[] = "dvb_s2 8psk";
    EXPECT_EQ(_strupr(text), nullptr);
    EXPECT_STREQ(text, "DVB_S2 8PSK");

    char* copy = strupr("qam_256");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "QAM_256");
    free(copy);
}

TEST(StrFunc, ItoaWritesSignedDecimalWhateverTheRadix) {
    char buf[16];
    EXPECT_EQ(_itoa(-12, buf, 16), buf);
    EXPECT_STREQ(buf, "-12");
    // The smallest int is written as a difference because 2147483648 does not fit an int literal.
    // Its text takes 12 bytes with the terminator.
    EXPECT_STREQ(_itoa(-2147483647 - 1, buf, 10), "-2147483648");
    EXPECT_STREQ(_itoa(255, buf, 2), "255");
}

} // namespace
