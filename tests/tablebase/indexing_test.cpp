#include <algorithm>
#include <set>
#include <vector>

#include "tablebase/indexing.h"
#include "tablebase/registry.h"
#include "tablebase/tablebases.h"

#include <gtest/gtest.h>

namespace {

void buildIndexTables()
{
    static bool built = false;
    if (!built) init_indices();
    built = true;
}

TEST(TablebaseIndexing, TablesHoldTheirDefiningValues)
{
    buildIndexTables();
    int kingPairs = 0, largest = -1;
    for (auto& row : KK_idx)
        for (int16_t v : row) {
            kingPairs += v >= 0;
            largest = std::max<int>(largest, v);
        }
    EXPECT_EQ(kingPairs, 462);
    EXPECT_EQ(largest, 461);
    EXPECT_EQ(KK_idx[triangle[0]][9], -1); // kings on a1 and b2
    EXPECT_EQ(KK_idx[triangle[0]][18], 441); // a1 and c3: the first of the last pass

    for (int n = 0; n < 64; n++) EXPECT_EQ(binomial[0][n], n);
    EXPECT_EQ(binomial[4][5], 1);
    EXPECT_EQ(binomial[4][4], 0);
    EXPECT_EQ(binomial[2][10], 120);
    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(pfactor[0][f], 6);
        for (int j = 0; j < 6; j++) EXPECT_EQ(pawnidx[0][6 * f + j], j);
    }
}

// Three unique pieces fill the first group of a pawnless table: every placement lands in
// 0 .. 31331 and every index there is reached.
TEST(TablebaseIndexing, ThreePieceIndexesCoverTheFirstGroup)
{
    buildIndexTables();
    uint8_t codes[3] = { TB_KING, TB_QUEEN, TB_KING + 8 }, groups[3];
    int32_t factor[3];
    set_groups_piece(groups, codes, 3, 0);
    ASSERT_EQ(calc_factors_piece(factor, 3, 0, groups, 0), 31332);
    EXPECT_EQ(factor[0], 1);
    std::vector<bool> seen(31332);
    for (int a = 0; a < 64; a++)
        for (int b = 0; b < 64; b++)
            for (int c = 0; c < 64; c++) {
                if (a == b || a == c || b == c) continue;
                int squares[3] = { a, b, c };
                uint64_t idx   = encode_piece(3, 0, groups, squares, factor);
                ASSERT_LT(idx, 31332u);
                seen[idx] = true;
            }
    for (size_t i = 0; i < seen.size(); i++) ASSERT_TRUE(seen[i]) << i;
}

int transform(int sq, int t)
{
    int file = sq & 7, rank = sq >> 3;
    if (t & 1) file = 7 - file;
    if (t & 2) rank = 7 - rank;
    if (t & 4) std::swap(file, rank);
    return 8 * rank + file;
}

// The board's symmetries (all eight without pawns, the left-right mirror with them) and the
// order of like pieces do not change the index.
TEST(TablebaseIndexing, SymmetricPositionsShareTheirIndex)
{
    buildIndexTables();
    uint64_t seed = 7;
    auto next     = [&seed](int n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (int)((seed >> 33) % (uint64_t)n);
    };

    // K R K N N: encoding 0 with a group of two like pieces; and K K N N N N: encoding 2.
    struct Layout {
        int num, encoding;
        uint8_t codes[6];
    } layouts[] = { { 5, 0, { 6, 4, 14, 10, 10 } }, { 6, 2, { 6, 14, 2, 2, 10, 10 } } };
    for (const Layout& l : layouts) {
        uint8_t groups[6];
        int32_t factor[6];
        set_groups_piece(groups, l.codes, l.num, l.encoding);
        int64_t count = calc_factors_piece(factor, l.num, 1, groups, l.encoding);
        for (int trial = 0; trial < 2000; trial++) {
            int squares[6];
            uint64_t used = 0;
            for (int i = 0; i < l.num; i++) {
                do squares[i] = next(64);
                while (used & (1ull << squares[i]));
                used |= 1ull << squares[i];
            }
            int kings = squares[0], other = squares[l.encoding == 0 ? 2 : 1];
            int df = (kings & 7) - (other & 7), dr = (kings >> 3) - (other >> 3);
            if (df * df <= 1 && dr * dr <= 1) continue; // kings next to each other
            // A first group all on one long diagonal is not folded in that diagonal.
            int first = l.encoding == 0 ? 3 : 2, onMain = 0, onAnti = 0;
            for (int i = 0; i < first; i++) {
                onMain += (squares[i] & 7) == (squares[i] >> 3);
                onAnti += (squares[i] & 7) + (squares[i] >> 3) == 7;
            }
            if (onMain == first || onAnti == first) continue;
            int copy[6];
            std::copy(squares, squares + l.num, copy);
            uint64_t idx = encode_piece(l.num, l.encoding, groups, copy, factor);
            ASSERT_LT(idx, (uint64_t)count);
            for (int t = 1; t < 8; t++) {
                for (int i = 0; i < l.num; i++) copy[i] = transform(squares[i], t);
                std::swap(copy[l.num - 1], copy[l.num - 2]); // like pieces exchanged
                ASSERT_EQ(encode_piece(l.num, l.encoding, groups, copy, factor), idx) << t;
            }
        }
    }

    // K P P v K P: two leading pawns, one pawn of the other side.
    uint8_t codes[6]      = { 1, 1, 9, 6, 14 };
    uint8_t pawnCounts[2] = { 2, 1 };
    uint8_t groups[6];
    int32_t factor[4][6];
    set_groups_pawn(groups, codes, 5, pawnCounts);
    for (int f = 0; f < 4; f++) ASSERT_GT(calc_factors_pawn(factor[f], 5, 0, 1, groups, f), 0);
    for (int trial = 0; trial < 2000; trial++) {
        int squares[5];
        uint64_t used = 0;
        for (int i = 0; i < 5; i++) {
            do squares[i] = i < 3 ? 8 + next(48) : next(64);
            while (used & (1ull << squares[i]));
            used |= 1ull << squares[i];
        }
        // Leading pawns on mirrored squares leave the choice of mirror to the other pieces.
        if (flap[squares[0]] == flap[squares[1]]) continue;
        int a[5], b[5];
        for (int i = 0; i < 5; i++) {
            a[i] = squares[i];
            b[i] = transform(squares[i], 1);
        }
        std::swap(b[0], b[1]);
        int fileA = pawn_file(2, a), fileB = pawn_file(2, b);
        ASSERT_EQ(fileA, fileB);
        ASSERT_EQ(encode_pawn(5, pawnCounts, groups, a, factor[fileA]),
            encode_pawn(5, pawnCounts, groups, b, factor[fileB]));
    }
}

} // namespace
