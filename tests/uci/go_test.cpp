#include <gtest/gtest.h>

#include <climits>

#include "uci/go.h"
#include "uci/uci.h"

namespace {

struct GoCase {
    const char* command;
    int side;
    double time, inc, movesToGo, moveTime;
    int depthLimit, infinite, useMoveTime, useDepth, useClock, ponder;
};

TEST(GoLimits, KeywordsFillTheLimitsOfTheSideToMove)
{
    const GoCase cases[] = {
        // The clock of the side to move, and its increment.
        { "go wtime 100 btime 1000 winc 5 binc 7", BLACK, 1000, 7, -1, 0, 0, 0, 0, 0, 1, 0 },
        { "go wtime 100 btime 1000 winc 5 binc 7", WHITE, 100, 5, -1, 0, 0, 0, 0, 0, 1, 0 },
        { "go movestogo 20 wtime 3000", WHITE, 3000, 0, 20, 0, 0, 0, 0, 0, 1, 0 },
        // No keyword: a managed clock of 0 ms.
        { "go", WHITE, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0 },
        { "go depth 5", WHITE, 0, 0, -1, 0, 5, 0, 0, 1, 0, 0 },
        { "go movetime 300", BLACK, 0, 0, -1, 300, 0, 0, 1, 0, 0, 0 },
        { "go infinite", WHITE, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0 },
        { "go ponder wtime 10000 btime 9000", BLACK, 9000, 0, -1, 0, 0, 0, 0, 0, 1, 1 },
        // A value is consumed and never read as a keyword; a word reads as 0; so does a
        // keyword that ends the line. Unknown tokens (searchmoves and its moves) are ignored.
        { "go depth infinite", WHITE, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0 },
        { "go depth", WHITE, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0 },
        { "go searchmoves e2e4 d2d4 depth 3", WHITE, 0, 0, -1, 0, 3, 0, 0, 1, 0, 0 },
        { "go  wtime  250  nodes 100", WHITE, 250, 0, -1, 0, 0, 0, 0, 0, 1, 0 },
        // A depth beyond any search stays a depth limit beyond any search.
        { "go depth 3000000000", WHITE, 0, 0, -1, 0, INT_MAX, 0, 0, 1, 0, 0 },
    };
    for (const GoCase& c : cases) {
        SearchLimits limits;
        int ponder = -1;
        parseGoLimits(c.command, c.side, 42.0, &limits, &ponder);
        SCOPED_TRACE(c.command);
        EXPECT_EQ(limits.start, 42.0);
        EXPECT_EQ(limits.time, c.time);
        EXPECT_EQ(limits.inc, c.inc);
        EXPECT_EQ(limits.movesToGo, c.movesToGo);
        EXPECT_EQ(limits.moveTime, c.moveTime);
        EXPECT_EQ(limits.depthLimit, c.depthLimit);
        EXPECT_EQ(limits.infinite, c.infinite);
        EXPECT_EQ(limits.useMoveTime, c.useMoveTime);
        EXPECT_EQ(limits.useDepth, c.useDepth);
        EXPECT_EQ(limits.useClock, c.useClock);
        EXPECT_EQ(ponder, c.ponder);
    }
}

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
