/*
 * Numbers positions so that a stored value can be found by one integer. Squares are folded by
 * symmetry, the leading pieces are numbered through lookup tables, and each later group of equal
 * pieces is numbered as a combination of free squares; the partial numbers are multiplied by their
 * factors and added. The set_groups functions must run before the calc_factors functions, whose
 * factors the encoders use. init_indices must have filled its three tables before
 * calc_factors_pawn or an encoder runs, while the other tables are built at compile time.
 */
#include "tablebase/indexing.h"

#include <utility>

// The first index is one less than the number of pieces: binomial[k][n] is C(n, k + 1), and
// pawnidx and pfactor take the leading pawn count minus one.
int32_t binomial[5][64];
int32_t pawnidx[5][24];
int32_t pfactor[5][4];

namespace {

constexpr int fileOfSq(int sq) { return sq & 7; }
constexpr int rankOfSq(int sq) { return sq >> 3; }
constexpr int mini(int a, int b) { return a < b ? a : b; }

// The folded squares (rank <= file <= 3) in triangle order: b1 c1 d1 c2 d2 d3 a1 b2 c3 d4.
constexpr int TriangleSquares[10] = { 1, 2, 3, 10, 11, 19, 0, 9, 18, 27 };

// Positive above the a1-h8 diagonal, negative below it, 0 on it; encode_piece reflects the board
// when the deciding piece has a positive value.
constexpr std::array<int8_t, 64> makeOffdiag()
{
    std::array<int8_t, 64> t {};
    for (int sq = 0; sq < 64; sq++)
        t[sq] = rankOfSq(sq) > fileOfSq(sq) ? 1 : rankOfSq(sq) < fileOfSq(sq) ? -1 : 0;
    return t;
}

constexpr std::array<uint8_t, 64> makeFlipdiag()
{
    std::array<uint8_t, 64> t {};
    for (int sq = 0; sq < 64; sq++) t[sq] = (uint8_t)(8 * fileOfSq(sq) + rankOfSq(sq));
    return t;
}

constexpr std::array<uint8_t, 64> makeTriangle()
{
    std::array<uint8_t, 64> t {};
    for (int sq = 0; sq < 64; sq++) {
        int file = fileOfSq(sq), rank = rankOfSq(sq);
        // Three folds bring every square into the triangle. h7 has file 7 and rank 6, which become
        // 0 and 1, and the swap makes that b1, number 0.
        if (file > 3) file = 7 - file;
        if (rank > 3) rank = 7 - rank;
        if (rank > file) {
            int swap = rank;
            rank     = file;
            file     = swap;
        }
        for (int n = 0; n < 10; n++)
            if (TriangleSquares[n] == 8 * rank + file) t[sq] = (uint8_t)n;
    }
    return t;
}

constexpr std::array<uint8_t, 64> makeLower()
{
    std::array<uint8_t, 64> t {};
    int n = 0;
    for (int r = 0; r < 8; r++)
        for (int c = r + 1; c < 8; c++) {
            // A square and its reflection share a number from 0 to 27; the diagonal squares follow
            // with 28 to 35.
            t[8 * r + c] = (uint8_t)n;
            t[8 * c + r] = (uint8_t)n;
            n++;
        }
    for (int i = 0; i < 8; i++) t[9 * i] = (uint8_t)(28 + i);
    return t;
}

constexpr std::array<uint8_t, 64> makeDiag()
{
    std::array<uint8_t, 64> t {};
    for (int i = 0; i < 8; i++) {
        t[9 * i]       = (uint8_t)i;
        t[7 * (i + 1)] = (uint8_t)(8 + i);
    }
    return t;
}

constexpr std::array<uint8_t, 64> makeFlap()
{
    std::array<uint8_t, 64> t {};
    // Mirrored files share a number: a2 and h2 get 0, a7 gets 5 and b2 gets 6.
    for (int sq = 8; sq < 56; sq++)
        t[sq] = (uint8_t)(6 * mini(fileOfSq(sq), 7 - fileOfSq(sq)) + rankOfSq(sq) - 1);
    return t;
}

constexpr std::array<uint8_t, 64> makePtwist()
{
    std::array<uint8_t, 64> t {};
    for (int sq = 8; sq < 56; sq++) {
        int file = fileOfSq(sq);
        // Falls towards the middle files and up the board: a2 is 47, h2 46, a3 45, b2 35. With the
        // pawn of lowest flap as leader, its value is also the number of squares left for the
        // other leading pawns, which init_indices relies on.
        t[sq]    = (uint8_t)(47 - 12 * mini(file, 7 - file) - 2 * (rankOfSq(sq) - 1)
            - (file > 3 ? 1 : 0));
    }
    return t;
}

constexpr bool kingsApart(int a, int b)
{
    int df = fileOfSq(a) - fileOfSq(b), dr = rankOfSq(a) - rankOfSq(b);
    return df > 1 || df < -1 || dr > 1 || dr < -1;
}

// King pairs: the first king in the triangle, the second anywhere not next to it; with the
// first king on the diagonal, the second below the diagonal and then on it.
constexpr std::array<std::array<int16_t, 64>, 10> makeKKIdx()
{
    std::array<std::array<int16_t, 64>, 10> t {};
    // -1 remains for kings that touch or share a square, and for a second king above the diagonal
    // when the first is on it; encode_piece reflects that last case away.
    for (auto& row : t)
        for (auto& entry : row) entry = -1;
    int n = 0;
    for (int tr = 0; tr < 6; tr++)
        for (int s = 0; s < 64; s++)
            if (kingsApart(TriangleSquares[tr], s)) t[tr][s] = (int16_t)n++;
    for (int tr = 6; tr < 10; tr++)
        for (int s = 0; s < 64; s++)
            if (rankOfSq(s) < fileOfSq(s) && kingsApart(TriangleSquares[tr], s))
                t[tr][s] = (int16_t)n++;
    for (int tr = 6; tr < 10; tr++)
        for (int s = 0; s < 64; s += 9)
            if (kingsApart(TriangleSquares[tr], s)) t[tr][s] = (int16_t)n++;
    return t;
}

} // namespace

