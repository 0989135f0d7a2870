#include "board/move.h"

#include "board/attacks.h"
#include "board/board.h"
#include "board/masks.h"
#include "eval/psqt.h"

#include <cstring>

// The side to move is added to counters and flipped with xor.
static_assert(WHITE == 0 && BLACK == 1, "the two sides are 0 and 1");

namespace {

// The history keeps the newest keys: when it is full, the oldest entry is dropped first.
inline void pushKeyHistory(Board* board)
{
    if (board->keyHistoryLength == KEY_HISTORY_SIZE) {
        std::memmove(board->keyHistory, board->keyHistory + 1,
            (KEY_HISTORY_SIZE - 1) * sizeof(board->keyHistory[0]));
        board->keyHistoryLength--;
    }
    board->keyHistory[board->keyHistoryLength++] = board->key;
}

inline void updateCastleKeys(Board* board, Bitboard before)
{
    for (Bitboard changed = before ^ board->castlingRooks; changed;)
        board->key ^= ZobristCastleKeys[poplsb(&changed)];
}

// The checks a normal move gives, read on the board after it with the mover still to move.
// The opponent was not in check before, so only the moved piece from its new square and a slider
// behind the square it left can check; a slider set is looked up only when one of the two
// squares lies on one of its lines through the king.
inline Bitboard checksOfNormalMove(const Board* board, int us, int type, int from, int to)
{
    const int king          = kingSquare(board, !us);
    const Bitboard toBB     = 1ull << to;
    const Bitboard moved    = (1ull << from) | toBB;
    const Bitboard ours     = board->byColour[us];
    const Bitboard queens   = board->byType[QUEEN];
    const Bitboard diagonal = ours & (board->byType[BISHOP] | queens) & BishopRaysMasks[king];
    const Bitboard straight = ours & (board->byType[ROOK] | queens) & RookRaysMasks[king];

    Bitboard checks = type == PAWN ? PawnAttacks[!us][king] & toBB
        : type == KNIGHT           ? KnightAttacks[king] & toBB
                                   : 0;
    if (diagonal && (BishopRaysMasks[king] & moved))
        checks |= bishopAttacks(king, occupiedSquares(board)) & diagonal;
    if (straight && (RookRaysMasks[king] & moved))
        checks |= rookAttacks(king, occupiedSquares(board)) & straight;
    return checks;
}

// The common move, inlined into applyMoveBody; the rarer ones below are kept out of line.
[[gnu::always_inline]] inline void applyNormalMove(Board* board, Move move, UndoRecord* undo)
{
    const int us = board->sideToMove, from = moveFrom(move), to = moveTo(move);
    const int moving = board->pieceOn[from], captured = board->pieceOn[to];
    const Bitboard fromBB = 1ull << from, toBB = 1ull << to;

    board->halfMoveClock
        = (captured == EMPTY && pieceType(moving) != PAWN) ? board->halfMoveClock + 1 : 0;

    board->byType[pieceType(moving)] ^= fromBB | toBB;
    board->byColour[us] ^= fromBB | toBB;
    board->byType[pieceType(captured)] ^= toBB;
    board->byColour[pieceColour(captured)] ^= toBB;

    board->pieceOn[from] = EMPTY;
    board->pieceOn[to]   = (uint8_t)moving;

    undo->capturedPiece = captured;
    if (board->castlingRooks) { // rights remain: this move may take some away
        board->castlingRooks &= board->castlingClearMasks[from] & board->castlingClearMasks[to];
        if (board->castlingRooks != undo->castlingRooks)
            updateCastleKeys(board, undo->castlingRooks);
    }

    board->materialPsqt += PSQT[moving][to] - PSQT[moving][from] - PSQT[captured][to];
    board->key ^= ZobristKeys[moving][from] ^ ZobristKeys[moving][to] ^ ZobristKeys[captured][to]
        ^ ZobristTurnKey;

    if (pieceType(moving) == PAWN || pieceType(moving) == KING)
        board->pawnKingKey ^= ZobristKeys[moving][from] ^ ZobristKeys[moving][to];
    if (pieceType(captured) == PAWN) board->pawnKingKey ^= ZobristKeys[captured][to];

    // A double step records the passed square only when an enemy pawn stands ready to take.
    if (pieceType(moving) == PAWN && (from ^ to) == 16) {
        Bitboard theirs
            = board->byColour[!us] & board->byType[PAWN] & AdjacentFilesMasks[fileOf(from)];
        if (us == WHITE && (theirs & Ranks[3])) {
            board->enPassantSquare = from + 8;
            board->key ^= ZobristEnpassKeys[fileOf(from)];
        } else if (us == BLACK && (theirs & Ranks[4])) {
            board->enPassantSquare = from - 8;
            board->key ^= ZobristEnpassKeys[fileOf(from)];
        }
    }

    board->checkers = checksOfNormalMove(board, us, pieceType(moving), from, to);
}

// The king takes its own rook; both land on their castling squares. XOR updates keep the
// Chess960 overlaps (king or rook already on its destination) right.
[[gnu::noinline]] void applyCastleMove(Board* board, Move move, UndoRecord* undo)
{
    const int us = board->sideToMove, from = moveFrom(move), to = moveTo(move);
    const int kingTo = castleKingTo(from, to), rookTo = castleRookTo(from, to);
    const int king = makePiece(KING, us), rook = makePiece(ROOK, us);

    board->halfMoveClock++;

    board->byType[KING] ^= (1ull << from) ^ (1ull << kingTo);
    board->byType[ROOK] ^= (1ull << to) ^ (1ull << rookTo);
    board->byColour[us] ^= (1ull << from) ^ (1ull << kingTo) ^ (1ull << to) ^ (1ull << rookTo);

    board->pieceOn[from]   = EMPTY;
    board->pieceOn[to]     = EMPTY;
    board->pieceOn[kingTo] = (uint8_t)king;
    board->pieceOn[rookTo] = (uint8_t)rook;

    board->castlingRooks &= board->castlingClearMasks[from];
    updateCastleKeys(board, undo->castlingRooks);

    board->materialPsqt
        += PSQT[king][kingTo] - PSQT[king][from] + PSQT[rook][rookTo] - PSQT[rook][to];

    const uint64_t kingKeys = ZobristKeys[king][from] ^ ZobristKeys[king][kingTo];
    board->key ^= kingKeys ^ ZobristKeys[rook][to] ^ ZobristKeys[rook][rookTo] ^ ZobristTurnKey;
    board->pawnKingKey ^= kingKeys;

    undo->capturedPiece = EMPTY;
}

[[gnu::noinline]] void applyEnpassMove(Board* board, Move move, UndoRecord* undo)
{
    const int us = board->sideToMove, from = moveFrom(move), to = moveTo(move);
    const int captureSq = us == WHITE ? to - 8 : to + 8;
    const int ours = makePiece(PAWN, us), theirs = makePiece(PAWN, !us);

    board->halfMoveClock = 0;

    board->byType[PAWN] ^= (1ull << from) ^ (1ull << to) ^ (1ull << captureSq);
    board->byColour[us] ^= (1ull << from) ^ (1ull << to);
    board->byColour[!us] ^= 1ull << captureSq;

    board->pieceOn[from]      = EMPTY;
    board->pieceOn[to]        = (uint8_t)ours;
    board->pieceOn[captureSq] = EMPTY;

    undo->capturedPiece = theirs;

    board->materialPsqt += PSQT[ours][to] - PSQT[ours][from] - PSQT[theirs][captureSq];

    const uint64_t delta
        = ZobristKeys[ours][from] ^ ZobristKeys[ours][to] ^ ZobristKeys[theirs][captureSq];
    board->pawnKingKey ^= delta;
    board->key ^= delta ^ ZobristTurnKey;
}

[[gnu::noinline]] void applyPromotionMove(Board* board, Move move, UndoRecord* undo)
{
    const int us = board->sideToMove, from = moveFrom(move), to = moveTo(move);
    const int moving = board->pieceOn[from], captured = board->pieceOn[to];
    const int promoted = makePiece(movePromoType(move), us);

    board->halfMoveClock = 0;

    board->byType[PAWN] ^= 1ull << from;
    board->byType[movePromoType(move)] ^= 1ull << to;
    board->byColour[us] ^= (1ull << from) ^ (1ull << to);
    board->byType[pieceType(captured)] ^= 1ull << to;
    board->byColour[pieceColour(captured)] ^= 1ull << to;

    board->pieceOn[from] = EMPTY;
    board->pieceOn[to]   = (uint8_t)promoted;

    board->castlingRooks &= board->castlingClearMasks[to];
    undo->capturedPiece = captured;
    if (board->castlingRooks != undo->castlingRooks) updateCastleKeys(board, undo->castlingRooks);

    board->materialPsqt += PSQT[promoted][to] - PSQT[moving][from] - PSQT[captured][to];

    board->pawnKingKey ^= ZobristKeys[moving][from];
    board->key ^= ZobristKeys[moving][from] ^ ZobristKeys[promoted][to] ^ ZobristKeys[captured][to]
        ^ ZobristTurnKey;
}

// applyMove's body, inlined into applyMove and applyLegal.
[[gnu::always_inline]] inline void applyMoveBody(Board* board, Move move, UndoRecord* undo)
{
    std::memcpy(
        undo, &board->key, 4 * sizeof(uint64_t)); // key, pawnKingKey, checkers, castlingRooks
    undo->enPassantSquare = board->enPassantSquare;
    undo->halfMoveClock   = board->halfMoveClock;
    undo->materialPsqt    = board->materialPsqt;

    pushKeyHistory(board);
    board->fullMoveNumber += board->sideToMove; // BLACK is 1: the number grows after its move

    // A double step below records its passed square afresh.
    if (board->enPassantSquare != -1) {
        board->key ^= ZobristEnpassKeys[fileOf(board->enPassantSquare)];
        board->enPassantSquare = -1;
    }

    if (moveType(move) == MOVE_NORMAL)
        applyNormalMove(board, move, undo); // sets the checkers as well
    else if (moveType(move) == MOVE_CASTLE)
        applyCastleMove(board, move, undo);
    else if (moveType(move) == MOVE_ENPASS)
        applyEnpassMove(board, move, undo);
    else
        applyPromotionMove(board, move, undo);

    board->sideToMove ^= 1;
    // The rarer moves find their checks on the finished board, with the full attack test.
    if (moveType(move) != MOVE_NORMAL) board->checkers = attackersToKingSquare(board);
}

enum Legality { Illegal, Legal, TestAfterMaking };

// Most moves are judged before they are made. Without a check to answer, the king may not step
// onto an attacked square (no slider's line runs through the square it leaves, or it would be in
// check), and any other piece exposes its king only by leaving a line from that king on which an
// enemy slider stands: that line alone is looked at with the occupancy after the move. A piece
// taken on the destination attacks nothing. Evasions, en passant (two pieces leave their squares)
// and castling are made and then tested.
inline Legality legalityBeforeMaking(const Board* board, Move move)
{
    if (board->checkers || moveType(move) == MOVE_ENPASS || moveType(move) == MOVE_CASTLE)
        return TestAfterMaking;

    const int us = board->sideToMove, from = moveFrom(move), to = moveTo(move);
    const Bitboard fromBB   = 1ull << from;
    const Bitboard occupied = occupiedSquares(board);
    const Bitboard them     = board->byColour[!us] & ~(1ull << to);
    const Bitboard queens   = board->byType[QUEEN];
    const Bitboard diagonal = them & (board->byType[BISHOP] | queens);
    const Bitboard straight = them & (board->byType[ROOK] | queens);

    // A piece on the destination attacks nothing there, so the plain attack test serves.
    if (pieceType(board->pieceOn[from]) == KING)
        return squareIsAttacked(board, us, to) ? Illegal : Legal;

    // The two kinds of line never share a square other than the king's.
    const int king       = kingSquare(board, us);
    const Bitboard after = (occupied ^ fromBB) | (1ull << to);
    if ((BishopRaysMasks[king] & fromBB) && (BishopRaysMasks[king] & diagonal))
        return bishopAttacks(king, after) & diagonal ? Illegal : Legal;
    if ((RookRaysMasks[king] & fromBB) && (RookRaysMasks[king] & straight))
        return rookAttacks(king, after) & straight ? Illegal : Legal;
    return Legal;
}

} // namespace

