#include "search/see.h"

#include "board/attacks.h"
#include "board/board.h"
#include "board/move.h"

const int SEEPieceValues[8] = { 100, 450, 450, 675, 1300, 0, 0, 0 };

namespace {

// Swap-off on the destination square once the first capture is made and neither trivial case
// applies: each side recaptures with its cheapest attacker, sliders behind a capturing piece
// join in as the lines open, and the running balance (negated per side) tells when a side does
// better by stopping. Kept out of line, so that the quick answers before it do not pay for the
// registers it needs.
[[gnu::noinline]] int swapOff(const Board* board, int from, int to, int type, int balance)
{
    const Bitboard bishops = board->byType[BISHOP] | board->byType[QUEEN];
    const Bitboard rooks   = board->byType[ROOK] | board->byType[QUEEN];

    // The destination of en passant is empty: it leaves the occupancy again, while the captured
    // pawn stays in it.
    Bitboard occupied = (occupiedSquares(board) ^ (1ull << from)) | (1ull << to);
    if (type == MOVE_ENPASS) occupied ^= 1ull << to;

    Bitboard attackers = (pawnAttacks(BLACK, to) & board->byColour[WHITE] & board->byType[PAWN])
        | (pawnAttacks(WHITE, to) & board->byColour[BLACK] & board->byType[PAWN])
        | (knightAttacks(to) & board->byType[KNIGHT]) | (kingAttacks(to) & board->byType[KING])
        | (bishopAttacks(to, occupied) & bishops) | (rookAttacks(to, occupied) & rooks);
    attackers &= occupied;

    int colour = !board->sideToMove;

    while (true) {
        const Bitboard mine = attackers & board->byColour[colour];
        if (!mine) break;

        int nextVictim = PAWN;
        for (; nextVictim <= QUEEN; nextVictim++)
            if (mine & board->byType[nextVictim]) break;
        occupied ^= 1ull << getlsb(mine & board->byType[nextVictim]);

        if (nextVictim == PAWN || nextVictim == BISHOP || nextVictim == QUEEN)
            attackers |= bishopAttacks(to, occupied) & bishops;
        if (nextVictim == ROOK || nextVictim == QUEEN)
            attackers |= rookAttacks(to, occupied) & rooks;

        attackers &= occupied;
        colour = !colour;

        balance = -balance - 1 - SEEPieceValues[nextVictim];
        if (balance >= 0) {
            // Capturing with the king is illegal while the other side still attacks the square.
            if (nextVictim == KING && (attackers & board->byColour[colour])) colour = !colour;
            break;
        }
    }

    return board->sideToMove != colour;
}

} // namespace

// The balance after the first capture decides at once when even losing the capturing piece
// keeps the threshold, or when the capture alone does not reach it.
int staticExchangeEvaluation(const Board* board, uint16_t move, int threshold)
{
    const int from = moveFrom(move);
    const int to   = moveTo(move);
    const int type = moveType(move);

    const int moving
        = type != MOVE_PROMOTION ? pieceType(board->pieceOn[from]) : movePromoType(move);

    int balance = type == MOVE_NORMAL || type == MOVE_PROMOTION
        ? SEEPieceValues[pieceType(board->pieceOn[to])]
        : type == MOVE_ENPASS ? SEEPieceValues[PAWN]
                              : 0;
    if (type == MOVE_PROMOTION)
        balance += SEEPieceValues[movePromoType(move)] - SEEPieceValues[PAWN];

    balance -= threshold;
    if (balance < 0) return 0;

    balance -= SEEPieceValues[moving];
    if (balance >= 0) return 1;

    return swapOff(board, from, to, type, balance);
}
