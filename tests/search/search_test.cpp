/*
 * Runs whole searches through getBestMove and checks the moves, scores and node counts they leave,
 * then drives the move picker by hand on one small position. searchTo builds the depth limits and
 * returns the two moves; scores are read afterwards from the first thread of the pool. The
 * transposition table outlives a pool, so the tests that compare exact scores or counts clear it
 * first. The Picker tests share a thread whose board is set directly, without starting a search.
 */
#include "search/driver.h"
#include "search/movepicker.h"
#include "search/thread.h"
#include "search_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace {

SearchLimits depthLimits(int depth, int pvCount = 1)
{
    // Empty braces zero the limits that are not set below, so depth is the one that ends the
    // search.
    SearchLimits limits {};
    limits.start      = getRealTime();
    limits.movesToGo  = -1;
    limits.useDepth   = 1;
    limits.depthLimit = depth;
    limits.pvCount    = pvCount;
    return limits;
}

struct Answer {
    uint16_t best;
    uint16_t ponder;
};

// The board is taken by value, so the search works on a copy and the caller can still test
// legality on its own.
Answer searchTo(Pool& pool, Board board, int depth, int pvCount = 1)
{
    SearchLimits limits = depthLimits(depth, pvCount);
    // These values would show up in a test if the driver left an answer unwritten.
    Answer answer { 0xFFFF, 0xFFFF };
    getBestMove(pool.threads, &board, &limits, &answer.best, &answer.ponder);
    return answer;
}

bool isLegal(Board board, uint16_t move)
{
    uint16_t moves[MAX_MOVES];
    int count = 0;
    genAllLegalMoves(&board, moves, &count);
    return std::find(moves, moves + count, move) != moves + count;
}

TEST(Search, FindsMateInOne)
{
    Pool pool(1);
    clearTT();
    const Answer answer = searchTo(pool, positionOf("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"), 4);
    EXPECT_EQ(moveText(answer.best), "d1d8");
    EXPECT_EQ(pool.threads[0].slotScores[0], MateScore - 1);
}

TEST(Search, FindsMateInTwo)
{
    Pool pool(1);
    clearTT();
    // 1. Rxd8+ Rxd8 2. Qxd8 mate.
    const Answer answer
        = searchTo(pool, positionOf("r2n2k1/5ppp/8/8/8/8/3R1PPP/3Q2K1 w - - 0 1"), 5);
    EXPECT_EQ(moveText(answer.best), "d2d8");
    EXPECT_EQ(moveText(answer.ponder), "a8d8");
    // A mate score drops by one for each ply to the mate: three plies here, against one in the
    // test above.
    EXPECT_EQ(pool.threads[0].slotScores[0], MateScore - 3);
    EXPECT_NE(answer.ponder, MOVE_NONE);
}

TEST(Search, RootsWithoutMovesAnswerNoMove)
{
    Pool pool(1);
    // The first position is stalemate and the second is checkmate; neither leaves Black a legal
    // move.
    for (const char* fen : { "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1" }) {
        const Answer answer = searchTo(pool, positionOf(fen), 5);
        EXPECT_EQ(answer.best, MOVE_NONE) << fen;
        EXPECT_EQ(answer.ponder, MOVE_NONE) << fen;
    }
}

TEST(Search, AStoppedSearchStillAnswersALegalMove)
{
    Pool pool(2);
    const Board board
        = positionOf("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");

    // Keep raising the stop flag from the start, so that the search ends within its first
    // depth (the driver clears the flag once when it starts).
    std::atomic<bool> done { false };
    std::thread stopper([&] {
        while (!done.load()) ABORT_SIGNAL.store(1);
    });
    SearchLimits limits {};
    limits.start    = getRealTime();
    limits.infinite = 1;
    limits.pvCount  = 1;
    // The search gets its own copy, so the legality check at the end uses the untouched position.
    Board root      = board;
    uint16_t best = 0xFFFF, ponder = 0xFFFF;
    getBestMove(pool.threads, &root, &limits, &best, &ponder);
    done.store(true);
    // The thread must be joined before it goes out of scope, or its destructor would terminate the
    // program. Setting done first lets its loop end.
    stopper.join();

    EXPECT_TRUE(isLegal(board, best)) << moveText(best);
}

TEST(Search, RepeatedSearchesAfterResetCountTheSameNodes)
{
    Pool pool(1);
    const Board board
        = positionOf("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");

    uint64_t nodes[2];
    Answer answers[2];
    for (int run = 0; run < 2; run++) {
        // Both resets are needed: histories kept in the threads or entries kept in the table could
        // steer the second run through a different tree.
        resetThreadPool(pool.threads);
        clearTT();
        answers[run] = searchTo(pool, board, 7);
        nodes[run]   = nodesSearchedThreadPool(pool.threads);
    }
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_EQ(answers[0].best, answers[1].best);
    // Rules out two runs that agree only because they hardly searched.
    EXPECT_GT(nodes[0], 1000u);
    // With a single thread, the pool's total is that thread's own count.
    EXPECT_EQ(nodesSearchedThreadPool(pool.threads), pool.threads[0].nodes);
}

TEST(Search, MultiPVSearchesDistinctLines)
{
    Pool pool(1);
    clearTT();
    const Board board        = positionOf(StartPosition);
    const Answer answer      = searchTo(pool, board, 5, 3);
    const SearchThread& main = pool.threads[0];
    // The move played is the best-scoring line's, the first searched among equals.
    int best = 0;
    for (int i = 1; i < 3; i++)
        if (main.slotScores[i] > main.slotScores[best]) best = i;
    EXPECT_EQ(answer.best, main.slotMoves[best]);
    EXPECT_NE(main.slotMoves[0], main.slotMoves[1]);
    EXPECT_NE(main.slotMoves[0], main.slotMoves[2]);
    EXPECT_NE(main.slotMoves[1], main.slotMoves[2]);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(isLegal(board, main.slotMoves[i]));
}