constexpr std::array<int8_t, 64> offdiag                 = makeOffdiag();
constexpr std::array<uint8_t, 64> flipdiag               = makeFlipdiag();
constexpr std::array<uint8_t, 64> triangle               = makeTriangle();
constexpr std::array<uint8_t, 64> lower                  = makeLower();
constexpr std::array<uint8_t, 64> diag                   = makeDiag();
constexpr std::array<uint8_t, 64> flap                   = makeFlap();
constexpr std::array<uint8_t, 64> ptwist                 = makePtwist();
constexpr std::array<std::array<int16_t, 64>, 10> KK_idx = makeKKIdx();
const uint8_t file_to_file[8]                            = { 0, 1, 2, 3, 3, 2, 1, 0 };
// Indexed by encoding: the number of placements of the leading group, which calc_factors_piece
// multiplies in.
const int32_t pivfac[3]                                  = { 31332, 0, 462 };

void init_indices()
{
    for (int k = 0; k < 5; k++)
        for (int n = 0; n < 64; n++) {
            // C(n, k + 1), 0 when n < k + 1
            int64_t c = 1;
            // Multiplying before dividing keeps each division exact, since every partial result is
            // a binomial itself.
            for (int i = 0; i <= k; i++) c = c * (n - i) / (i + 1);
            binomial[k][n] = n < k + 1 ? 0 : (int32_t)c;
        }

    for (int k = 0; k < 5; k++)
        for (int f = 0; f < 4; f++) {
            // The sum restarts for each file, so indices are counted within one file. For two
            // leading pawns on the a-file, a2 starts at 0, a3 at 47 and a4 at 47 + 45 = 92; all
            // six ranks give pfactor 252.
            int32_t sum = 0;
            for (int j = 0; j < 6; j++) {
                pawnidx[k][6 * f + j] = k == 0 ? j : sum;
                if (k > 0) sum += binomial[k - 1][ptwist[8 * (j + 1) + f]];
            }
            pfactor[k][f] = k == 0 ? 6 : sum;
        }
}

void set_groups_piece(uint8_t* group_len, const uint8_t* piece_code, int num, int encoding)
{
    for (int i = 0; i < num; i++) group_len[i] = 0;
    // Only the first position of a group holds its length and the rest stay 0. A leading pair
    // followed by two equal pieces gives 2 0 2 0.
    group_len[0] = encoding == 0 ? 3 : 2;
    for (int i = group_len[0]; i < num; i += group_len[i]) {
        group_len[i] = 1;
        for (int j = i + 1; j < num && piece_code[j] == piece_code[i]; j++) group_len[i]++;
    }
}

