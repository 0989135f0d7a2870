/*
 * Checks how the "position" command leaves the board: the half-move clock, the history of earlier
 * keys, and the board kept when a FEN is refused. The tests share one static state, and
 * positionState() puts it back to the start position before each of them.
 */
#include <gtest/gtest.h>

#include <string>

#include "board/attacks.h"
#include "board/masks.h"
#include "eval/psqt.h"
#include "uci/position.h"

namespace {

// The loop's state with only what "position" needs: the tables and a board.
UciState* positionState()
{
    static UciState state;
    static bool built = false;
    if (!built) {
        initTables();
        built = true;
    }
    state.chess960 = 0;
    boardFromFEN(&state.board, StartPosition, 0);
    return &state;
}

TEST(UciPosition, KeyHistoryReachesBackToTheLastIrreversibleMove)
{
    UciState* state = positionState();
    uciPosition(state, "position startpos moves e2e4 e7e5 g1f3");
    EXPECT_EQ(state->board.halfMoveClock, 1);
    // Both pawn moves reset the clock, so only the position before g1f3 is left in the history.
    ASSERT_EQ(state->board.keyHistoryLength, 1);

    Board beforeLast;
    boardFromFEN(&beforeLast, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", 0);
    EXPECT_EQ(state->board.keyHistory[0], beforeLast.key);
}

TEST(UciPosition, LongGamesKeepTheNewestKeysOnly)
{
    // 1200 knight moves: far more than the history keeps.
    std::string line = "position startpos moves";
    for (int i = 0; i < 300; i++) line += " g1f3 g8f6 f3g1 f6g8";
    UciState* state = positionState();
    uciPosition(state, line.c_str());
    EXPECT_EQ(state->board.halfMoveClock, 1200);
    ASSERT_EQ(state->board.keyHistoryLength, 256);

    // The newest entry is the key before the last move (f6g8), a position seen every 4 plies.
    Board start;
    boardFromFEN(&start, StartPosition, 0);
    const uint64_t* history = state->board.keyHistory;
    EXPECT_EQ(state->board.key, start.key);
    EXPECT_EQ(history[255], history[251]);
    // With 256 keys kept, entries 252 to 255 are the positions before g1f3, g8f6, f3g1 and f6g8 of
    // the last round, and that round begins at the start position.
    EXPECT_EQ(history[252], start.key);
    EXPECT_NE(history[255], start.key);
}

TEST(UciPosition, RefusedFenKeepsTheBoard)
{
    UciState* state = positionState();
    uciPosition(state, "position startpos moves d2d4");
    const uint64_t key = state->board.key;
    testing::internal::CaptureStdout();
    // The board has no kings. The unchanged key also shows that e2e4 was not played on the old
    // board.
    uciPosition(state, "position fen 8/8/8/8/8/8/8/8 w - - 0 1 moves e2e4");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("info string invalid FEN ", 0), 0u) << out;
    EXPECT_EQ(state->board.key, key);
}

} // namespace
