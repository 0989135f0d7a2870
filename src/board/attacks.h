#pragma once

// Attack tables for every piece and the attack queries built on them. Sliders are indexed by
// the occupancy of their relevant squares: multiply-and-shift in the portable and POPCNT
// builds, parallel bit extraction in the PEXT build. Filled once by initAttacks.

#include "board/bitboard.h"

struct Board;

struct SliderEntry {
    uint64_t magic;
    Bitboard mask;
    uint64_t shift;
    Bitboard* offset;
};

extern Bitboard PawnAttacks[COLOUR_NB][SQUARE_NB];
extern Bitboard KnightAttacks[SQUARE_NB];
extern Bitboard KingAttacks[SQUARE_NB];
extern SliderEntry BishopTable[SQUARE_NB];
extern SliderEntry RookTable[SQUARE_NB];
extern Bitboard BishopAttacks[5248];
extern Bitboard RookAttacks[102400];
extern const uint64_t BishopMagics[SQUARE_NB];
extern const uint64_t RookMagics[SQUARE_NB];

void initAttacks();

// Slider attacks computed ray by ray, without the tables; the reference the tables are built from.
Bitboard slowSliderAttacks(int sq, Bitboard occupied, int bishop);

// The index of an occupancy inside a square's block of the slider table.
inline uint64_t sliderIndex(const SliderEntry& entry, Bitboard occupied) {
#if defined(TARNWICK_PEXT)
    return pext(occupied, entry.mask);
#else
    return ((occupied & entry.mask) * entry.magic) >> entry.shift;
#endif
}

inline Bitboard pawnAttacks(int colour, int sq) { return PawnAttacks[colour][sq]; }
inline Bitboard knightAttacks(int sq) { return KnightAttacks[sq]; }
inline Bitboard kingAttacks(int sq) { return KingAttacks[sq]; }
inline Bitboard bishopAttacks(int sq, Bitboard occupied) {
    return BishopTable[sq].offset[sliderIndex(BishopTable[sq], occupied)];
}
inline Bitboard rookAttacks(int sq, Bitboard occupied) {
    return RookTable[sq].offset[sliderIndex(RookTable[sq], occupied)];
}
inline Bitboard queenAttacks(int sq, Bitboard occupied) {
    return bishopAttacks(sq, occupied) | rookAttacks(sq, occupied);
}

Bitboard allAttackersToSquare(const Board* board, int sq, Bitboard occupied);
Bitboard attackersToKingSquare(const Board* board);
bool squareIsAttacked(const Board* board, int colour, int sq);

// Whole-set pawn operations: one shift and mask per direction for a group of pawns.
inline Bitboard pawnLeftAttacks(Bitboard pawns, Bitboard targets, int colour) {
    return targets & (colour == WHITE ? (pawns << 7) & ~Files[7] : (pawns >> 7) & ~Files[0]);
}
inline Bitboard pawnRightAttacks(Bitboard pawns, Bitboard targets, int colour) {
    return targets & (colour == WHITE ? (pawns << 9) & ~Files[0] : (pawns >> 9) & ~Files[7]);
}
inline Bitboard pawnAttackSpan(Bitboard pawns, Bitboard targets, int colour) {
    return pawnLeftAttacks(pawns, targets, colour) | pawnRightAttacks(pawns, targets, colour);
}
inline Bitboard pawnAttackDouble(Bitboard pawns, Bitboard targets, int colour) {
    return pawnLeftAttacks(pawns, targets, colour) & pawnRightAttacks(pawns, targets, colour);
}
inline Bitboard pawnAdvance(Bitboard pawns, Bitboard occupied, int colour) {
    return ~occupied & (colour == WHITE ? (pawns << 8) : (pawns >> 8));
}
inline Bitboard pawnEnpassCaptures(Bitboard pawns, int epsq, int colour) {
    return epsq == -1 ? 0 : PawnAttacks[!colour][epsq] & pawns;
}