void set_groups_pawn(
    uint8_t* group_len, const uint8_t* piece_code, int num, const uint8_t pawn_counts[2])
{
    for (int i = 0; i < num; i++) group_len[i] = 0;
    // Pawn counts 2 and 1 followed by two different pieces give 2 0 1 1 1.
    group_len[0] = pawn_counts[0];
    if (pawn_counts[1] > 0) group_len[pawn_counts[0]] = pawn_counts[1];
    for (int i = pawn_counts[0] + pawn_counts[1]; i < num; i += group_len[i]) {
        group_len[i] = 1;
        for (int j = i + 1; j < num && piece_code[j] == piece_code[i]; j++) group_len[i]++;
    }
}

// C(n, g) as n (n - 1) ... (n - g + 1) / g!
static int64_t choose(int n, int g)
{
    int64_t f = 1, l = 1;
    for (int i = 0; i < g; i++) {
        f *= n - i;
        l *= i + 1;
    }
    return f / l;
}

static bool fitsFactor(int64_t f) { return f >= 0 && f <= INT32_MAX; }

int64_t calc_factors_piece(
    int32_t* factor, int num, int order, const uint8_t* group_len, int encoding)
{
    int n     = 64 - group_len[0];
    int64_t f = 1;
    // k counts places in the order of factors and order is the place of the leading group; testing
    // k == order as well lets that group come last. For encoding 2, order 0 and two single pieces,
    // the factors are 1, 462 and 462 * 62 = 28644, and the result is 28644 * 61 = 1747284
    // positions.
    for (int i = group_len[0], k = 0; i < num || k == order; k++) {
        // Factors are stored in 32 bits, so -1 makes the caller refuse the table. The returned
        // product may be larger than that.
        if (!fitsFactor(f)) return -1;
        if (k == order) {
            factor[0] = (int32_t)f;
            f *= pivfac[encoding];
        } else {
            factor[i] = (int32_t)f;
            f *= choose(n, group_len[i]);
            n -= group_len[i];
            i += group_len[i];
        }
    }
    return f;
}

int64_t calc_factors_pawn(
    int32_t* factor, int num, int order, int order2, const uint8_t* group_len, int file)
{
    int i = group_len[0];
    // 15 means that there is no second pawn group to step over.
    if (order2 != 15) i += group_len[i];
    int n     = 64 - i;
    int64_t f = 1;
    for (int k = 0; i < num || k == order || k == order2; k++) {
        if (!fitsFactor(f)) return -1;
        if (k == order) {
            factor[0] = (int32_t)f;
            f *= pfactor[group_len[0] - 1][file];
        } else if (k == order2) {
            factor[group_len[0]] = (int32_t)f;
            // The second pawns choose among the 48 pawn squares less the leading pawns, whereas n
            // for the later pieces counts all 64 squares less both pawn groups.
            f *= choose(48 - group_len[0], group_len[group_len[0]]);
        } else {
            factor[i] = (int32_t)f;
            f *= choose(n, group_len[i]);
            n -= group_len[i];
            i += group_len[i];
        }
    }
    return f;
}

int pawn_file(int lead_pawns, int* squares)
{
    // Brings the pawn with the lowest flap to the front, where encode_pawn expects the leader, so
    // this has to run first.
    for (int i = 1; i < lead_pawns; i++)
        if (flap[squares[0]] > flap[squares[i]]) std::swap(squares[0], squares[i]);
    return file_to_file[squares[0] & 7];
}

// Sub-index of the groups from position i on: each group's squares as a combination, counted
// among the squares the earlier pieces leave free.
static uint64_t encode_groups(
    uint64_t idx, int i, int num, const uint8_t* group_len, int* squares, const int32_t* factor)
{
    while (i < num) {
        int g = group_len[i];
        for (int a = i; a < i + g; a++)
            for (int b = a + 1; b < i + g; b++)
                if (squares[a] > squares[b]) std::swap(squares[a], squares[b]);
        // Squares are ascending by now and each is lowered by the number of earlier pieces below
        // it. With earlier pieces on 5 and 15, the squares 10 and 20 become 9 and 18, so s = C(9,
        // 1) + C(18, 2) = 9 + 153 = 162.
        int32_t s = 0;
        for (int m = i; m < i + g; m++) {
            int p = squares[m], smaller = 0;
            for (int l = 0; l < i; l++) smaller += p > squares[l];
            s += binomial[m - i][p - smaller];
        }
        idx += (uint64_t)s * (uint64_t)factor[i];
        i += g;
    }
    return idx;
}

