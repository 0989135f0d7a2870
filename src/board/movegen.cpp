/*
 * Lists pseudo-legal moves in two disjoint halves, noisy (captures, en passant and promotions) and
 * quiet (the rest, castling included), and tests single moves against the same rules. The public
 * generators wrap the caller's arrays in a MoveList whose valuation is fixed at compile time, so
 * one generator body serves plain and valued lists. When in check, the targets are narrowed to
 * squares that may answer it, but a listed move can still expose the king. genAllLegalMoves and
 * perft therefore make each move, ask moveWasLegal and revert it.
 */
#include "board/movegen.h"

#include "board/attacks.h"
#include "board/board.h"
#include "board/masks.h"

namespace {

// One mask serves both sides, since a pawn can only ever arrive on the end rank ahead of it.
constexpr Bitboard PromotionRanks = Ranks[0] | Ranks[7];

// How generated moves are valued for the move picker, in the same pass: not at all (perft, the
// legal list), by capture (the captured piece's value less the capturing piece's type, and a queen
// promotion the queen's value on top), the same with a capture history added, or by the sum of
// the move's three histories.
enum class Valuation { None, Capture, CaptureHistory, History };

// The moves being listed, with their values where the valuation asks for them. The count is kept
// here rather than behind a pointer, so that the value stores cannot alias it.
template <Valuation V> struct MoveList {
    Move* moves;
    // Runs parallel to moves, and stays null when there is no valuation, as nothing then writes to
    // it.
    int* values;
    const int* victimValues; // Capture
    const QuietHistories* histories; // History
    const CaptureHistories* captures; // CaptureHistory
    // Starts at the caller's count, so new moves are appended after those already listed.
    int count;
};

// Appends a move of a piece of this type and, with a valuation, its value, from what is at hand
// here: the origin, the destination and the moving piece's type.
template <Valuation V>
inline void addMove(MoveList<V>& list, const Board* board, int from, int to, int flags, int type)
{
    if constexpr (V == Valuation::Capture || V == Valuation::CaptureHistory) {
        // The destination of an en passant capture is empty, so its victim is named outright. A
        // promotion by a push finds EMPTY here, and the victim table is then read at
        // pieceType(EMPTY).
        const int victim = flags == MOVE_ENPASS ? PAWN : pieceType(board->pieceOn[to]);
        // Among captures of the same victim the lesser piece scores higher: a knight (type 1)
        // comes out 3 above a queen (type 4).
        int value        = list.victimValues[victim] - type;
        if (flags == (MOVE_PROMOTION | PROMOTE_TO_QUEEN)) value += list.victimValues[QUEEN];
        if constexpr (V == Valuation::CaptureHistory) {
            const CaptureHistories* c = list.captures;
            // Only the history entry is divided, the offset being added whole; the divisor must
            // not be 0.
            value += c->offset + c->table[type][to][victim] / c->divisor;
        }
        list.values[list.count] = value;
    } else if constexpr (V == Valuation::History) {
        const QuietHistories* h = list.histories;
        // The first history is looked up by origin and destination, the other two by piece type
        // and destination. For castling the destination is the rook's square, as the move is
        // written king takes rook.
        list.values[list.count]
            = h->butterfly[from][to] + h->counter[type][to] + h->followUp[type][to];
    }
    // The count grows only after the value is stored, which keeps both arrays on the same index.
    // Nothing checks the capacity, so the caller must provide enough room.
    list.moves[list.count++] = makeMove(from, to, flags);
}

template <Valuation V>
inline void addTargets(MoveList<V>& list, const Board* board, int from, Bitboard targets, int type)
{
    while (targets) addMove(list, board, from, poplsb(&targets), MOVE_NORMAL, type);
}

// Pawn moves of a whole set of destinations, reached from to - delta.
template <Valuation V>
inline void addPawnMoves(MoveList<V>& list, const Board* board, Bitboard targets, int delta)
{
    while (targets) {
        const int to = poplsb(&targets);
        // Undoing the step finds the origin: with delta 7, a capture landing on 35 came from 28.
        addMove(list, board, to - delta, to, MOVE_NORMAL, PAWN);
    }
}

template <Valuation V>
inline void addPromotions(MoveList<V>& list, const Board* board, Bitboard targets, int delta)
{
    // Each destination yields four moves, one for each promotion piece.
    while (targets) {
        const int to = poplsb(&targets), from = to - delta;
        addMove(list, board, from, to, MOVE_PROMOTION | PROMOTE_TO_QUEEN, PAWN);
        addMove(list, board, from, to, MOVE_PROMOTION | PROMOTE_TO_ROOK, PAWN);
        addMove(list, board, from, to, MOVE_PROMOTION | PROMOTE_TO_BISHOP, PAWN);
        addMove(list, board, from, to, MOVE_PROMOTION | PROMOTE_TO_KNIGHT, PAWN);
    }
}

// Knights, then bishops and queens on the diagonals, then rooks and queens on the lines.
template <Valuation V>
inline void addPieceMoves(
    MoveList<V>& list, const Board* board, Bitboard us, Bitboard occupied, Bitboard targets)
{
    const Bitboard queens = board->byType[QUEEN];
    for (Bitboard b = us & board->byType[KNIGHT]; b;) {
        const int sq = poplsb(&b);
        addTargets(list, board, sq, knightAttacks(sq) & targets, KNIGHT);
    }
    // Queens pass through this loop for diagonals and the next for lines, so no queen move is
    // listed twice. The type is read from the board because each loop mixes two kinds of piece.
    for (Bitboard b = us & (board->byType[BISHOP] | queens); b;) {
        const int sq = poplsb(&b);
        addTargets(
            list, board, sq, bishopAttacks(sq, occupied) & targets, pieceType(board->pieceOn[sq]));
    }
    for (Bitboard b = us & (board->byType[ROOK] | queens); b;) {
        const int sq = poplsb(&b);
        addTargets(
            list, board, sq, rookAttacks(sq, occupied) & targets, pieceType(board->pieceOn[sq]));
    }
}

// The squares that the castling king and rook cross or reach must be empty (the two castling
// pieces themselves aside), and no square the king passes over may be attacked.
inline bool castlingIsClear(const Board* board, int kingSq, int rookSq, Bitboard occupied)
{
    const int kingTo = castleKingTo(kingSq, rookSq), rookTo = castleRookTo(kingSq, rookSq);
    // With the king on 4 and the rook on 0, they go to 2 and 3: the king crosses 3 and the rook
    // crosses 1 and 2, so 1, 2 and 3 must be empty.
    Bitboard path = BitsBetweenMasks[kingSq][kingTo] | BitsBetweenMasks[rookSq][rookTo]
        | (1ull << kingTo) | (1ull << rookTo);
    path &= ~((1ull << kingSq) | (1ull << rookSq));
    if (path & occupied) return false;

    // Only squares strictly between are tested, so 1 in that example may be attacked. Callers rule
    // out castling while in check, and the king's final square is left to the legality test after
    // the move.
    for (Bitboard crossed = BitsBetweenMasks[kingSq][kingTo]; crossed;)
        if (squareIsAttacked(board, board->sideToMove, poplsb(&crossed))) return false;
    return true;
}

template <Valuation V> void genNoisyMoves(const Board* board, MoveList<V>& list)
{
    const int side       = board->sideToMove;
    const Bitboard us    = board->byColour[side];
    const Bitboard them  = board->byColour[!side];
    const Bitboard occ   = us | them;
    const int kingSq     = getlsb(us & board->byType[KING]);
    const Bitboard pawns = us & board->byType[PAWN];

    // Two checkers cannot both be taken or blocked by another piece, so only the king may move.
    if (several(board->checkers)) {
        addTargets(list, board, kingSq, kingAttacks(kingSq) & them, KING);
        return;
    }

    // Against a single checker, the other pieces can only help here by taking it; blocking moves
    // come from genQuietMoves.
    const Bitboard target = board->checkers ? board->checkers : them;

    // The target mask is not applied, because the captured pawn does not stand on the destination:
    // masking would lose the capture of a checking pawn.
    for (Bitboard b = pawnEnpassCaptures(pawns, board->enPassantSquare, side); b;)
        addMove(list, board, poplsb(&b), board->enPassantSquare, MOVE_ENPASS, PAWN);

    const int left = side == WHITE ? 7 : -7, right = side == WHITE ? 9 : -9;
    const Bitboard leftCaptures  = pawnLeftAttacks(pawns, them, side);
    const Bitboard rightCaptures = pawnRightAttacks(pawns, them, side);
    addPawnMoves(list, board, leftCaptures & target & ~PromotionRanks, left);
    addPawnMoves(list, board, rightCaptures & target & ~PromotionRanks, right);

    const int forward = side == WHITE ? 8 : -8;
    // Promotions by a push count as noisy, and genQuietMoves leaves them out. These lists ignore
    // the target mask, so in check some entries may fail the later legality test.
    addPromotions(list, board, pawnAdvance(pawns, occ, side) & PromotionRanks, forward);
    addPromotions(list, board, leftCaptures & PromotionRanks, left);
    addPromotions(list, board, rightCaptures & PromotionRanks, right);

    addPieceMoves(list, board, us, occ, target);
    // The king may take any enemy piece, not just the checker, so its targets are not narrowed.
    addTargets(list, board, kingSq, kingAttacks(kingSq) & them, KING);
}

template <Valuation V> void genQuietMoves(const Board* board, MoveList<V>& list)
{
    const int side          = board->sideToMove;
    const Bitboard us       = board->byColour[side];
    const Bitboard occ      = us | board->byColour[!side];
    const Bitboard empty    = ~occ;
    const int kingSq        = getlsb(us & board->byType[KING]);
    const Bitboard pawns    = us & board->byType[PAWN];
    const Bitboard checkers = board->checkers;

    // A check by a pawn or knight cannot be blocked, which leaves only king steps among the quiet
    // moves.
    if (several(checkers) || (checkers & (board->byType[PAWN] | board->byType[KNIGHT]))) {
        addTargets(list, board, kingSq, kingAttacks(kingSq) & empty, KING);
        return;
    }

    // A slider's check is answered by stepping between: king on 4 and rook on 60 give 12, 20, 28,
    // 36, 44 and 52. A slider next to the king leaves nothing to fill.
    const Bitboard target = checkers ? BitsBetweenMasks[kingSq][getlsb(checkers)] & empty : empty;

    const int forward      = side == WHITE ? 8 : -8;
    // Single steps stay unmasked until they are added, since a double step may block a check even
    // when the square it passes does not.
    const Bitboard single  = pawnAdvance(pawns, occ, side) & ~PromotionRanks;
    // A pawn whose single step lands on this rank began on its starting rank: 12 steps to 20, then
    // 28.
    const Bitboard doubles = pawnAdvance(single & Ranks[side == WHITE ? 2 : 5], occ, side);
    addPawnMoves(list, board, single & target, forward);
    addPawnMoves(list, board, doubles & target, 2 * forward);

    addPieceMoves(list, board, us, occ, target);
    addTargets(list, board, kingSq, kingAttacks(kingSq) & empty, KING);

    if (checkers) return;
    // The castling set holds the rooks of both sides, hence the mask with our own pieces.
    for (Bitboard rooks = board->castlingRooks & us; rooks;) {
        const int rookSq = poplsb(&rooks);
        if (castlingIsClear(board, kingSq, rookSq, occ))
            addMove(list, board, kingSq, rookSq, MOVE_CASTLE, KING);
    }
}

} // namespace

