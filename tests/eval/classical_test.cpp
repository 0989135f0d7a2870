#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "eval_fixture.h"
#include "uci/bench.h"

namespace {

std::vector<std::string> symmetryPositions()
{
    std::vector<std::string> fens;
    std::ifstream in(StandardSuite);
    std::string line;
    while (std::getline(in, line)) {
        size_t semi = line.find(';');
        if (semi == std::string::npos) continue;
        std::string fen = line.substr(0, semi);
        while (!fen.empty() && fen.back() == ' ') fen.pop_back();
        fens.push_back(fen);
    }
    EXPECT_GT(fens.size(), 100u) << "perft suite not found: run from the project root";
    for (const char* fen : BenchmarkFENs) fens.push_back(fen);
    return fens;
}

// Squares from names: bits("a1 h8") has two bits.
Bitboard bits(const char* names)
{
    Bitboard b = 0;
    for (const char* p = names; p[0] && p[1]; p++)
        if (p[0] >= 'a' && p[0] <= 'h' && p[1] >= '1' && p[1] <= '8')
            b |= 1ull << square(p[1] - '1', p[0] - 'a'), p++;
    return b;
}

} // namespace

TEST(Evaluate, StartPositionScoresTheTempoForEitherSide)
{
    Board white = boardOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    Board black = boardOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(evaluateFresh(white), 20);
    EXPECT_EQ(evaluateFresh(black), 20);
}

// Absurd material beside an exposed king must not wrap the middlegame half into a win for the
// side that is lost, not even with the most material one side can have against a bare king.
TEST(Evaluate, OverwhelmingPositionsReadAsLostForTheSideToMove)
{
    const char* const fens[] = {
        "3q1N2/k4r2/1r6/r3K1q1/1q4b1/8/q7/8 w - - 0 1",
        "QQQ5/QQQ5/QQQ5/8/8/8/5nnk/4RBBK b - - 0 1",
        "qqq5/qqq5/qqq5/8/8/8/5NNK/4rbbk w - - 0 1",
        "7k/1Q3Q2/3Q4/Q4Q2/2Q4Q/4Q3/1Q6/RRBBNNK1 b - - 0 1",
    };
    for (const char* fen : fens) EXPECT_LE(evaluateFresh(boardOf(fen)), -10000) << fen;
}

TEST(Evaluate, ContemptIsAddedFromWhitesSide)
{
    Board white = boardOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    Board black = boardOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    // Phase 0 with all pieces on: only the middlegame half counts.
    EXPECT_EQ(evaluateFresh(white, S(30, -50)), 50);
    EXPECT_EQ(evaluateFresh(black, S(30, -50)), -10);
}

TEST(Evaluate, SidesToMoveSumToTwiceTheTempo)
{
    for (const char* fen : BenchmarkFENs) {
        std::string text  = fen;
        std::string other = text;
        size_t side       = other.find(' ') + 1;
        other[side]       = other[side] == 'w' ? 'b' : 'w';
        EXPECT_EQ(evaluateFresh(boardOf(text)) + evaluateFresh(boardOf(other)), 40) << fen;
    }
}

TEST(Evaluate, ColourFlippedTwinsScoreAlikeWithColdAndWarmCache)
{
    auto cache     = newCache();
    auto flipCache = newCache();
    for (const std::string& fen : symmetryPositions()) {
        Board board   = boardOf(fen);
        Board flipped = boardOf(flippedFEN(fen));
        ASSERT_EQ(flipped.materialPsqt, -board.materialPsqt) << fen;
        const int cold        = evaluateBoard(&board, cache.get(), 0);
        const int flippedCold = evaluateBoard(&flipped, flipCache.get(), 0);
        EXPECT_EQ(cold, flippedCold) << fen;
        EXPECT_EQ(evaluateBoard(&board, cache.get(), 0), cold) << fen;
        EXPECT_EQ(evaluateBoard(&flipped, flipCache.get(), 0), flippedCold) << fen;
    }
}