uint64_t encode_piece(
    int num, int encoding, const uint8_t* group_len, int* squares, const int32_t* factor)
{
    // The caller's squares are changed in place: these steps bring the first piece to files a to d
    // and ranks 1 to 4.
    if (squares[0] & 0x04)
        for (int i = 0; i < num; i++) squares[i] ^= 0x07;
    if (squares[0] & 0x20)
        for (int i = 0; i < num; i++) squares[i] ^= 0x38;

    int i = 0;
    while (i < num && !offdiag[squares[i]]) i++;
    // The first piece off the diagonal decides the reflection, but only if it belongs to the
    // leading group.
    if (i < (encoding == 0 ? 3 : 2) && offdiag[squares[i]] > 0)
        for (int j = 0; j < num; j++) squares[j] = flipdiag[squares[j]];

    uint64_t idx;
    // Four cases by how many of the leading pieces lie on the diagonal, each starting where the
    // one before ends: 6 * 3906 = 23436, then + 4 * 1736 = 30380, + 4 * 196 = 31164, + 4 * 42 =
    // 31332, which is pivfac[0]. bi and cj close the gaps left by squares already taken.
    if (encoding == 0) {
        int a = squares[0], b = squares[1], c = squares[2];
        int bi = b > a, cj = (c > a) + (c > b);
        if (offdiag[a])
            idx = triangle[a] * 3906 + (b - bi) * 62 + (c - cj);
        else if (offdiag[b])
            idx = 23436 + diag[a] * 1736 + lower[b] * 62 + (c - cj);
        else if (offdiag[c])
            idx = 30380 + diag[a] * 196 + (diag[b] - bi) * 28 + lower[c];
        else
            idx = 31164 + diag[a] * 42 + (diag[b] - bi) * 6 + (diag[c] - cj);
        i = 3;
    } else {
        idx = (uint64_t)(int64_t)KK_idx[triangle[squares[0]]][squares[1]];
        i   = 2;
    }
    idx *= (uint64_t)factor[0];
    return encode_groups(idx, i, num, group_len, squares, factor);
}

uint64_t encode_pawn(int num, const uint8_t pawn_counts[2], const uint8_t* group_len, int* squares,
    const int32_t* factor)
{
    if (squares[0] & 0x04)
        for (int i = 0; i < num; i++) squares[i] ^= 0x07;

    int lead = pawn_counts[0];
    // The leader stays in front and the others are sorted by falling ptwist, as the sum of
    // binomials below needs. With the leader on a3 and the other pawn on b2, the number is 47 + 35
    // = 82.
    for (int i = 1; i < lead; i++)
        for (int j = i + 1; j < lead; j++)
            if (ptwist[squares[i]] < ptwist[squares[j]]) std::swap(squares[i], squares[j]);

    int t        = lead - 1;
    uint64_t idx = (uint64_t)pawnidx[t][flap[squares[0]]];
    for (int i = t; i > 0; i--) idx += (uint64_t)binomial[t - i][ptwist[squares[i]]];
    idx *= (uint64_t)factor[0];

    int i = lead;
    if (pawn_counts[1] > 0) {
        int end = i + pawn_counts[1];
        for (int a = i; a < end; a++)
            for (int b = a + 1; b < end; b++)
                if (squares[a] > squares[b]) std::swap(squares[a], squares[b]);
        int32_t s = 0;
        for (int m = i; m < end; m++) {
            int p = squares[m], smaller = 0;
            for (int l = 0; l < i; l++) smaller += p > squares[l];
            // Pawns do not stand on the first rank, so its 8 squares are taken off as well; a pawn
            // there would give a negative index.
            s += binomial[m - i][p - smaller - 8];
        }
        idx += (uint64_t)s * (uint64_t)factor[i];
        i = end;
    }
    return encode_groups(idx, i, num, group_len, squares, factor);
}