void genAllNoisyMoves(const Board* board, Move* moves, int* count)
{
    // Passing *count in and writing it back lets a noisy and a quiet call fill one array in turn.
    // Fields that this valuation never reads are null.
    MoveList<Valuation::None> list { moves, nullptr, nullptr, nullptr, nullptr, *count };
    genNoisyMoves(board, list);
    *count = list.count;
}

void genAllQuietMoves(const Board* board, Move* moves, int* count)
{
    MoveList<Valuation::None> list { moves, nullptr, nullptr, nullptr, nullptr, *count };
    genQuietMoves(board, list);
    *count = list.count;
}

void genValuedNoisyMoves(
    const Board* board, const int* victimValues, Move* moves, int* values, int* count)
{
    MoveList<Valuation::Capture> list { moves, values, victimValues, nullptr, nullptr, *count };
    genNoisyMoves(board, list);
    *count = list.count;
}

void genCaptureHistoryNoisyMoves(const Board* board, const int* victimValues,
    const CaptureHistories* histories, Move* moves, int* values, int* count)
{
    MoveList<Valuation::CaptureHistory> list { moves, values, victimValues, nullptr, histories,
        *count };
    genNoisyMoves(board, list);
    *count = list.count;
}

void genValuedQuietMoves(
    const Board* board, const QuietHistories* histories, Move* moves, int* values, int* count)
{
    MoveList<Valuation::History> list { moves, values, nullptr, histories, nullptr, *count };
    genQuietMoves(board, list);
    *count = list.count;
}

