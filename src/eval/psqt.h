#pragma once

// Material plus placement for every piece code and square, White positive, Black negative.
// The Board keeps the running sum in materialPsqt.

#include "board/bitboard.h"
#include "eval/score.h"

extern PackedScore PSQT[PIECE_NB][SQUARE_NB];

extern const PackedScore PawnValue, KnightValue, BishopValue, RookValue, QueenValue, KingValue;

// Index into a 32-entry half-board table: 4 * relative rank + mirrored file (a/h share a column).
// Inline: the pawn structure reads it for every connected pawn.
constexpr int halfBoardIndex(int colour, int sq)
{
    const int file = fileOf(sq);
    return 4 * relativeRankOf(colour, sq) + (file < 4 ? file : 7 - file);
}

void buildPSQT();
