/*
 * Checks the text helpers: integer reading skips leading blanks, stops at the first character that
 * is no digit and gives 0 without digits.
 */
#include <gtest/gtest.h>

#include "uci/text.h"

namespace {

TEST(UciText, IntegersAreReadLikeTheOptionValuesAreWritten)
{
    EXPECT_EQ(readInteger("24"), 24);
    EXPECT_EQ(readInteger("  -300 cp"), -300);
    EXPECT_EQ(readInteger("+7"), 7);
    EXPECT_EQ(readInteger("abc"), 0);
    EXPECT_EQ(readInteger(""), 0);
    EXPECT_GT(readInteger("99999999999999999999999999"), 65536); // saturates, never wraps
    EXPECT_TRUE(strStartsWith("goodbye", "go"));
    EXPECT_FALSE(strEquals("isready ", "isready"));
}

} // namespace