// Appends at *count without resetting it, so the caller must set it beforehand. The board is
// changed and reverted along the way and must not be shared meanwhile.
void genAllLegalMoves(Board* board, Move* moves, int* count)
{
    Move pseudo[MAX_MOVES];
    int size = 0;
    genAllNoisyMoves(board, pseudo, &size);
    genAllQuietMoves(board, pseudo, &size);

    UndoRecord undo;
    for (int i = 0; i < size; i++) {
        applyMove(board, pseudo[i], &undo);
        // moveWasLegal judges the side that has just moved, so it must run between applyMove and
        // revertMove.
        if (moveWasLegal(board)) moves[(*count)++] = pseudo[i];
        revertMove(board, pseudo[i], &undo);
    }
}

int moveIsPseudoLegal(const Board* board, Move move)
{
    // These two values would decode as ordinary moves, MOVE_NULL as 11 to 0, so they are refused
    // first.
    if (move == MOVE_NONE || move == MOVE_NULL) return 0;

    const int side = board->sideToMove, from = moveFrom(move), to = moveTo(move);
    const int type  = moveType(move);
    const int piece = board->pieceOn[from];
    if (piece == EMPTY || pieceColour(piece) != side) return 0;
    // Promotion bits on a normal or en passant move are refused. MOVE_PROMOTION contains the
    // MOVE_CASTLE bit, so promotions pass, as do castling moves, which are compared whole below.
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
                // Comparing all 16 bits also rejects a castling move that carries stray promotion
                // bits.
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
            // With no en passant square the field is -1, which a destination of 0 to 63 cannot
            // equal.
            return to == board->enPassantSquare && (pawnAttacks(side, from) & toBB);
        case MOVE_PROMOTION:
            return lastRank && (push || capture);
        default: {
            // A pawn reaching the last rank must be written as a promotion, just as the generators
            // list it.
            if (lastRank) return 0;
            // Fixing the destination rank fixes the origin too: for WHITE, 12 to 28 passes but 20
            // to 36 does not. Both the crossed and the final square must be empty.
            const bool doublePush = to == from + 2 * forward
                && rankOf(to) == (side == WHITE ? 3 : 4)
                && !(occ & (toBB | (1ull << (from + forward))));
            return push || doublePush || capture;
        }
    }
}

// Counts the leaf positions of the legal move tree by recursion; from the usual starting position
// depth 1 gives 20 and depth 2 gives 400.
uint64_t perft(Board* board, int depth)
{
    // The position itself counts as one leaf, which ends the recursion. A position without legal
    // moves at a greater depth adds 0.
    if (depth <= 0) return 1;

    // Each level keeps its own move array and undo record, so deeper calls cannot overwrite what
    // this level needs to revert.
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
