/*
 * Runs the quiescence search on small positions and checks its value and node count. SetUp
 * prepares an empty table, fresh limits and a lowered stop flag; setUp then loads a position into
 * the pool, and quiesce searches it with a given window and height. evalOf supplies the plain
 * evaluation that some results must equal.
 */
#include "eval/classical.h"
#include "search/thread.h"
#include "search_fixture.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

class Quiescence : public ::testing::Test {
protected:
    void SetUp() override
    {
        initSearchTables();
        clearTT();
        threads          = createThreadPool(1);
        limits           = SearchLimits {};
        limits.start     = getRealTime();
        limits.movesToGo = -1;
        limits.pvCount   = 1;
        report           = SearchReport {};
        ABORT_SIGNAL.store(0);
    }
    void TearDown() override
    {
        deleteThreadPool(threads);
        clearTT();
    }

    int evalOf(const char* fen)
    {
        setUp(fen);
        return evaluateBoard(&threads->board, &threads->pawnKingCache, threads->contempt);
    }

    void setUp(const char* fen)
    {
        const Board board = positionOf(fen);
        newSearchThreadPool(threads, &board, &limits, &report);
        threads->depth = 1;
    }

    int quiesce(int alpha, int beta, int height)
    {
        PrincipalLine line;
        return qsearch(threads, &line, alpha, beta, height);
    }

    SearchThread* threads;
    SearchLimits limits;
    SearchReport report;
};

TEST_F(Quiescence, AnEvenTradeIsNotSearchedButAWinningCaptureIs)
{
    const char* even = "4k3/8/4p3/3p4/4P3/8/8/4K3 w - - 0 1";
    const int eval   = evalOf(even);
    setUp(even);
    // Taking on d5 only trades pawn for pawn, so the evaluation stands and the root is the sole
    // node.
    EXPECT_EQ(quiesce(-1000, 1000, 1), eval);
    EXPECT_EQ(threads->nodes, 1u);

    setUp("4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1"); // the pawn on d5 hangs
    quiesce(-1000, 1000, 1);
    EXPECT_GT(threads->nodes, 1u);
}

TEST_F(Quiescence, AnExactTableEntryEndsTheNodeExceptBeyondTheLastHeight)
{
    const char* fen = "4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1";
    const int eval  = evalOf(fen);
    // evalOf has left the position on the thread's board, which is where the key comes from.
    storeTTEntry(threads->board.key, MOVE_NONE, 777, NoScore, 0, BoundExact);

    setUp(fen);
    EXPECT_EQ(quiesce(-1000, 1000, 127), 777);
    EXPECT_EQ(threads->nodes, 1u);

    setUp(fen);
    EXPECT_EQ(quiesce(-1000, 1000, 128), eval); // the plain evaluation, before any probe
}

TEST_F(Quiescence, RepetitionInsideTheSearchScoresAsADraw)
{
    Board board = positionOf(StartPosition);
    // Both knights go out and back, so the starting position occurs a second time.
    playMoves(&board, "g1f3 g8f6 f3g1 f6g8");
    newSearchThreadPool(threads, &board, &limits, &report);
    threads->depth  = 1;
    const int value = quiesce(-1000, 1000, 5);
    // The draw score is one point to either side of zero, so both are accepted.
    EXPECT_TRUE(value == 1 || value == -1) << value;
}

} // namespace
