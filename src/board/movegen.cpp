#include "board/movegen.h"

#include "board/attacks.h"
#include "board/board.h"
#include "board/masks.h"

namespace {

constexpr Bitboard PromotionRanks = Ranks[0] | Ranks[7];

inline void addMoves(Move* moves, int* count, int from, Bitboard targets)
{
    while (targets) moves[(*count)++] = makeMove(from, poplsb(&targets), MOVE_NORMAL);
}

// Pawn moves of a whole set of destinations, reached from to - delta.
inline void addPawnMoves(Move* moves, int* count, Bitboard targets, int delta)
{
    while (targets) {
        int to            = poplsb(&targets);
        moves[(*count)++] = makeMove(to - delta, to, MOVE_NORMAL);
    }
}

inline void addPromotions(Move* moves, int* count, Bitboard targets, int delta)
{
    while (targets) {
        int to = poplsb(&targets), from = to - delta;
        moves[(*count)++] = makeMove(from, to, MOVE_PROMOTION | PROMOTE_TO_QUEEN);
        moves[(*count)++] = makeMove(from, to, MOVE_PROMOTION | PROMOTE_TO_ROOK);
        moves[(*count)++] = makeMove(from, to, MOVE_PROMOTION | PROMOTE_TO_BISHOP);
        moves[(*count)++] = makeMove(from, to, MOVE_PROMOTION | PROMOTE_TO_KNIGHT);
    }
}

// Knights, then bishops and queens on the diagonals, then rooks and queens on the lines.
inline void addPieceMoves(
    const Board* board, Move* moves, int* count, Bitboard us, Bitboard occupied, Bitboard targets)
{
    Bitboard queens = board->byType[QUEEN];
    for (Bitboard b = us & board->byType[KNIGHT]; b;) {
        int sq = poplsb(&b);
        addMoves(moves, count, sq, knightAttacks(sq) & targets);
    }
    for (Bitboard b = us & (board->byType[BISHOP] | queens); b;) {
        int sq = poplsb(&b);
        addMoves(moves, count, sq, bishopAttacks(sq, occupied) & targets);
    }
    for (Bitboard b = us & (board->byType[ROOK] | queens); b;) {
        int sq = poplsb(&b);
        addMoves(moves, count, sq, rookAttacks(sq, occupied) & targets);
    }
}

// The squares that the castling king and rook cross or reach must be empty (the two castling
// pieces themselves aside), and no square the king passes over may be attacked.
inline bool castlingIsClear(const Board* board, int kingSq, int rookSq, Bitboard occupied)
{
    const int kingTo = castleKingTo(kingSq, rookSq), rookTo = castleRookTo(kingSq, rookSq);
    Bitboard path = BitsBetweenMasks[kingSq][kingTo] | BitsBetweenMasks[rookSq][rookTo]
        | (1ull << kingTo) | (1ull << rookTo);
    path &= ~((1ull << kingSq) | (1ull << rookSq));
    if (path & occupied) return false;

    for (Bitboard crossed = BitsBetweenMasks[kingSq][kingTo]; crossed;)
        if (squareIsAttacked(board, board->sideToMove, poplsb(&crossed))) return false;
    return true;
}

// The quiet moves being listed; with Scored, each one gets its history sum in values as well,
// read while its piece type and origin are at hand rather than looked up again in a second pass.
// The count is kept here rather than behind a pointer, so that the value stores cannot alias it.
template <bool Scored> struct QuietList {
    Move* moves;
    int* values;
    const QuietHistories* histories;
    int count;
};

template <bool Scored>
inline void addQuiet(QuietList<Scored>& list, int from, int to, int flags, int type)
{
    if constexpr (Scored) {
        const QuietHistories* h = list.histories;
        list.values[list.count]
            = h->butterfly[from][to] + h->counter[type][to] + h->followUp[type][to];
    }
    list.moves[list.count++] = makeMove(from, to, flags);
}

template <bool Scored>
inline void addQuietTargets(QuietList<Scored>& list, int from, Bitboard targets, int type)
{
    while (targets) addQuiet(list, from, poplsb(&targets), MOVE_NORMAL, type);
}

template <bool Scored>
inline void addQuietPawnMoves(QuietList<Scored>& list, Bitboard targets, int delta)
{
    while (targets) {
        const int to = poplsb(&targets);
        addQuiet(list, to - delta, to, MOVE_NORMAL, PAWN);
    }
}

// Pawn pushes, knights, bishops and queens, rooks and
// queens, the king, castling.
template <bool Scored> void genQuietMoves(const Board* board, QuietList<Scored>& list)
{
    const int side          = board->sideToMove;
    const Bitboard us       = board->byColour[side];
    const Bitboard occ      = us | board->byColour[!side];
    const Bitboard empty    = ~occ;
    const int kingSq        = getlsb(us & board->byType[KING]);
    const Bitboard pawns    = us & board->byType[PAWN];
    const Bitboard checkers = board->checkers;

    if (several(checkers) || (checkers & (board->byType[PAWN] | board->byType[KNIGHT]))) {
        addQuietTargets(list, kingSq, kingAttacks(kingSq) & empty, KING);
        return;
    }

    const Bitboard target = checkers ? BitsBetweenMasks[kingSq][getlsb(checkers)] & empty : empty;

    const int forward      = side == WHITE ? 8 : -8;
    const Bitboard single  = pawnAdvance(pawns, occ, side) & ~PromotionRanks;
    const Bitboard doubles = pawnAdvance(single & Ranks[side == WHITE ? 2 : 5], occ, side);
    addQuietPawnMoves(list, single & target, forward);
    addQuietPawnMoves(list, doubles & target, 2 * forward);

    const Bitboard queens = board->byType[QUEEN];
    for (Bitboard b = us & board->byType[KNIGHT]; b;) {
        const int sq = poplsb(&b);
        addQuietTargets(list, sq, knightAttacks(sq) & target, KNIGHT);
    }
    for (Bitboard b = us & (board->byType[BISHOP] | queens); b;) {
        const int sq = poplsb(&b);
        addQuietTargets(list, sq, bishopAttacks(sq, occ) & target, pieceType(board->pieceOn[sq]));
    }
    for (Bitboard b = us & (board->byType[ROOK] | queens); b;) {
        const int sq = poplsb(&b);
        addQuietTargets(list, sq, rookAttacks(sq, occ) & target, pieceType(board->pieceOn[sq]));
    }
    addQuietTargets(list, kingSq, kingAttacks(kingSq) & empty, KING);

    if (checkers) return;
    for (Bitboard rooks = board->castlingRooks & us; rooks;) {
        const int rookSq = poplsb(&rooks);
        if (castlingIsClear(board, kingSq, rookSq, occ))
            addQuiet(list, kingSq, rookSq, MOVE_CASTLE, KING);
    }
}

} // namespace