TEST(Evaluate, CacheEntryIsSharedByPositionsWithTheSamePawnsAndKings)
{
    // Same pawns and kings, different pieces: the second evaluation hits the first one's slot.
    Board a = boardOf("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    Board b = boardOf("rnbqkb1r/pppp1ppp/5n2/4p3/4P3/2N5/PPPP1PPP/R1BQKBNR w KQkq - 2 3");
    ASSERT_EQ(a.pawnKingKey, b.pawnKingKey);
    auto cache = newCache();
    evaluateBoard(&a, cache.get(), 0);
    ASSERT_NE(getPKEntry(cache.get(), a.pawnKingKey), nullptr);
    EXPECT_EQ(evaluateBoard(&b, cache.get(), 0), evaluateFresh(b));
}

TEST(Evaluate, EvalCacheReturnsWhatAFreshEvaluationGives)
{
    // Every benchmark position twice through one cache (a miss, then a hit), and once more with
    // another contempt, which must not be answered from the entry of the first.
    auto pkCache   = newCache();
    auto evalCache = std::make_unique<EvalCache>();
    std::memset(evalCache.get(), 0, sizeof(EvalCache));
    for (const char* fen : BenchmarkFENs) {
        const Board board = boardOf(fen);
        for (const int contempt : { 0, 0, S(24, 12), 0 })
            EXPECT_EQ(evaluateCached(&board, board.key, pkCache.get(), evalCache.get(), contempt),
                evaluateFresh(board, contempt))
                << fen << " contempt " << contempt;
    }

    // Two positions sharing a slot take turns in it.
    Board a                = boardOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    Board b                = boardOf("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    const uint64_t slotKey = a.key ^ (1ull << 40); // same slot, another position
    EXPECT_EQ(evaluateCached(&a, a.key, pkCache.get(), evalCache.get(), 0), evaluateFresh(a));
    EXPECT_EQ(evaluateCached(&b, slotKey, pkCache.get(), evalCache.get(), 0), evaluateFresh(b));
    EXPECT_EQ(evaluateCached(&a, a.key, pkCache.get(), evalCache.get(), 0), evaluateFresh(a));
}

TEST(Evaluate, ScaleFactors)
{
    struct Case {
        const char* fen;
        int eg; // sign decides the strong side
        int factor;
    } cases[] = {
        // Opposite-coloured bishops, with pawns only, one knight each, one rook each
        { "2b1k3/4p3/8/8/8/8/3P4/2B1K3 w - - 0 1", 100, 64 },
        { "2b1k3/4p3/4n3/8/8/4N3/3P4/2B1K3 w - - 0 1", 100, 106 },
        { "r1b1k3/4p3/8/8/8/8/3P4/R1B1K3 w - - 0 1", 100, 96 },
        // Same-coloured bishops are not scaled
        { "4kb2/4p3/8/8/8/8/3P4/2B1K3 w - - 0 1", 100, 128 },
        // Opposite bishops with a knight and a rook each fall through to the later rules
        { "r1b1k3/4p3/4n3/8/8/4N3/3P4/R1B1K3 w - - 0 1", 100, 128 },
        // A queen against two or more rooks and minor pieces of the weak side
        { "3rkb2/8/8/8/8/8/8/3QK3 w - - 0 1", 100, 88 },
        { "3rkb2/8/8/8/8/8/8/2NQK3 w - - 0 1", 100, 128 },
        { "4kb2/8/8/8/8/8/8/3QK3 w - - 0 1", 100, 128 },
        // A lone minor piece of the strong side, even when it is Black
        { "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", 300, 0 },
        { "4k3/8/8/8/8/8/8/2b1K3 w - - 0 1", -300, 0 },
        { "4k3/8/8/8/8/8/8/2b1K3 w - - 0 1", 5, 128 },
        { "4k3/8/8/8/8/8/4P3/2B1K3 w - - 0 1", 300, 128 },
        // A pawn lead of three or more with at most one piece each and no queens
        { "r3k3/4p3/8/8/8/8/PPPP4/R3K3 w - - 0 1", 100, 144 },
        { "r3k3/4p3/8/8/8/8/PPP5/R3K3 w - - 0 1", 100, 128 },
        { "r3k3/4p3/8/8/8/8/PPPP4/RN2K3 w - - 0 1", 100, 128 },
        { "4k3/pppp4/8/8/8/8/4P3/4K3 w - - 0 1", -100, 144 },
    };
    for (const Case& c : cases) {
        Board board = boardOf(c.fen);
        EXPECT_EQ(evaluateScaleFactor(&board, S(0, c.eg)), c.factor) << c.fen << " eg " << c.eg;
    }
}

TEST(Evaluate, LoneBishopEndgameHalfContributesNothing)
{
    // King and bishop: phase 245 of 256, and the endgame half is scaled to nothing.
    Board board     = boardOf("4k3/8/8/8/8/8/8/2B1K3 w - - 0 1");
    const int phase = gamePhase(&board);
    EXPECT_EQ(phase, (256 * 23 + 12) / 24);
    EXPECT_EQ(blendPhase(S(40, 900), phase, 0), 40 * (256 - phase) / 256);
    EXPECT_EQ(blendPhase(S(0, 200), 256, 64), 100);
    EXPECT_EQ(blendPhase(S(-7, -200), 256, 64), -100);
    EXPECT_EQ(blendPhase(S(-101, 0), 0, 128), -101);
    // Truncation towards zero, in both the scaling and the final division.
    EXPECT_EQ(blendPhase(S(0, -3), 256, 106), -2);
    EXPECT_EQ(blendPhase(S(-1, 0), 128, 128), 0);
}

TEST(Evaluate, ComplexityNeverFlipsTheEndgameSign)
{
    struct Case {
        int eg, complexity, shift;
    } cases[] = {
        { 50, -110, -50 },
        { -50, -110, 50 },
        { 200, -30, -30 },
        { -200, -30, 30 },
        { 200, 40, 40 },
        { -200, 40, -40 },
        { 0, 90, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(complexityEndgameShift(c.eg, c.complexity), c.shift)
            << c.eg << " " << c.complexity;

    // Two pawns on one flank, nothing but kings besides: 7 * 2 + 34 - 110 = -62.
    Board oneFlank = boardOf("4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1");
    EXPECT_EQ(evaluateComplexity(&oneFlank, S(5, 100)), S(0, -62));
    // Both flanks and a rook: 7 * 2 + 49 - 110 = -47.
    Board twoFlanks = boardOf("4k3/p7/8/8/8/8/7P/R3K3 w - - 0 1");
    EXPECT_EQ(evaluateComplexity(&twoFlanks, S(5, -100)), S(0, 47));
    EXPECT_EQ(evaluateComplexity(&twoFlanks, S(5, 30)), S(0, -30));
}

TEST(Evaluate, ClosednessIndexIsClamped)
{
    const int cases[][2] = { { -3, 0 }, { -2, 0 }, { 2, 0 }, { 3, 1 }, { 23, 7 }, { 24, 8 },
        { 26, 8 }, { 27, 8 }, { 40, 8 } };
    for (auto& c : cases) EXPECT_EQ(closednessIndex(c[0]), c[1]) << c[0];

    // 16 pawns, 8 blocked pairs, no open file: 16 + 24 = 40 -> index 8; one extra white knight.
    Board board = boardOf("r1bqkb1r/8/p1p1p1p1/PpPpPpPp/1P1P1P1P/8/8/RNBQKBNR w - - 0 1");
    EvalContext ei;
    initEvalInfo(&ei, &board);
    EXPECT_EQ(evaluateClosedness(&ei, &board), 2 * S(-7, 16));
}

TEST(Evaluate, KingDangerArithmetic)
{
    EXPECT_EQ(kingDangerPenalty(100), S(13, 5));
    EXPECT_EQ(kingDangerPenalty(719), S(718, 35));
    EXPECT_EQ(kingDangerPenalty(1), S(0, 0));
    EXPECT_EQ(kingDangerPenalty(0), 0);
    EXPECT_EQ(kingDangerPenalty(-40), 0);
    // Held at its cap before squaring: 3000 * 3000 / 720 = 12500.
    EXPECT_EQ(kingDangerPenalty(3000), S(12500, 150));
    EXPECT_EQ(kingDangerPenalty(1000000), S(12500, 150));

    // 9 * 3 / 9 * 44 + 38 * 2 - 22 * 3 - 276 + 95 + 123 - 18 + 2 * 16 = 98
    EXPECT_EQ(kingDanger(3, 9, 2, 3, true, 1, 0, 0, 1, 2, 16), 98.0f);
    // 9 * 5 / 12 = 3.75 -> 165; + 94 * 2 + 51 - 18 + 3 * 24 = 458
    EXPECT_EQ(kingDanger(5, 12, 0, 0, false, 0, 2, 1, 0, 3, 24), 458.0f);
    // 9 / 7 in double, rounded to single, then times 44 in single: 56.57143 -> 38 after -18.
    EXPECT_EQ((int)kingDanger(1, 7, 0, 0, false, 0, 0, 0, 0, 0, 0), 38);
}

TEST(Evaluate, PawnStructureCases)
{
    struct Case {
        const char* fen;
        PackedScore white; // White's pawn-structure score
        const char* passed; // White's passed pawns
    } cases[] = {
        // A lone passer is isolated as well
        { "7k/8/8/8/4P3/8/8/K7 w - - 0 1", S(-7, -11), "e4" },
        // Stacked passers, both isolated
        { "7k/8/8/8/8/4P3/4P3/K7 w - - 0 1", 2 * S(-7, -11) + 2 * S(-9, -14), "e2 e3" },
        // e3 backward on a file without enemy pawns (never also connected); d4 passed, connected
        { "7k/8/8/5p2/3P4/4P3/8/K7 w - - 0 1", S(-5, -26) + S(15, 20), "d4" },
        // e5 a candidate with more levers than supporters; not isolated since f6 can take it
        { "7k/8/5p2/4P3/8/8/8/K7 w - - 0 1", S(-1, 60), "" },
        // Supported by f4: candidate flag 1, and connected to f4
        { "7k/8/5p2/4P3/5P2/8/8/K7 w - - 0 1", S(17, 82) + S(32, 20), "" },
        // Backward with an enemy pawn on the file (flag 0): e3 against e6 and d5 lever on e4
        { "7k/8/4p3/3p4/5P2/4P3/8/K7 w - - 0 1", S(9, -5) + S(10, 11), "" },
    };
    for (const Case& c : cases) {
        Board board = boardOf(c.fen);
        EvalContext ei;
        initEvalInfo(&ei, &board);
        evaluatePawns(&ei, &board, WHITE);
        EXPECT_EQ(ei.pawnKingScore[WHITE], c.white)
            << c.fen << " got (" << midgameOf(ei.pawnKingScore[WHITE]) << ", "
            << endgameOf(ei.pawnKingScore[WHITE]) << ")";
        EXPECT_EQ(ei.passedPawns & board.byColour[WHITE], bits(c.passed)) << c.fen;
    }
}

TEST(Evaluate, PassedPawnCases)
{
    struct Case {
        const char* fen;
        PackedScore white;
    } cases[] = {
        // Free e8: PassedPawn[1][1][6] + 6 * friendly + 4 * enemy distance + free path
        { "k7/4P3/8/8/8/8/8/K7 w - - 0 1",
            S(161, 275) + 6 * S(-15, -9) + 4 * S(24, 28) + S(-29, 37) },
        // e8 occupied by the king, which does not attack its own square: [0][1], no free path
        { "4k3/4P3/8/8/8/8/8/K7 w - - 0 1", S(182, 101) + 6 * S(-15, -9) + 1 * S(24, 28) },
        // Stacked passers: only the front one pays PassedStacked
        { "k7/8/8/8/8/4P3/4P3/4K3 w - - 0 1",
            S(-29, 7) + 6 * S(3, 0) + S(-29, 37) // e2, blocked by e3
                + S(-45, 17) + 2 * S(3, -4) + 5 * S(5, 2) + S(-29, 37) + S(0, -6) }, // e3
    };
    for (const Case& c : cases) {
        Board board           = boardOf(c.fen);
        EvalContext ei        = contextOf(board);
        const PackedScore got = evaluatePassed(&ei, &board, WHITE);
        EXPECT_EQ(got, c.white) << c.fen << " got (" << midgameOf(got) << ", " << endgameOf(got)
                                << ")";
    }
}

TEST(Evaluate, BishopPairNeedsBothSquareColours)
{
    // Bishops see through each other, so two bishops score the two single bishops plus the pair.
    struct Case {
        const char* both;
        const char* first;
        const char* second;
        PackedScore pair;
    } cases[] = {
        { "7k/8/8/8/8/8/8/KB4B1 w - - 0 1", "7k/8/8/8/8/8/8/KB6 w - - 0 1",
            "7k/8/8/8/8/8/8/K5B1 w - - 0 1", S(22, 69) },
        { "7k/8/8/8/8/8/3B4/K1B5 w - - 0 1", "7k/8/8/8/8/8/3B4/K7 w - - 0 1",
            "7k/8/8/8/8/8/8/K1B5 w - - 0 1", 0 },
        { "7k/8/8/8/8/B7/8/K1B5 w - - 0 1", "7k/8/8/8/8/B7/8/K7 w - - 0 1",
            "7k/8/8/8/8/8/8/K1B5 w - - 0 1", 0 },
    };
    auto bishops = [](const char* fen) {
        Board board = boardOf(fen);
        EvalContext ei;
        initEvalInfo(&ei, &board);
        return evaluateBishops(&ei, &board, WHITE);
    };
    for (const Case& c : cases)
        EXPECT_EQ(bishops(c.both) - bishops(c.first) - bishops(c.second), c.pair) << c.both;
}

TEST(Evaluate, KingShelterCoversOnlyTheFilesBesideTheKing)
{
    struct Case {
        const char* fen;
        PackedScore white, black;
    } cases[] = {
        // a1 looks at files a and b (not c), h8 at h and g (not f)
        { "7k/5ppp/8/8/8/8/PPP5/K7 w - - 0 1",
            S(27, 19) + S(-11, -23) + S(-22, -2) + S(20, -18) + S(-11, 0),
            S(27, 19) + S(12, -38) + S(-22, -2) + S(-1, -16) + S(-11, 0) },
        // Own pawn six ranks ahead and no enemy pawn: treated as blocked, KingStorm[1][b/g][7]
        { "7k/1P6/8/8/8/8/8/1K6 w - - 0 1",
            S(27, 19) + S(-49, 18) + S(-22, -2) + S(-184, -3) + S(-17, 2) + S(-12, -2) + S(3, -1),
            S(-14, -65) + S(-22, 1) + S(-22, -2) + S(-10, 1) + S(-11, 0) },
        // The pawn beside the king counts with distance 0; the one behind it is ignored, and an
        // enemy pawn right in front of an own one marks the file blocked.
        { "4k3/8/8/3p4/3P4/1PK5/2P5/8 w - - 0 1",
            S(27, 19) + S(17, -8) + S(-11, 0) + S(-20, -5) + S(3, -1) + S(21, -11) + S(-16, -18),
            S(15, 15) + S(15, -22) + S(-4, -7) + S(-1, -7) + S(-13, 2) + S(-24, 1) + S(3, -1) },
    };
    for (const Case& c : cases) {
        Board board = boardOf(c.fen);
        EvalContext ei;
        initEvalInfo(&ei, &board);
        evaluateKingShelter(&ei, &board, WHITE);
        evaluateKingShelter(&ei, &board, BLACK);
        for (int colour : { WHITE, BLACK }) {
            const PackedScore want = colour == WHITE ? c.white : c.black;
            const PackedScore got  = ei.pawnKingScore[colour];
            EXPECT_EQ(got, want) << c.fen << " colour " << colour << " got (" << midgameOf(got)
                                 << ", " << endgameOf(got) << ")";
        }
    }
}

TEST(Evaluate, KingDangerGateDependsOnEnemyQueens)
{
    // White's lone king on e1; a black knight on g4 reaches e3 and f2 of its zone.
    struct Case {
        const char* fen;
        PackedScore white;
    } cases[] = {
        // No black queen: one attacker is not enough, only the defenders term (none) remains.
        { "k7/8/8/8/6n1/8/8/4K3 w - - 0 1", S(-26, 0) },
        // With a queen on b8 (not in the zone) one attacker suffices: 2 zone attacks of 9
        // squares, 2 weak squares, 5 safe queen checks (b1 b4 e5 e8 g3), knight weight 16:
        // 88 + 76 + 475 - 18 + 16 = 637 -> (563, 31).
        { "kq6/8/8/8/6n1/8/8/4K3 w - - 0 1", S(-26, 0) - S(563, 31) },
        // Two queens and no attacker at all: 9 safe queen checks, 855 - 18 = 837 -> (973, 41).
        { "kq5q/8/8/8/8/8/8/4K3 w - - 0 1", S(-26, 0) - S(973, 41) },
    };
    for (const Case& c : cases) {
        Board board           = boardOf(c.fen);
        EvalContext ei        = contextOf(board);
        const PackedScore got = evaluateKings(&ei, &board, WHITE);
        EXPECT_EQ(got, c.white) << c.fen << " got (" << midgameOf(got) << ", " << endgameOf(got)
                                << ")";
    }
}

TEST(Evaluate, BenchmarkPositionsScoreTheSameInEveryBuild)
{
    // Recorded from this evaluation; every build must reproduce them exactly (the king danger
    // is single precision). Change them only together with an intended change of a term.
    const int expected[BenchmarkCount]
        = { 10, -89, 271, -1222, 110, 162, -16, -50, -204, -519, 117, -124, -119, -25, 47, 15, 45,
              88, 100, -104, -387, 53, -7, -200, -27, 211, 39, 45, 4, -122, 114, -145, -124, -127,
              95, -181, -264, 364, -151, 56, 96, -505, 58, 164, -80, 56, -33, -1, 119, 110 };
    for (int i = 0; i < BenchmarkCount; i++)
        EXPECT_EQ(evaluateFresh(boardOf(BenchmarkFENs[i])), expected[i]) << BenchmarkFENs[i];
}