int castleKingTo(int king, int rook) { return square(rankOf(king), rook > king ? 6 : 2); }
int castleRookTo(int king, int rook) { return square(rankOf(king), rook > king ? 5 : 3); }

void applyMove(Board* board, Move move, UndoRecord* undo) { applyMoveBody(board, move, undo); }

void revertMove(Board* board, Move move, const UndoRecord* undo)
{
    std::memcpy(&board->key, undo, 4 * sizeof(uint64_t));
    board->enPassantSquare = undo->enPassantSquare;
    board->halfMoveClock   = undo->halfMoveClock;
    board->materialPsqt    = undo->materialPsqt;

    board->keyHistoryLength--;
    board->sideToMove ^= 1;
    const int us = board->sideToMove, from = moveFrom(move), to = moveTo(move);
    board->fullMoveNumber -= us; // BLACK is 1

    const int captured = undo->capturedPiece;
    if (moveType(move) == MOVE_NORMAL) { // by far the most common: tested first
        const int moving = board->pieceOn[to];
        board->byType[pieceType(moving)] ^= (1ull << from) ^ (1ull << to);
        board->byColour[us] ^= (1ull << from) ^ (1ull << to);
        board->byType[pieceType(captured)] ^= 1ull << to;
        board->byColour[pieceColour(captured)] ^= 1ull << to;
        board->pieceOn[from] = (uint8_t)moving;
        board->pieceOn[to]   = (uint8_t)captured;
    } else if (moveType(move) == MOVE_CASTLE) {
        const int kingTo = castleKingTo(from, to), rookTo = castleRookTo(from, to);
        board->byType[KING] ^= (1ull << from) ^ (1ull << kingTo);
        board->byType[ROOK] ^= (1ull << to) ^ (1ull << rookTo);
        board->byColour[us] ^= (1ull << from) ^ (1ull << kingTo) ^ (1ull << to) ^ (1ull << rookTo);
        board->pieceOn[kingTo] = EMPTY;
        board->pieceOn[rookTo] = EMPTY;
        board->pieceOn[from]   = (uint8_t)makePiece(KING, us);
        board->pieceOn[to]     = (uint8_t)makePiece(ROOK, us);
    } else if (moveType(move) == MOVE_ENPASS) {
        const int captureSq = us == WHITE ? to - 8 : to + 8;
        board->byColour[us] ^= (1ull << from) ^ (1ull << to);
        board->byType[PAWN] ^= (1ull << from) ^ (1ull << to) ^ (1ull << captureSq);
        board->byColour[!us] ^= 1ull << captureSq;
        board->pieceOn[from]      = board->pieceOn[to];
        board->pieceOn[to]        = EMPTY;
        board->pieceOn[captureSq] = (uint8_t)captured;
    } else {
        board->byType[PAWN] ^= 1ull << from;
        board->byType[movePromoType(move)] ^= 1ull << to;
        board->byColour[us] ^= (1ull << from) ^ (1ull << to);
        board->byType[pieceType(captured)] ^= 1ull << to;
        board->byColour[pieceColour(captured)] ^= 1ull << to;
        board->pieceOn[from] = (uint8_t)makePiece(PAWN, us);
        board->pieceOn[to]   = (uint8_t)captured;
    }
}

