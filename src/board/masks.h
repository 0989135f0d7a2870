/*
 * Declares the shared tables and thin inline readers over them. The readers check no bounds, so
 * squares must be 0 to 63, files and ranks 0 to 7, and colours WHITE or BLACK.
 */
#pragma once

// Precomputed square-set and distance tables, filled once by initMasks (after initAttacks)
// and read-only afterwards.

#include "board/bitboard.h"

extern int DistanceBetween[SQUARE_NB][SQUARE_NB];
// The second index is a set of files, bit i standing for file i; the empty set gives 0.
extern int KingPawnFileDistance[FILE_NB][256];
// Both end squares are left out, so the set is empty for neighbours as well as for squares that
// share no line.
extern Bitboard BitsBetweenMasks[SQUARE_NB][SQUARE_NB];
// The squares a bishop or a rook on the square reaches on an empty board.
extern Bitboard BishopRaysMasks[SQUARE_NB];
extern Bitboard RookRaysMasks[SQUARE_NB];
extern Bitboard KingAreaMasks[COLOUR_NB][SQUARE_NB];
// The given rank belongs to the set for both colours.
extern Bitboard ForwardRanksMasks[COLOUR_NB][RANK_NB];
extern Bitboard ForwardFileMasks[COLOUR_NB][SQUARE_NB];
extern Bitboard AdjacentFilesMasks[FILE_NB];
extern Bitboard PassedPawnMasks[COLOUR_NB][SQUARE_NB];
extern Bitboard PawnConnectedMasks[COLOUR_NB][SQUARE_NB];
// The passed-pawn span without its own file, so only the adjacent files ahead.
extern Bitboard OutpostSquareMasks[COLOUR_NB][SQUARE_NB];
extern Bitboard OutpostRanksMasks[COLOUR_NB];

void initMasks();

inline int distanceBetween(int s1, int s2) { return DistanceBetween[s1][s2]; }
inline int kingPawnFileDistance(int file, int fileSet)
{
    return KingPawnFileDistance[file][fileSet];
}
inline Bitboard bitsBetweenMasks(int s1, int s2) { return BitsBetweenMasks[s1][s2]; }
inline Bitboard kingAreaMasks(int colour, int sq) { return KingAreaMasks[colour][sq]; }
inline Bitboard forwardRanksMasks(int colour, int rank) { return ForwardRanksMasks[colour][rank]; }
inline Bitboard forwardFileMasks(int colour, int sq) { return ForwardFileMasks[colour][sq]; }
inline Bitboard adjacentFilesMasks(int file) { return AdjacentFilesMasks[file]; }
inline Bitboard passedPawnMasks(int colour, int sq) { return PassedPawnMasks[colour][sq]; }
inline Bitboard pawnConnectedMasks(int colour, int sq) { return PawnConnectedMasks[colour][sq]; }
inline Bitboard outpostSquareMasks(int colour, int sq) { return OutpostSquareMasks[colour][sq]; }
inline Bitboard outpostRanksMasks(int colour) { return OutpostRanksMasks[colour]; }