TEST(ThreadPool, NewPoolsStartEmptyAndAnswerAtNegativeHeights)
{
    Pool pool(3);
    for (int i = 0; i < 3; i++) {
        const SearchThread& t = pool.threads[i];
        EXPECT_EQ(t.index, i);
        EXPECT_EQ(t.count, 3);
        EXPECT_EQ(t.pool, pool.threads);
        // Plies -4 to -1 can be read and hold neutral values, so a look back from near the root
        // needs no special case.
        for (int h = -4; h < 0; h++) {
            EXPECT_EQ(t.moveAtPly[h], MOVE_NONE);
            EXPECT_EQ(t.pieceAtPly[h], 0);
            EXPECT_EQ(t.evalAtPly[h], 0);
        }
        EXPECT_EQ(t.killers[0][0], MOVE_NONE);
        EXPECT_EQ(t.history[WHITE][12][28], 0);
    }
}

// The picker over "white pawn, knight and queen can all take a pawn on d5 that a pawn
// defends": only the pawn capture wins.
class Picker : public ::testing::Test {
protected:
    void SetUp() override
    {
        threads        = createThreadPool(1);
        threads->board = positionOf("k7/8/4p3/3p4/4P3/2N5/8/K2Q4 w - - 0 1");
        pawnTakes      = legalMove(&threads->board, "e4d5");
        knightTakes    = legalMove(&threads->board, "c3d5");
        queenTakes     = legalMove(&threads->board, "d1d5");
    }
    void TearDown() override { deleteThreadPool(threads); }

    // Collects picks until MOVE_NONE, with the same skipQuiets for all of them. It can also finish
    // a picker that has already given some moves.
    std::vector<uint16_t> drain(MovePicker* picker, int skipQuiets)
    {
        std::vector<uint16_t> moves;
        for (uint16_t move;
             (move = selectNextMove(picker, &threads->board, skipQuiets)) != MOVE_NONE;)
            moves.push_back(move);
        return moves;
    }

    SearchThread* threads;
    uint16_t pawnTakes, knightTakes, queenTakes;
};

TEST_F(Picker, NoisyPickerReturnsOnlyWinningCaptures)
{
    MovePicker picker;
    initNoisyMovePicker(&picker, threads, 0);
    EXPECT_EQ(drain(&picker, 1), (std::vector<uint16_t> { pawnTakes }));
    EXPECT_EQ(picker.stage, PICK_DONE);
}

TEST_F(Picker, EveryMoveOnceWithWinningCapturesFirstAndLosingOnesLast)
{
    const uint16_t quiet   = legalMove(&threads->board, "a1b1");
    threads->killers[0][0] = pawnTakes; // a killer that is a good capture comes once, as a capture
    threads->killers[0][1] = quiet;

    MovePicker picker;
    initMovePicker(&picker, threads, makeMove(63, 0, MOVE_NORMAL), 0); // not pseudo-legal: skipped
    const std::vector<uint16_t> moves = drain(&picker, 0);

    uint16_t all[MAX_MOVES];
    int noisy = 0, quiets = 0;
    genAllNoisyMoves(&threads->board, all, &noisy);
    // The quiets are written behind the noisy moves in the same array. The two counts together
    // give the expected total, so a lost or repeated move changes the size.
    genAllQuietMoves(&threads->board, all + noisy, &quiets);
    ASSERT_EQ(moves.size(), (size_t)(noisy + quiets));
    EXPECT_EQ(moves[0], pawnTakes);
    EXPECT_EQ(moves[1], quiet);
    // The order of the two losing captures is not part of this test, so both lists are sorted
    // before they are compared.
    std::vector<uint16_t> tail(moves.end() - 2, moves.end());
    std::sort(tail.begin(), tail.end());
    std::vector<uint16_t> losing { knightTakes, queenTakes };
    std::sort(losing.begin(), losing.end());
    EXPECT_EQ(tail, losing);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), quiet), 1);
}

TEST_F(Picker, SkippingQuietsJumpsToTheLosingCaptures)
{
    const uint16_t tableMove = legalMove(&threads->board, "a1b2");
    MovePicker picker;
    initMovePicker(&picker, threads, tableMove, 0);
    EXPECT_EQ(selectNextMove(&picker, &threads->board, 0), tableMove);
    // The stage shows that the table move was returned before any moves were generated.
    EXPECT_EQ(picker.stage, PICK_GEN_NOISY);
    EXPECT_EQ(selectNextMove(&picker, &threads->board, 0), pawnTakes);
    const uint16_t firstQuiet = selectNextMove(&picker, &threads->board, 0);
    EXPECT_EQ(picker.stage, PICK_QUIET);
    EXPECT_NE(firstQuiet, tableMove);

    // The flag changes in the middle of the quiet stage: the unplayed quiets are dropped and a
    // losing capture comes next.
    const uint16_t next = selectNextMove(&picker, &threads->board, 1);
    EXPECT_TRUE(next == knightTakes || next == queenTakes) << moveText(next);
    EXPECT_EQ(picker.stage, PICK_BAD_NOISY);
    const std::vector<uint16_t> rest = drain(&picker, 1);
    // One of the two losing captures has been taken, so one is left.
    EXPECT_EQ(rest.size(), 1u);
}

} // namespace
