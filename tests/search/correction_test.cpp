#include "search/correction.h"
#include "search/driver.h"
#include "search/thread.h"
#include "search_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "eval/nnue.h"
#include "platform/clock.h"

namespace {

TEST(Correction, UpdateIsADepthWeightedAverageWithinItsLimit)
{
    struct Case {
        int entry, eval, best, depth, expected;
    } cases[] = {
        { 0, 0, 100, 0, 100 }, // weight 1 of 256 towards 100 * 256
        { 0, 0, 100, 15, 1600 }, // weight 16
        { 0, 0, 100, 40, 1600 }, // the weight stops at 16
        { 0, 0, 1000, 15, 2000 }, // the difference is clamped to 32000 first
        { 32000, 0, 1000, 15, 32000 }, // an entry at the limit stays there
        { -1600, 0, -100, 15, -3100 }, { 0, 0, -1, 0, -1 },
        { 1000, 50, 50, 3, 984 }, // no difference: the entry decays
        { 0, 200, -20000, 15, -2000 }, // a huge difference downwards, clamped
    };
    for (const Case& c : cases)
        EXPECT_EQ(updatedCorrection(c.entry, c.eval, c.best, c.depth), c.expected)
            << c.entry << " " << c.eval << " " << c.best << " " << c.depth;
}

TEST(Correction, OnlyBoundsThatPointTheSameWayTeach)
{
    struct Case {
        int bound, best, eval;
        bool agrees;
    } cases[] = {
        { BoundLower, 50, 40, true },
        { BoundLower, 40, 40, false },
        { BoundLower, 30, 40, false },
        { BoundUpper, 30, 40, true },
        { BoundUpper, 40, 40, false },
        { BoundUpper, 50, 40, false },
        { BoundExact, 30, 40, true },
        { BoundExact, 50, 40, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(correctionAgrees(c.bound, c.best, c.eval), c.agrees)
            << c.bound << " " << c.best << " " << c.eval;
}

TEST(Correction, CorrectedValueWeighsEntriesAndStaysOutOfTheDecisiveScores)
{
    struct Case {
        int raw, pawns, pieces, pawnWeight, pieceWeight, expected;
    } cases[] = {
        { 10, 32000, 32000, 0, 0, 10 }, // no weight, no change
        { 10, 25600, -12800, 256, 256, 60 }, // +100 and -50 in full
        { 10, 25600, 0, 128, 0, 60 }, // half of +100
        { 10, -25600, 0, 128, 0, -40 },
        { CorrectedEvalLimit - 10, 32000, 32000, 512, 512, CorrectedEvalLimit },
        { -CorrectedEvalLimit + 10, -32000, -32000, 512, 512, -CorrectedEvalLimit },
    };
    for (const Case& c : cases)
        EXPECT_EQ(correctedValue(c.raw, c.pawns, c.pieces, c.pawnWeight, c.pieceWeight), c.expected)
            << c.raw << " " << c.pawns << " " << c.pieces;
    EXPECT_LT(CorrectedEvalLimit, TablebaseWin - MaxPly);
}

TEST(Correction, KeysFollowTheirOwnPiecesOnly)
{
    Board board      = positionOf(StartPosition);
    const auto pawns = pawnStructureKey(&board);
    const auto white = pieceStructureKey(&board, WHITE);
    const auto black = pieceStructureKey(&board, BLACK);
    Board knight     = board;
    playMoves(&knight, "g1f3");
    EXPECT_EQ(pawnStructureKey(&knight), pawns);
    EXPECT_NE(pieceStructureKey(&knight, WHITE), white);
    EXPECT_EQ(pieceStructureKey(&knight, BLACK), black);
    Board pawn = board;
    playMoves(&pawn, "e2e4");
    EXPECT_NE(pawnStructureKey(&pawn), pawns);
    EXPECT_EQ(pieceStructureKey(&pawn, WHITE), white);
    // The colours' piece keys differ even for mirrored pieces.
    EXPECT_NE(white, black);
}

TEST(Correction, HistoryLearnsFromResultsAndCorrectsThePositionItLearnedOn)
{
    Board board = positionOf("4k3/pp3ppp/8/8/3N4/8/PPP2PPP/4K3 w - - 0 1");
    static CorrectionHistory history;
    std::memset(&history, 0, sizeof history);
    SearchParams params = ClassicalSearchParams;

    // A mate score and a lower bound under the evaluation teach nothing.
    params.correctionPawnWeight = params.correctionPieceWeight = 256;
    updateCorrectionHistory(
        correctionSlots(&history, &params, &board), 0, MateScore - 5, BoundExact, 15);
    updateCorrectionHistory(correctionSlots(&history, &params, &board), 0, -100, BoundLower, 15);
    EXPECT_EQ(correctedEvaluation(correctionSlots(&history, &params, &board), &params, 7), 7);

    updateCorrectionHistory(
        correctionSlots(&history, &params, &board), 0, 100, BoundExact, 15); // 1600 in each entry
    params.correctionPieceWeight = 0;
    EXPECT_EQ(correctedEvaluation(correctionSlots(&history, &params, &board), &params, 7), 7 + 6);
    params.correctionPawnWeight  = 0;
    params.correctionPieceWeight = 256;
    EXPECT_EQ(correctedEvaluation(correctionSlots(&history, &params, &board), &params, 7), 7 + 12);
    // The other side to move has tables of its own.
    Board other = board;
    other.sideToMove ^= 1;
    EXPECT_EQ(correctedEvaluation(correctionSlots(&history, &params, &other), &params, 7), 7);
    // A table of weight 0 does not learn either.
    updateCorrectionHistory(correctionSlots(&history, &params, &other), 0, 100, BoundExact, 15);
    params.correctionPawnWeight  = 256;
    params.correctionPieceWeight = 0;
    EXPECT_EQ(correctedEvaluation(correctionSlots(&history, &params, &other), &params, 7), 7);
}

bool correctionIsEmpty(const SearchThread* thread)
{
    static const CorrectionHistory empty {};
    return std::memcmp(&thread->correction, &empty, sizeof empty) == 0;
}

uint64_t searchNodes(Pool& pool, const SearchParams* params, const Network* network)
{
    Board board
        = positionOf("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    SearchLimits limits = {};
    limits.start        = getRealTime();
    limits.movesToGo    = -1;
    limits.useDepth     = 1;
    limits.depthLimit   = 8;
    limits.pvCount      = 1;
    limits.quiet        = 1;
    limits.network      = network;
    limits.params       = params;
    uint16_t best, ponder;
    resetThreadPool(pool.threads);
    clearTT();
    getBestMove(pool.threads, &board, &limits, &best, &ponder);
    return nodesSearchedThreadPool(pool.threads);
}

// With its weights at 0 the network's search never writes the tables; with a weight it learns
// and prunes differently. The classical search is compiled without the correction: a table
// that switches it on changes nothing there.
TEST(Correction, SearchLearnsOnlyWhenSwitchedOn)
{
    static Network network;
    ASSERT_EQ(loadNetwork(&network, EmbeddedNetworkData, EmbeddedNetworkSize), nullptr);
    static SearchParams off = NetworkSearchParams, on = NetworkSearchParams;
    off.correctionPawnWeight = off.correctionPieceWeight = 0;
    on.correctionPawnWeight = on.correctionPieceWeight = 256;
    deriveSearchParams(&off);
    deriveSearchParams(&on);

    Pool pool(1);
    const uint64_t plain = searchNodes(pool, &off, &network);
    EXPECT_TRUE(correctionIsEmpty(&pool.threads[0]));
    const uint64_t corrected = searchNodes(pool, &on, &network);
    EXPECT_FALSE(correctionIsEmpty(&pool.threads[0]));
    EXPECT_NE(corrected, plain);

    static SearchParams classicalOn  = ClassicalSearchParams;
    classicalOn.correctionPawnWeight = classicalOn.correctionPieceWeight = 256;
    deriveSearchParams(&classicalOn);
    const uint64_t classical = searchNodes(pool, &ClassicalSearchParams, nullptr);
    EXPECT_EQ(searchNodes(pool, &classicalOn, nullptr), classical);
    EXPECT_TRUE(correctionIsEmpty(&pool.threads[0]));
}

// Every clearing point of the search's memories (ucinewgame, Clear Hash, a change of UseNNUE
// or EvalFile, genfens, each game of the data generator) goes through resetThreadPool; bench
// clears the correction alone between positions and keeps the move-ordering histories.
TEST(Correction, ResetsEmptyItEverywhere)
{
    Pool pool(2);
    for (int i = 0; i < 2; i++) {
        std::memset(&pool.threads[i].correction, 0x11, sizeof(CorrectionHistory));
        pool.threads[i].history[0][12][28] = 77;
    }
    clearCorrectionHistories(pool.threads);
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(correctionIsEmpty(&pool.threads[i]));
        EXPECT_EQ(pool.threads[i].history[0][12][28], 77);
    }

    for (int i = 0; i < 2; i++) {
        std::memset(&pool.threads[i].correction, 0x11, sizeof(CorrectionHistory));
        pool.threads[i].captureHistory[1][QUEEN][35][ROOK] = 55;
    }
    resetThreadPool(pool.threads);
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(correctionIsEmpty(&pool.threads[i]));
        EXPECT_EQ(pool.threads[i].history[0][12][28], 0);
        EXPECT_EQ(pool.threads[i].captureHistory[1][QUEEN][35][ROOK], 0);
    }
}

} // namespace
