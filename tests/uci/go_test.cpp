#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/move.h"

#include "uci/go.h"
#include "uci/uci.h"

namespace {

struct GoCase {
    const char* command;
    int side;
    double time, inc, movesToGo, moveTime;
    int depthLimit, infinite, useMoveTime, useDepth, useClock, ponder;
    uint64_t nodeLimit = 0;
    int mateLimit      = 0;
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
        // Nodes and mate alone search until their own limit; beside a clock (either side's)
        // the clock is managed too. A limit that is not positive is no limit.
        { "go  wtime  250  nodes 100", WHITE, 250, 0, -1, 0, 0, 0, 0, 0, 1, 0, 100 },
        { "go nodes 100000", WHITE, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 100000 },
        { "go mate 3", BLACK, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 3 },
        { "go mate 2 btime 900", WHITE, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 2 },
        { "go nodes 5000 movetime 40", WHITE, 0, 0, -1, 40, 0, 0, 1, 0, 0, 0, 5000 },
        { "go nodes -5 mate 0", WHITE, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0 },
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
        EXPECT_EQ(limits.nodeLimit, c.nodeLimit);
        EXPECT_EQ(limits.mateLimit, c.mateLimit);
        EXPECT_EQ(limits.searchMoveCount, 0);
    }
}

// The list takes the legal moves in their order, once each, and ends at the next keyword;
// everything else is dropped, and an empty list means every move.
TEST(GoLimits, SearchMovesKeepTheLegalListedMoves)
{
    initTables();
    struct Case {
        const char* fen;
        const char* command;
        std::vector<std::string> moves;
    };
    const char* castling = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    const Case cases[]   = {
          { StartPosition, "go searchmoves d2d4 e2e4 depth 3", { "d2d4", "e2e4" } },
          { StartPosition, "go infinite searchmoves e2e5 xyz e2e4 e2e4 g1f3q g1f3",
              { "e2e4", "g1f3" } },
          { StartPosition, "go searchmoves e2e4 depth 3 d2d4", { "e2e4" } },
          { StartPosition, "go depth 3 e2e4", {} },
          { StartPosition, "go searchmoves a1a1 h7h5 e2e4q", {} },
          { StartPosition, "go searchmoves", {} },
          { castling, "go searchmoves e1g1 e1h1", { "e1g1" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Board board;
        boardFromFEN(&board, c.fen, 0);
        SearchLimits limits {};
        parseSearchMoves(c.command, &board, &limits);
        std::vector<std::string> got;
        for (int i = 0; i < limits.searchMoveCount; i++) {
            char text[6];
            moveToString(limits.searchMoves[i], 0, text);
            got.push_back(text);
        }
        EXPECT_EQ(got, c.moves);
    }
}

} // namespace
