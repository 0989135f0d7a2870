/*
 * Checks the precomputed masks and attack tables against squares written out by hand, then tests
 * slider lookup exhaustively. The last test runs every blocker pattern of every square's mask
 * through a multiply-and-shift index, a hardware bit-extract index where the processor has one,
 * and the lookup functions, holding each against a slow reference. The tests read global tables,
 * so initBoardTables must come first.
 */
#include "board_tables.h"

#include <gtest/gtest.h>

#include <immintrin.h>

#include <vector>

namespace {

TEST(Masks, TableEdgeCases)
{
    // Must precede the array below, whose initialisers already read the tables. Repeat calls
    // return at once, so each test can also run alone.
    initBoardTables();
    struct {
        const char* name;
        Bitboard got, want;
    } cases[] = {
        { "between a1 h8", BitsBetweenMasks[sq("a1")][sq("h8")], bits("b2 c3 d4 e5 f6 g7") },
        { "between a1 b3", BitsBetweenMasks[sq("a1")][sq("b3")], 0 },
        { "between e4 e5", BitsBetweenMasks[sq("e4")][sq("e5")], 0 },
        { "between e4 e4", BitsBetweenMasks[sq("e4")][sq("e4")], 0 },
        { "between h1 a1", BitsBetweenMasks[sq("h1")][sq("a1")], bits("b1 c1 d1 e1 f1 g1") },
        { "forward file white e4", ForwardFileMasks[WHITE][sq("e4")], bits("e4 e5 e6 e7 e8") },
        { "forward file black e4", ForwardFileMasks[BLACK][sq("e4")], bits("e1 e2 e3 e4") },
        { "passed white a2", PassedPawnMasks[WHITE][sq("a2")],
            bits("a3 a4 a5 a6 a7 a8 b3 b4 b5 b6 b7 b8") },
        { "passed white h8", PassedPawnMasks[WHITE][sq("h8")], 0 },
        { "passed black e5", PassedPawnMasks[BLACK][sq("e5")],
            bits("d4 e4 f4 d3 e3 f3 d2 e2 f2 d1 e1 f1") },
        { "outpost squares white e4", OutpostSquareMasks[WHITE][sq("e4")],
            bits("d5 d6 d7 d8 f5 f6 f7 f8") },
        { "king area white a1", KingAreaMasks[WHITE][sq("a1")],
            bits("a1 b1 c1 a2 b2 c2 a3 b3 c3") },
        { "king area black a1", KingAreaMasks[BLACK][sq("a1")], bits("a1 b1 c1 a2 b2 c2") },
        { "king area black h8", KingAreaMasks[BLACK][sq("h8")],
            bits("f8 g8 h8 f7 g7 h7 f6 g6 h6") },
        { "connected white e4", PawnConnectedMasks[WHITE][sq("e4")], bits("d3 f3 d4 f4") },
        { "connected black e5", PawnConnectedMasks[BLACK][sq("e5")], bits("d6 f6 d5 f5") },
        { "connected white e1", PawnConnectedMasks[WHITE][sq("e1")], 0 },
        { "forward ranks white 7", ForwardRanksMasks[WHITE][7], Ranks[7] },
        { "forward ranks black 0", ForwardRanksMasks[BLACK][0], Ranks[0] },
        { "adjacent files a", AdjacentFilesMasks[0], Files[1] },
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

    EXPECT_EQ(KingPawnFileDistance[0][0], 0);
    EXPECT_EQ(KingPawnFileDistance[0][0x80], 7);
    // The second index is a set of files, one bit each: 0x81 is files a and h. From file d (3)
    // they lie 3 and 4 away, and the nearer counts. An empty set gives 0.
    EXPECT_EQ(KingPawnFileDistance[3][0x81], 3);
    EXPECT_EQ(KingPawnFileDistance[4][0x81], 3);
    EXPECT_EQ(KingPawnFileDistance[4][0x10], 0);
    EXPECT_EQ(DistanceBetween[sq("a1")][sq("h8")], 7);
    EXPECT_EQ(DistanceBetween[sq("e4")][sq("f6")], 2);
}

TEST(Attacks, TableEdgeCases)
{
    initBoardTables();
    struct {
        const char* name;
        Bitboard got, want;
    } cases[] = {
        { "rook a1 empty", rookAttacks(sq("a1"), 0), (Files[0] | Ranks[0]) & ~bits("a1") },
        { "rook a1 blocked", rookAttacks(sq("a1"), bits("a4 d1 a6 h1")),
            bits("a2 a3 a4 b1 c1 d1") },
        { "pawn white a2", PawnAttacks[WHITE][sq("a2")], bits("b3") },
        { "pawn white h8", PawnAttacks[WHITE][sq("h8")], 0 },
        { "pawn black e4", PawnAttacks[BLACK][sq("e4")], bits("d3 f3") },
        { "knight a1", KnightAttacks[sq("a1")], bits("b3 c2") },
        { "king h8", KingAttacks[sq("h8")], bits("g8 g7 h7") },
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

    EXPECT_EQ(popcount(bishopAttacks(sq("d4"), 0)), 13);
    EXPECT_EQ(popcount(queenAttacks(sq("d4"), 0)), 27);
    EXPECT_EQ(popcount(RookTable[sq("a1")].mask), 12);
    EXPECT_EQ(popcount(RookTable[sq("d4")].mask), 10);
    EXPECT_EQ(popcount(BishopTable[sq("a1")].mask), 6);
    // Masks leave out the last square of each ray, since a blocker there cannot shorten it. From
    // d4 that leaves 3 + 2 + 2 + 2 = 9.
    EXPECT_EQ(popcount(BishopTable[sq("d4")].mask), 9);
    // The blocks fill the arrays exactly.
    EXPECT_EQ(BishopTable[63].offset + (1 << popcount(BishopTable[63].mask)), BishopAttacks + 5248);
    EXPECT_EQ(RookTable[63].offset + (1 << popcount(RookTable[63].mask)), RookAttacks + 102400);
}

// The attribute allows the BMI2 instruction in this function alone, so callers must first check
// that the processor supports it.
__attribute__((target("bmi2"))) uint64_t hardwarePext(uint64_t b, uint64_t mask)
{
    return _pext_u64(b, mask);
}

uint64_t magicIndex(const SliderEntry& e, Bitboard occ)
{
    return ((occ & e.mask) * e.magic) >> e.shift;
}

// Both indexings, for every square and every subset of its mask, reach the reference attack set
// (the multipliers never map two occupancies with different attacks to one slot), and the
// build's own lookup agrees whatever lies outside the mask.
void checkSlider(const SliderEntry* table, int bishop)
{
    const bool hasBmi2 = __builtin_cpu_supports("bmi2");
    for (int s = 0; s < SQUARE_NB; s++) {
        const SliderEntry& e = table[s];
        const size_t size    = 1ull << popcount(e.mask);
        // All ones marks an unused slot. It cannot be a real result, because a slider never
        // attacks its own square.
        std::vector<Bitboard> viaMagic(size, ~0ull), viaPext(size, ~0ull);
        Bitboard occ = 0;
        do {
            // Sets extra bits only outside the mask, varying with occ. They must change neither
            // index nor the attack set.
            Bitboard noisy = occ | (~e.mask & (0x9E3779B97F4A7C15ull * (occ + 1)));
            Bitboard want  = slowSliderAttacks(s, noisy, bishop);
            uint64_t m     = magicIndex(e, noisy);
            ASSERT_LT(m, size);
            // Two occupancies may share a slot if their attacks are equal.
            ASSERT_TRUE(viaMagic[m] == ~0ull || viaMagic[m] == want) << "magic collision on " << s;
            viaMagic[m] = want;
            if (hasBmi2) {
                uint64_t p = hardwarePext(noisy, e.mask);
                ASSERT_LT(p, size);
                // Bit extraction gives each subset its own index, so here even a harmless repeat
                // is an error.
                ASSERT_EQ(viaPext[p], ~0ull) << "pext collision on " << s;
                viaPext[p] = want;
            }
            ASSERT_EQ(bishop ? bishopAttacks(s, noisy) : rookAttacks(s, noisy), want) << s;
            // Steps to the next subset of the mask: for mask 0b101, occ runs 0, 1, 4, 5 and back
            // to 0. The empty set comes first and also ends the loop, hence do-while.
            occ = (occ - e.mask) & e.mask;
        } while (occ);
    }
}

TEST(Attacks, SliderIndexingsAgreeWithReference)
{
    initBoardTables();
    checkSlider(BishopTable, 1);
    // A fatal assertion only leaves checkSlider, so the rooks are still checked after a bishop
    // failure. The flag must match the table, as it selects the reference and the lookup.
    checkSlider(RookTable, 0);
}

} // namespace
