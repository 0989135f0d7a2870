#pragma once

// The position record: pieces by square, type and colour, hash keys, checkers, castling
// rights, counters, the incremental material-and-placement score and the key history used
// for repetition detection. FEN in and out, and the text drawing of the board.

#include "board/bitboard.h"

constexpr int KEY_HISTORY_SIZE = 512;

struct Board {
    uint8_t pieceOn[SQUARE_NB];
    Bitboard byType[8]; // PAWN..KING; slot 6 absorbs the updates for EMPTY
    Bitboard byColour[3]; // WHITE, BLACK; slot 2 absorbs the updates for EMPTY
    uint64_t key;
    uint64_t pawnKingKey;
    Bitboard checkers;
    Bitboard castlingRooks;
    Bitboard castlingClearMasks[SQUARE_NB];
    int sideToMove;
    int enPassantSquare;
    int halfMoveClock;
    int fullMoveNumber;
    int materialPsqt;
    int keyHistoryLength;
    int isChess960;
    uint64_t keyHistory[KEY_HISTORY_SIZE];
};

extern uint64_t ZobristKeys[PIECE_NB][SQUARE_NB];
extern uint64_t ZobristEnpassKeys[FILE_NB];
extern uint64_t ZobristCastleKeys[SQUARE_NB];
extern uint64_t ZobristTurnKey;

extern const char* const StartPosition;

uint64_t rand64();
void initZobrist();

// Never writes outside the record and never reads past the end of the text, whatever it holds:
// off-board placement characters are skipped, missing counters read as 0 and 1, a malformed
// en passant field or one without an enemy pawn in front of it reads as none, and a castling
// letter only creates a right for a rook of its colour on its back rank.
void boardFromFEN(Board* board, const char* fen, int chess960);
// Whether a FEN text describes a position the engine can handle safely: nullptr when it does,
// else a short reason. Refused are placements that do not have exactly 8 ranks of 8 squares,
// not exactly one king per side, more than 16 pieces for one side, a pawn on the first or eighth
// rank, and a side not to move that is in check. Oddities that boardFromFEN handles on its own
// (missing counters, a malformed en passant field, castling letters without a rook) pass.
// Reads the attack tables, Zobrist keys and PSQT: call it after start-up.
const char* fenValidationError(const char* fen);

void boardToFEN(const Board* board, char* fen); // fen must hold at least 128 characters
// Swaps the colours of the position: the board turned top to bottom with every piece's colour
// swapped, and so the castling rights, the en passant square and the side to move; the move
// counters stay, the history of earlier positions is dropped.
void flipBoard(Board* board);
void printBoard(const Board* board);
void squareToString(int sq, char* str); // three characters with the terminator

inline Bitboard occupiedSquares(const Board* board)
{
    return board->byColour[WHITE] | board->byColour[BLACK];
}
inline int kingSquare(const Board* board, int colour)
{
    return getlsb(board->byColour[colour] & board->byType[KING]);
}