void genAllNoisyMoves(const Board* board, Move* moves, int* count)
{
    const int side       = board->sideToMove;
    const Bitboard us    = board->byColour[side];
    const Bitboard them  = board->byColour[!side];
    const Bitboard occ   = us | them;
    const int kingSq     = getlsb(us & board->byType[KING]);
    const Bitboard pawns = us & board->byType[PAWN];

    if (several(board->checkers)) {
        addMoves(moves, count, kingSq, kingAttacks(kingSq) & them);
        return;
    }

    const Bitboard target = board->checkers ? board->checkers : them;

    for (Bitboard b = pawnEnpassCaptures(pawns, board->enPassantSquare, side); b;)
        moves[(*count)++] = makeMove(poplsb(&b), board->enPassantSquare, MOVE_ENPASS);

    const int left = side == WHITE ? 7 : -7, right = side == WHITE ? 9 : -9;
    const Bitboard leftCaptures  = pawnLeftAttacks(pawns, them, side);
    const Bitboard rightCaptures = pawnRightAttacks(pawns, them, side);
    addPawnMoves(moves, count, leftCaptures & target & ~PromotionRanks, left);
    addPawnMoves(moves, count, rightCaptures & target & ~PromotionRanks, right);

    const int forward = side == WHITE ? 8 : -8;
    addPromotions(moves, count, pawnAdvance(pawns, occ, side) & PromotionRanks, forward);
    addPromotions(moves, count, leftCaptures & PromotionRanks, left);
    addPromotions(moves, count, rightCaptures & PromotionRanks, right);

    addPieceMoves(board, moves, count, us, occ, target);
    addMoves(moves, count, kingSq, kingAttacks(kingSq) & them);
}

