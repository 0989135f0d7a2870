/*
 * Checks the draw rules, the best-case material value and the reduction table against fixed
 * expectations. Positions come from a FEN or from moves played out on a board, because repetition
 * depends on the history the board gathers. The number passed with a repetition query is the
 * distance in plies from the search root, and it decides how many earlier occurrences are needed.
 */
#include "search_fixture.h"

#include <gtest/gtest.h>

#include "search/draw.h"
#include "search/params.h"

namespace {

TEST(DrawTests, FiftyMoveRuleCountsEvenWhenMated)
{
    Board mated = positionOf("7k/6Q1/6K1/8/8/8/8/8 b - - 100 80");
    EXPECT_EQ(boardIsDrawn(&mated, 1), 1);
    Board earlier = positionOf("7k/6Q1/6K1/8/8/8/8/8 b - - 99 80");
    EXPECT_EQ(boardDrawnByFiftyMoveRule(&earlier), 0);
}

TEST(DrawTests, RepetitionInsideTheSearchPathNeedsOneEarlierOccurrence)
{
    // After these moves the position after 1. e4 e5 stands again, four plies later.
    Board board = positionOf(StartPosition);
    playMoves(&board, "e2e4 e7e5 g1f3 g8f6 f3g1 f6g8");

    // The position first stood after ply 2 and stands again after ply 6. With height 5 the root is
    // ply 1, so the first occurrence lies inside the search and one is enough; with height 4 the
    // root is ply 2 itself, which does not count as inside.
    EXPECT_EQ(boardDrawnByRepetition(&board, 5), 1); // root before the first occurrence
    EXPECT_EQ(boardDrawnByRepetition(&board, 4), 0); // the root itself was that position
    EXPECT_EQ(boardDrawnByRepetition(&board, 1), 0);
}

TEST(DrawTests, RepetitionBeforeTheRootNeedsTwoEarlierOccurrences)
{
    Board twice = positionOf(StartPosition);
    // The start position stands at plies 0, 4 and 8, so the last has two earlier occurrences, both
    // before a root at ply 7.
    playMoves(&twice, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8");
    EXPECT_EQ(boardDrawnByRepetition(&twice, 1), 1);

    Board once = positionOf(StartPosition);
    playMoves(&once, "g1f3 g8f6 f3g1 f6g8");
    EXPECT_EQ(boardDrawnByRepetition(&once, 1), 0);
}

TEST(DrawTests, InsufficientMaterial)
{
    const struct {
        const char* fen;
        int drawn;
    } cases[] = {
        { "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 1 },
        { "4k3/8/8/8/8/8/8/3NKN2 w - - 0 1", 1 }, // two knights
        { "4k3/8/8/8/8/8/8/3BK3 w - - 0 1", 1 },
        { "4k3/8/8/8/8/8/8/3BKN2 w - - 0 1", 0 }, // bishop and knight
        { "4kn2/8/8/8/8/8/8/4KN2 w - - 0 1", 0 }, // knight each: not detected
        { "4k3/8/8/8/8/8/8/2BBK3 w - - 0 1", 0 },
        { "4k3/8/8/8/8/8/8/4K2R w - - 0 1", 0 },
        { "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 0 },
    };
    for (const auto& c : cases) {
        Board board = positionOf(c.fen);
        EXPECT_EQ(boardDrawnByInsufficientMaterial(&board), c.drawn) << c.fen;
    }
}

TEST(BestCaseValue, MostValuableEnemyPieceAndPromotion)
{
    const struct {
        const char* fen;
        int value;
    } cases[] = {
        { "3qk3/8/8/8/8/8/8/4K3 w - - 0 1", 1300 },
        { "3rk3/8/8/8/8/8/8/4K3 w - - 0 1", 675 },
        { "3nk3/8/8/8/8/8/8/4K3 w - - 0 1", 450 },
        { "4k3/4p3/8/8/8/8/8/4K3 w - - 0 1", 100 },
        { "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", 1300 }, // pawn on the seventh
        { "4k3/8/8/8/8/8/p7/4K3 b - - 0 1", 1300 }, // Black's seventh is rank 2
        { "4k3/8/8/8/8/8/p7/4K3 w - - 0 1", 100 },
    };
    for (const auto& c : cases) {
        Board board = positionOf(c.fen);
        EXPECT_EQ(moveBestCaseValue(&board), c.value) << c.fen;
    }
}

TEST(Reductions, TellingRowsOfTheTable)
{
    initSearchTables();
    // Entry i of a row belongs to columns[i], not to column i: at depth 8 the sixth entry, 3, is
    // the reduction at second index 16.
    const int columns[8] = { 1, 2, 3, 4, 8, 16, 32, 63 };
    const struct {
        int depth;
        int row[8];
    } rows[] = {
        { 1, { 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 4, { 0, 1, 1, 1, 2, 2, 2, 3 } },
        { 8, { 0, 1, 1, 2, 2, 3, 3, 4 } },
        { 16, { 0, 1, 2, 2, 3, 4, 5, 5 } },
        { 63, { 0, 2, 2, 3, 4, 5, 7, 8 } },
    };
    for (const auto& r : rows)
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(ClassicalSearchParams.lmrReductions[r.depth][columns[i]], r.row[i])
                << r.depth << " " << columns[i];
    EXPECT_EQ(ClassicalSearchParams.lmrReductions[0][10], 0);
    EXPECT_EQ(ClassicalSearchParams.lmrReductions[10][0], 0);
}

} // namespace
