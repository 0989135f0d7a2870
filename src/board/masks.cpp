/*
 * Fills lookup tables of square sets and distances up front, so that later queries are plain array
 * reads. The steps build on one another: forward ranks feed the forward files and the passed-pawn
 * spans, and those spans feed the outpost squares. Entries that the loops skip stay zero, because
 * the tables have static storage.
 */
#include "board/masks.h"

#include "board/attacks.h"

#include <cstdlib>

int DistanceBetween[SQUARE_NB][SQUARE_NB];
int KingPawnFileDistance[FILE_NB][256];
Bitboard BitsBetweenMasks[SQUARE_NB][SQUARE_NB];
Bitboard BishopRaysMasks[SQUARE_NB];
Bitboard RookRaysMasks[SQUARE_NB];
Bitboard KingAreaMasks[COLOUR_NB][SQUARE_NB];
Bitboard ForwardRanksMasks[COLOUR_NB][RANK_NB];
Bitboard ForwardFileMasks[COLOUR_NB][SQUARE_NB];
Bitboard AdjacentFilesMasks[FILE_NB];
Bitboard PassedPawnMasks[COLOUR_NB][SQUARE_NB];
Bitboard PawnConnectedMasks[COLOUR_NB][SQUARE_NB];
Bitboard OutpostSquareMasks[COLOUR_NB][SQUARE_NB];
Bitboard OutpostRanksMasks[COLOUR_NB];

// Reads the attack tables, so it must run after initAttacks.
void initMasks()
{
    for (int s1 = 0; s1 < SQUARE_NB; s1++)
        for (int s2 = 0; s2 < SQUARE_NB; s2++) {
            int df = std::abs(fileOf(s1) - fileOf(s2)), dr = std::abs(rankOf(s1) - rankOf(s2));
            // The larger gap is the number of king steps: squares 0 and 26 lie 2 files and 3 ranks
            // apart, giving 3.
            DistanceBetween[s1][s2] = df > dr ? df : dr;
        }

    for (int f = 0; f < FILE_NB; f++)
        for (int m = 0; m < 256; m++) {
            // An empty file set yields 0; otherwise the search starts from 7, the widest gap. For
            // f = 4 and m = 3 (files 0 and 1) the result is 3.
            int best = m ? 7 : 0;
            for (int i = 0; i < FILE_NB; i++)
                if ((m >> i) & 1) best = std::abs(f - i) < best ? std::abs(f - i) : best;
            KingPawnFileDistance[f][m] = best;
        }

    for (int s1 = 0; s1 < SQUARE_NB; s1++) {
        BishopRaysMasks[s1] = bishopAttacks(s1, 0);
        RookRaysMasks[s1]   = rookAttacks(s1, 0);
        for (Bitboard b = bishopAttacks(s1, 0); b;) {
            int s2 = poplsb(&b);
            // Each square is the other's only blocker, so the two attack sets meet strictly
            // between them: 0 and 27 give 9 and 18.
            BitsBetweenMasks[s1][s2]
                = bishopAttacks(s1, 1ull << s2) & bishopAttacks(s2, 1ull << s1);
        }
        for (Bitboard b = rookAttacks(s1, 0); b;) {
            int s2                   = poplsb(&b);
            BitsBetweenMasks[s1][s2] = rookAttacks(s1, 1ull << s2) & rookAttacks(s2, 1ull << s1);
        }
    }

    for (int sq = 0; sq < SQUARE_NB; sq++) {
        Bitboard k = KingAttacks[sq], base = (1ull << sq) | k;
        for (int c = WHITE; c <= BLACK; c++) {
            Bitboard mask = base | (c == WHITE ? k << 8 : k >> 8);
            // On an edge file the area spans two files, so it is widened inwards to three.
            if (fileOf(sq) == 0) mask |= mask << 1;
            if (fileOf(sq) == 7) mask |= mask >> 1;
            KingAreaMasks[c][sq] = mask;
        }
    }

    for (int r = 0; r < RANK_NB; r++) {
        Bitboard ahead = 0;
        for (int i = r; i < RANK_NB; i++) ahead |= Ranks[i];
        ForwardRanksMasks[WHITE][r] = ahead;
        // The complement holds only the ranks below r, so r itself is put back, matching WHITE's
        // set.
        ForwardRanksMasks[BLACK][r] = ~ahead | Ranks[r];
    }

    for (int c = WHITE; c <= BLACK; c++)
        for (int sq = 0; sq < SQUARE_NB; sq++)
            ForwardFileMasks[c][sq] = Files[fileOf(sq)] & ForwardRanksMasks[c][rankOf(sq)];

    const Bitboard adjacent[FILE_NB] = { 0x0202020202020202ull, 0x0505050505050505ull,
        0x0A0A0A0A0A0A0A0Aull, 0x1414141414141414ull, 0x2828282828282828ull, 0x5050505050505050ull,
        0xA0A0A0A0A0A0A0A0ull, 0x4040404040404040ull };
    for (int f = 0; f < FILE_NB; f++) AdjacentFilesMasks[f] = adjacent[f];

    for (int sq = 0; sq < SQUARE_NB; sq++) {
        int f                      = fileOf(sq);
        Bitboard files             = Files[f] | AdjacentFilesMasks[f];
        // The other side's set includes the pawn's own rank, so its complement starts one rank
        // ahead.
        PassedPawnMasks[WHITE][sq] = ~ForwardRanksMasks[BLACK][rankOf(sq)] & files;
        PassedPawnMasks[BLACK][sq] = ~ForwardRanksMasks[WHITE][rankOf(sq)] & files;
        for (int c = WHITE; c <= BLACK; c++)
            OutpostSquareMasks[c][sq] = PassedPawnMasks[c][sq] & ~Files[f];
    }

    OutpostRanksMasks[WHITE] = 0x0000FFFFFF000000ull;
    OutpostRanksMasks[BLACK] = 0x000000FFFFFF0000ull;

    for (int sq = 8; sq < 56; sq++) {
        // Squares defending sq, then squares beside it: for WHITE on 28 these are 19 and 21, then
        // 27 and 29. The loop bounds keep sq + 8 and sq - 8 on the board.
        PawnConnectedMasks[WHITE][sq] = PawnAttacks[BLACK][sq] | PawnAttacks[BLACK][sq + 8];
        PawnConnectedMasks[BLACK][sq] = PawnAttacks[WHITE][sq] | PawnAttacks[WHITE][sq - 8];
    }
}