int moveWasLegal(const Board* board)
{
    const int moved = !board->sideToMove;
    return !squareIsAttacked(board, moved, kingSquare(board, moved));
}

int applyLegal(Board* board, Move move, UndoRecord* undo)
{
    const Legality legality = legalityBeforeMaking(board, move);
    if (legality == Illegal) return 0;
    applyMoveBody(board, move, undo);
    if (legality == Legal || moveWasLegal(board)) return 1;
    revertMove(board, move, undo);
    return 0;
}

// Only made when the side to move is not in check, so checkers stays empty.
void applyNullMove(Board* board, UndoRecord* undo)
{
    undo->key             = board->key;
    undo->enPassantSquare = board->enPassantSquare;
    undo->halfMoveClock   = board->halfMoveClock;

    board->halfMoveClock++;
    board->sideToMove ^= 1;
    pushKeyHistory(board);
    board->key ^= ZobristTurnKey;

    if (board->enPassantSquare != -1) {
        board->key ^= ZobristEnpassKeys[fileOf(board->enPassantSquare)];
        board->enPassantSquare = -1;
    }
}

void revertNullMove(Board* board, const UndoRecord* undo)
{
    board->key             = undo->key;
    board->checkers        = 0;
    board->enPassantSquare = undo->enPassantSquare;
    board->halfMoveClock   = undo->halfMoveClock;
    board->sideToMove ^= 1;
    board->keyHistoryLength--;
}

void moveToString(Move move, int chess960, char* str)
{
    int from = moveFrom(move), to = moveTo(move);
    if (moveType(move) == MOVE_CASTLE && !chess960) to = castleKingTo(from, to);
    squareToString(from, str);
    squareToString(to, str + 2);
    if (moveType(move) == MOVE_PROMOTION) {
        str[4] = "pnbrqk"[movePromoType(move)];
        str[5] = '\0';
    }
}

int findMoveByText(const Move* moves, int count, int chess960, const char* text, int length)
{
    if (length < 4 || length > 5) return -1; // no move is written otherwise
    char rendered[6];
    for (int i = 0; i < count; i++) {
        moveToString(moves[i], chess960, rendered);
        if (std::strncmp(rendered, text, length) == 0 && rendered[length] == '\0') return i;
    }
    return -1;
}
