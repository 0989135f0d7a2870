/*
 * Turns one move text into a move by matching it against the legal moves of the position, so it
 * needs no rules of movement of its own. Suffixes are stripped first and castling is settled
 * separately. Other text is read from the back, promotion and target square first, and what
 * remains in front narrows the origin square. One pass over the legal list then looks for the
 * single move that fits, and every failure gives MOVE_NONE.
 */
#include "board/san.h"

#include <cstring>

#include "board/board.h"
#include "board/movegen.h"

namespace {

// Only capitals count, so the b of "bxa1N" stays a file and the move a pawn's.
int pieceTypeOfLetter(char c)
{
    switch (c) {
        case 'N':
            return KNIGHT;
        case 'B':
            return BISHOP;
        case 'R':
            return ROOK;
        case 'Q':
            return QUEEN;
        case 'K':
            return KING;
        default:
            return -1;
    }
}

} // namespace

Move moveFromSAN(Board* board, const char* text, int length)
{
    // Without the suffix marks, and without an en passant note.
    while (length > 0 && std::strchr("+#!?", text[length - 1])) length--;
    if (length > 4 && std::strncmp(text + length - 4, "e.p.", 4) == 0) {
        length -= 4;
        while (length > 0 && text[length - 1] == ' ') length--;
    }
    // At most seven characters, so that the text and its terminator fit the eight bytes of san.
    if (length < 2 || length > 7) return MOVE_NONE;

    Move moves[MAX_MOVES];
    int count = 0;
    genAllLegalMoves(board, moves, &count);

    char san[8];
    std::memcpy(san, text, (size_t)length);
    san[length] = '\0';
    for (int i = 0; i < length; i++)
        if (san[i] == '0') san[i] = 'O';
    const bool kingSide = std::strcmp(san, "O-O") == 0, queenSide = std::strcmp(san, "O-O-O") == 0;
    if (kingSide || queenSide) {
        for (int i = 0; i < count; i++)
            if (moveType(moves[i]) == MOVE_CASTLE
                && (moveTo(moves[i]) > moveFrom(moves[i])) == kingSide)
                return moves[i];
        return MOVE_NONE;
    }

    // [piece] [from file] [from rank] [x] to-square [[=] promotion]
    int at    = 0;
    int piece = pieceTypeOfLetter(san[0]);
    if (piece >= 0)
        at++;
    else
        piece = PAWN;

    int promotion = -1;
    int end       = length;
    // "bxa1=N" loses two characters here and leaves "bxa1": a1 is the target, the x is dropped,
    // and b becomes fromFile 1.
    if (end - at >= 3 && pieceTypeOfLetter(san[end - 1]) >= 0 && san[end - 1] != 'K') {
        promotion = pieceTypeOfLetter(san[end - 1]);
        end -= san[end - 2] == '=' ? 2 : 1;
    }
    if (end - at < 2) return MOVE_NONE;
    const char toFile = san[end - 2], toRank = san[end - 1];
    if (toFile < 'a' || toFile > 'h' || toRank < '1' || toRank > '8') return MOVE_NONE;
    const int to = square(toRank - '1', toFile - 'a');
    end -= 2;
    if (end > at && san[end - 1] == 'x') end--;

    int fromFile = -1, fromRank = -1;
    for (int i = at; i < end; i++) {
        if (san[i] >= 'a' && san[i] <= 'h' && fromFile < 0 && fromRank < 0)
            fromFile = san[i] - 'a';
        else if (san[i] >= '1' && san[i] <= '8' && fromRank < 0)
            fromRank = san[i] - '1';
        else
            return MOVE_NONE;
    }
    // A pawn reaching the last rank must name its new piece and no other move may, so "e8" and
    // "Ne8=Q" both fail.
    if ((promotion >= 0) != (piece == PAWN && (toRank == '1' || toRank == '8'))) return MOVE_NONE;

    Move found = MOVE_NONE;
    for (int i = 0; i < count; i++) {
        const Move move = moves[i];
        const int from  = moveFrom(move);
        if (moveType(move) == MOVE_CASTLE || moveTo(move) != to
            || pieceType(board->pieceOn[from]) != piece)
            continue;
        if ((fromFile >= 0 && fileOf(from) != fromFile)
            || (fromRank >= 0 && rankOf(from) != fromRank))
            continue;
        if (promotion >= 0
            && (moveType(move) != MOVE_PROMOTION || movePromoType(move) != promotion))
            continue;
        if (found != MOVE_NONE) return MOVE_NONE; // ambiguous
        found = move;
    }
    return found;
}
