#pragma once

// Attack tables for every piece and the attack queries built on them. Sliders are indexed by
// the occupancy of their relevant squares: multiply-and-shift in the portable and POPCNT
// builds, parallel bit extraction in the PEXT build. Filled once by initAttacks.

#include "board/bitboard.h"
#include "board/board.h"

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
inline uint64_t sliderIndex(const SliderEntry& entry, Bitboard occupied)
{
#if defined(TARNWICK_PEXT)
    return pext(occupied, entry.mask);
#else
    return ((occupied & entry.mask) * entry.magic) >> entry.shift;
#endif
}

inline Bitboard pawnAttacks(int colour, int sq) { return PawnAttacks[colour][sq]; }
inline Bitboard knightAttacks(int sq) { return KnightAttacks[sq]; }
inline Bitboard kingAttacks(int sq) { return KingAttacks[sq]; }
inline Bitboard bishopAttacks(int sq, Bitboard occupied)
{
    return BishopTable[sq].offset[sliderIndex(BishopTable[sq], occupied)];
}
inline Bitboard rookAttacks(int sq, Bitboard occupied)
{
    return RookTable[sq].offset[sliderIndex(RookTable[sq], occupied)];
}
inline Bitboard queenAttacks(int sq, Bitboard occupied)
{
    return bishopAttacks(sq, occupied) | rookAttacks(sq, occupied);
}

// The attack queries on a Board are inline: make, unmake and the legality test call them for
// every move.
inline Bitboard allAttackersToSquare(const Board* board, int sq, Bitboard occupied)
{
    Bitboard straight = board->byType[ROOK] | board->byType[QUEEN];
    Bitboard diagonal = board->byType[BISHOP] | board->byType[QUEEN];
    return (PawnAttacks[WHITE][sq] & board->byColour[BLACK] & board->byType[PAWN])
        | (PawnAttacks[BLACK][sq] & board->byColour[WHITE] & board->byType[PAWN])
        | (KnightAttacks[sq] & board->byType[KNIGHT]) | (KingAttacks[sq] & board->byType[KING])
        | (bishopAttacks(sq, occupied) & diagonal) | (rookAttacks(sq, occupied) & straight);
}

// The same set as allAttackersToSquare on the king's square restricted to the opponent's
// pieces, without the lookups for pieces the opponent does not have.
inline Bitboard attackersToKingSquare(const Board* board)
{
    const int us            = board->sideToMove;
    const int sq            = kingSquare(board, us);
    const Bitboard them     = board->byColour[!us];
    const Bitboard occupied = occupiedSquares(board);
    const Bitboard straight = them & (board->byType[ROOK] | board->byType[QUEEN]);
    const Bitboard diagonal = them & (board->byType[BISHOP] | board->byType[QUEEN]);
    Bitboard attackers      = (PawnAttacks[us][sq] & them & board->byType[PAWN])
        | (KnightAttacks[sq] & them & board->byType[KNIGHT])
        | (KingAttacks[sq] & them & board->byType[KING]);
    if (diagonal) attackers |= bishopAttacks(sq, occupied) & diagonal;
    if (straight) attackers |= rookAttacks(sq, occupied) & straight;
    return attackers;
}

inline bool squareIsAttacked(const Board* board, int colour, int sq)
{
    Bitboard them     = board->byColour[!colour];
    Bitboard occupied = occupiedSquares(board);
    Bitboard straight = them & (board->byType[ROOK] | board->byType[QUEEN]);
    Bitboard diagonal = them & (board->byType[BISHOP] | board->byType[QUEEN]);
    return (PawnAttacks[colour][sq] & them & board->byType[PAWN])
        || (KnightAttacks[sq] & them & board->byType[KNIGHT])
        || (diagonal && (bishopAttacks(sq, occupied) & diagonal))
        || (straight && (rookAttacks(sq, occupied) & straight))
        || (KingAttacks[sq] & them & board->byType[KING]);
}

// Whole-set pawn operations: one shift and mask per direction for a group of pawns.
inline Bitboard pawnLeftAttacks(Bitboard pawns, Bitboard targets, int colour)
{
    return targets & (colour == WHITE ? (pawns << 7) & ~Files[7] : (pawns >> 7) & ~Files[0]);
}
inline Bitboard pawnRightAttacks(Bitboard pawns, Bitboard targets, int colour)
{
    return targets & (colour == WHITE ? (pawns << 9) & ~Files[0] : (pawns >> 9) & ~Files[7]);
}
inline Bitboard pawnAttackSpan(Bitboard pawns, Bitboard targets, int colour)
{
    return pawnLeftAttacks(pawns, targets, colour) | pawnRightAttacks(pawns, targets, colour);
}
inline Bitboard pawnAttackDouble(Bitboard pawns, Bitboard targets, int colour)
{
    return pawnLeftAttacks(pawns, targets, colour) & pawnRightAttacks(pawns, targets, colour);
}
inline Bitboard pawnAdvance(Bitboard pawns, Bitboard occupied, int colour)
{
    return ~occupied & (colour == WHITE ? (pawns << 8) : (pawns >> 8));
}
inline Bitboard pawnEnpassCaptures(Bitboard pawns, int epsq, int colour)
{
    return epsq == -1 ? 0 : PawnAttacks[!colour][epsq] & pawns;
}