void genAllQuietMoves(const Board* board, Move* moves, int* count)
{
    QuietList<false> list { moves, nullptr, nullptr, *count };
    genQuietMoves(board, list);
    *count = list.count;
}

void genScoredQuietMoves(
    const Board* board, const QuietHistories* histories, Move* moves, int* values, int* count)
{
    QuietList<true> list { moves, values, histories, *count };
    genQuietMoves(board, list);
    *count = list.count;
}

void genAllLegalMoves(Board* board, Move* moves, int* count)
{
    Move pseudo[MAX_MOVES];
    int size = 0;
    genAllNoisyMoves(board, pseudo, &size);
    genAllQuietMoves(board, pseudo, &size);

    UndoRecord undo;
    for (int i = 0; i < size; i++) {
        applyMove(board, pseudo[i], &undo);
        if (moveWasLegal(board)) moves[(*count)++] = pseudo[i];
        revertMove(board, pseudo[i], &undo);
    }
}

int moveIsPseudoLegal(const Board* board, Move move)
{
    if (move == MOVE_NONE || move == MOVE_NULL) return 0;

    const int side = board->sideToMove, from = moveFrom(move), to = moveTo(move);
    const int type  = moveType(move);
    const int piece = board->pieceOn[from];
    if (piece == EMPTY || pieceColour(piece) != side) return 0;
    if ((move & 0xC000) && !(move & MOVE_CASTLE)) return 0;

    const Bitboard us = board->byColour[side], them = board->byColour[!side];
    const Bitboard occ = us | them, toBB = 1ull << to;

    switch (pieceType(piece)) {
        case KNIGHT:
            return type == MOVE_NORMAL && (knightAttacks(from) & ~us & toBB);
        case BISHOP:
            return type == MOVE_NORMAL && (bishopAttacks(from, occ) & ~us & toBB);
        case ROOK:
            return type == MOVE_NORMAL && (rookAttacks(from, occ) & ~us & toBB);
        case QUEEN:
            return type == MOVE_NORMAL && (queenAttacks(from, occ) & ~us & toBB);
        case KING: {
            if (type == MOVE_NORMAL) return (kingAttacks(from) & ~us & toBB) != 0;
            if (type != MOVE_CASTLE || board->checkers) return 0;
            for (Bitboard rooks = board->castlingRooks & us; rooks;) {
                int rookSq = poplsb(&rooks);
                if (move != makeMove(from, rookSq, MOVE_CASTLE)) continue;
                return castlingIsClear(board, from, rookSq, occ);
            }
            return 0;
        }
        default:
            break;
    }

    // Pawns.
    const int forward   = side == WHITE ? 8 : -8;
    const bool lastRank = (PromotionRanks & toBB) != 0;
    const bool push     = to == from + forward && !(occ & toBB);
    const bool capture  = (pawnAttacks(side, from) & them & toBB) != 0;
    switch (type) {
        case MOVE_CASTLE:
            return 0;
        case MOVE_ENPASS:
            return to == board->enPassantSquare && (pawnAttacks(side, from) & toBB);
        case MOVE_PROMOTION:
            return lastRank && (push || capture);
        default: {
            if (lastRank) return 0;
            const bool doublePush = to == from + 2 * forward
                && rankOf(to) == (side == WHITE ? 3 : 4)
                && !(occ & (toBB | (1ull << (from + forward))));
            return push || doublePush || capture;
        }
    }
}

uint64_t perft(Board* board, int depth)
{
    if (depth <= 0) return 1;

    Move moves[MAX_MOVES];
    int size = 0;
    genAllNoisyMoves(board, moves, &size);
    genAllQuietMoves(board, moves, &size);

    uint64_t total = 0;
    UndoRecord undo;
    for (int i = size - 1; i >= 0; i--) {
        applyMove(board, moves[i], &undo);
        if (moveWasLegal(board)) total += perft(board, depth - 1);
        revertMove(board, moves[i], &undo);
    }
    return total;
}
