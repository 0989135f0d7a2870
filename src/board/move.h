#pragma once

// The 16-bit move, making and unmaking moves on a Board, and the UCI move text.

#include "board/bitboard.h"
#include "board/board.h"

using Move = uint16_t;

// Plain int constants rather than two enums, so that a type and a promotion piece combine
// with | without a warning about mixing enumerations.
constexpr int MOVE_NORMAL    = 0x0000;
constexpr int MOVE_CASTLE    = 0x1000;
constexpr int MOVE_ENPASS    = 0x2000;
constexpr int MOVE_PROMOTION = 0x3000;

constexpr int PROMOTE_TO_KNIGHT = 0x0000;
constexpr int PROMOTE_TO_BISHOP = 0x4000;
constexpr int PROMOTE_TO_ROOK   = 0x8000;
constexpr int PROMOTE_TO_QUEEN  = 0xC000;

constexpr Move MOVE_NONE = 0;
constexpr Move MOVE_NULL = 11;
constexpr int MAX_MOVES  = 256;
// The deepest a search goes from its root: the length of every per-height stack.
constexpr int MaxPly = 128;

constexpr int moveFrom(Move m) { return m & 63; }
constexpr int moveTo(Move m) { return (m >> 6) & 63; }
constexpr int moveType(Move m) { return m & 0x3000; }
constexpr int movePromoType(Move m) { return 1 + (m >> 14); }
constexpr Move makeMove(int from, int to, int flags) { return (Move)(from | (to << 6) | flags); }

struct UndoRecord {
    uint64_t key;
    uint64_t pawnKingKey;
    Bitboard checkers;
    Bitboard castlingRooks;
    int enPassantSquare;
    int halfMoveClock;
    int materialPsqt;
    int capturedPiece;
};

// When the key history is full (KEY_HISTORY_SIZE entries), applyMove and applyNullMove first drop
// its oldest key, so the newest keys are always kept and nothing is written past the array.
void applyMove(Board* board, Move move, UndoRecord* undo);
void revertMove(Board* board, Move move, const UndoRecord* undo);
int moveWasLegal(const Board* board);
// Makes the move when it is legal and returns 1; returns 0 with the board as it was when it is
// not. Most moves are judged before they are made; the others are made, tested with
// moveWasLegal and unmade when they expose the king.
int applyLegal(Board* board, Move move, UndoRecord* undo);
void applyNullMove(Board* board, UndoRecord* undo);
void revertNullMove(Board* board, const UndoRecord* undo);

// The key the board will have after the move, worked out without making it, so that the search
// can fetch the child's table bucket early. Exact for a normal move that takes no castling right
// away, from a position without an en passant square and leaving none; for the others it is only
// near the true key, which costs a prefetch nothing but its use.
inline uint64_t keyAfterMove(const Board* board, Move move)
{
    const int from = moveFrom(move), to = moveTo(move);
    const int moving = board->pieceOn[from];
    return board->key ^ ZobristKeys[moving][from] ^ ZobristKeys[moving][to]
        ^ ZobristKeys[board->pieceOn[to]][to] ^ ZobristTurnKey;
}

int castleKingTo(int king, int rook);
int castleRookTo(int king, int rook);

void moveToString(Move move, int chess960, char* str); // str must hold 6 characters

// The index of the move among moves[0..count) whose text is the length characters at text, or
// -1 when none is.
int findMoveByText(const Move* moves, int count, int chess960, const char* text, int length);
