#include "board/board.h"

#include "board/attacks.h"
#include "eval/psqt.h"
#include "platform/output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

uint64_t ZobristKeys[PIECE_NB][SQUARE_NB];
uint64_t ZobristEnpassKeys[FILE_NB];
uint64_t ZobristCastleKeys[SQUARE_NB];
uint64_t ZobristTurnKey;

const char* const StartPosition = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

namespace {

constexpr uint64_t ZobristSeed = 1070372;
uint64_t seed                  = ZobristSeed;

// One field of a FEN text: a pointer into the caller's string and a length. The text is never
// copied, so nothing is read past its terminator.
struct Field {
    const char* text;
    int length;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits at runs of blanks; fields after the sixth are ignored. Returns the number found.
int splitFields(const char* fen, Field fields[6])
{
    int count = 0;
    for (const char* p = fen; *p && count < 6;) {
        while (*p && isBlank(*p)) p++;
        if (!*p) break;
        fields[count].text = p;
        while (*p && !isBlank(*p)) p++;
        fields[count].length = (int)(p - fields[count].text);
        count++;
    }
    return count;
}

// Decimal with an optional sign; anything else reads as 0. Clamped so that absurd counters
// cannot overflow.
int parseCounter(Field field)
{
    int i = 0, sign = 1, value = 0;
    if (i < field.length && (field.text[i] == '+' || field.text[i] == '-'))
        sign = field.text[i++] == '-' ? -1 : 1;
    for (; i < field.length && field.text[i] >= '0' && field.text[i] <= '9'; i++)
        if (value < 100000000) value = 10 * value + (field.text[i] - '0');
    return sign * value;
}

int pieceFromChar(char c)
{
    const char* white = "PNBRQK";
    const char* black = "pnbrqk";
    for (int t = PAWN; t <= KING; t++) {
        if (c == white[t]) return makePiece(t, WHITE);
        if (c == black[t]) return makePiece(t, BLACK);
    }
    return EMPTY;
}

// The castling rook selected by one letter of the castling field, or -1. A letter only ever
// selects a square that holds a rook of the letter's colour on its back rank.
int castlingRookFromChar(const Board* board, char c)
{
    int colour;
    if (c == 'K' || c == 'Q' || (c >= 'A' && c <= 'H'))
        colour = WHITE;
    else if (c == 'k' || c == 'q' || (c >= 'a' && c <= 'h'))
        colour = BLACK;
    else
        return -1;

    Bitboard rooks = board->byColour[colour] & board->byType[ROOK] & Ranks[colour == WHITE ? 0 : 7];
    if (c == 'K' || c == 'k') return rooks ? getmsb(rooks) : -1;
    if (c == 'Q' || c == 'q') return rooks ? getlsb(rooks) : -1;

    int sq = square(colour == WHITE ? 0 : 7, colour == WHITE ? c - 'A' : c - 'a');
    return testBit(rooks, sq) ? sq : -1;
}

// The en passant field as a square, or -1. A malformed field is ignored, and so is a square
// whose capture would not remove an enemy pawn (the pawn that just passed over it): capturing
// there would corrupt the board.
int enPassantFromField(const Board* board, Field field)
{
    if (field.length != 2) return -1;
    char f = field.text[0], r = field.text[1];
    if (f < 'a' || f > 'h' || r < '1' || r > '8') return -1;
    int sq = square(r - '1', f - 'a');

    int us = board->sideToMove;
    if (relativeRankOf(us, sq) != 5 || board->pieceOn[sq] != EMPTY) return -1;
    int pusher = us == WHITE ? sq - 8 : sq + 8;
    return board->pieceOn[pusher] == makePiece(PAWN, !us) ? sq : -1;
}

} // namespace

uint64_t rand64()
{
    seed ^= seed >> 12;
    seed ^= seed << 25;
    seed ^= seed >> 27;
    return seed * 0x2545F4914F6CDD1Dull;
}

// The draw order is part of the engine's identity: every key, and so every node count of the
// benchmark, depends on it. The generator restarts from its seed so that repeated calls agree.
void initZobrist()
{
    seed = ZobristSeed;
    std::memset(ZobristKeys, 0, sizeof(ZobristKeys));
    for (int type = PAWN; type <= KING; type++)
        for (int sq = 0; sq < SQUARE_NB; sq++) {
            ZobristKeys[makePiece(type, WHITE)][sq] = rand64();
            ZobristKeys[makePiece(type, BLACK)][sq] = rand64();
        }
    for (int f = 0; f < FILE_NB; f++) ZobristEnpassKeys[f] = rand64();
    for (int sq = 0; sq < SQUARE_NB; sq++) ZobristCastleKeys[sq] = rand64();
    ZobristTurnKey = rand64();
}

void boardFromFEN(Board* board, const char* fen, int chess960)
{
    Field fields[6] = {};
    int count       = splitFields(fen, fields);

    std::memset(board, 0, sizeof(Board));
    std::memset(board->pieceOn, EMPTY, sizeof(board->pieceOn));

    // Placement. The cursor may leave the board on malformed text; such characters are skipped,
    // and so is a second piece for a square that is already occupied.
    int cursor = 56;
    for (int i = 0; count > 0 && i < fields[0].length; i++) {
        char c = fields[0].text[i];
        if (c >= '0' && c <= '9')
            cursor += c - '0';
        else if (c == '/')
            cursor -= 16;
        else {
            int piece = pieceFromChar(c);
            if (piece == EMPTY) continue;
            if (cursor >= 0 && cursor < SQUARE_NB && board->pieceOn[cursor] == EMPTY) {
                int type = pieceType(piece), colour = pieceColour(piece);
                board->pieceOn[cursor] = (uint8_t)piece;
                board->byColour[colour] ^= 1ull << cursor;
                board->byType[type] ^= 1ull << cursor;
                board->key ^= ZobristKeys[piece][cursor];
                board->materialPsqt += PSQT[piece][cursor];
                if (type == PAWN || type == KING) board->pawnKingKey ^= ZobristKeys[piece][cursor];
            }
            cursor++;
        }
        // Keep the cursor bounded however long the text is.
        if (cursor > 1024) cursor = 1024;
        if (cursor < -1024) cursor = -1024;
    }

    // A missing side field means White.
    board->sideToMove = count > 1 && fields[1].text[0] != 'w' ? BLACK : WHITE;
    if (board->sideToMove == BLACK) board->key ^= ZobristTurnKey;

    // A rook selected twice keeps a single right.
    for (int i = 0; count > 2 && i < fields[2].length; i++) {
        int sq = castlingRookFromChar(board, fields[2].text[i]);
        if (sq >= 0) setBit(&board->castlingRooks, sq);
    }

    for (int sq = 0; sq < SQUARE_NB; sq++) {
        Bitboard mask = ~0ull;
        if (testBit(board->castlingRooks, sq)) clearBit(&mask, sq);
        if (board->pieceOn[sq] == WHITE_KING) mask &= ~board->byColour[WHITE];
        if (board->pieceOn[sq] == BLACK_KING) mask &= ~board->byColour[BLACK];
        board->castlingClearMasks[sq] = mask;
    }

    for (Bitboard b = board->castlingRooks; b;) board->key ^= ZobristCastleKeys[poplsb(&b)];

    board->enPassantSquare = count > 3 ? enPassantFromField(board, fields[3]) : -1;
    if (board->enPassantSquare != -1)
        board->key ^= ZobristEnpassKeys[fileOf(board->enPassantSquare)];

    board->halfMoveClock    = count > 4 ? parseCounter(fields[4]) : 0;
    board->fullMoveNumber   = count > 5 ? parseCounter(fields[5]) : 1;
    board->keyHistoryLength = 0;

    // Without a king of the side to move there is nothing to be in check.
    if (board->byColour[board->sideToMove] & board->byType[KING])
        board->checkers = attackersToKingSquare(board);

    board->isChess960 = chess960 || (board->castlingRooks & 0x7EFFFFFFFFFFFF7Eull) != 0;
}

const char* fenValidationError(const char* fen)
{
    Field fields[6] = {};
    int count       = splitFields(fen, fields);
    if (count == 0) return "empty position";

    int kings[2] = { 0, 0 }, pieces[2] = { 0, 0 };
    int rank = 7, file = 0;
    for (int i = 0; i < fields[0].length; i++) {
        char c = fields[0].text[i];
        if (c == '/') {
            if (file != 8) return "a rank does not have 8 squares";
            if (--rank < 0) return "more than 8 ranks";
            file = 0;
        } else if (c >= '0' && c <= '9') {
            file += c - '0';
            if (file > 8) return "more than 8 squares in a rank";
        } else {
            int piece = pieceFromChar(c);
            if (piece == EMPTY) continue;
            if (file >= 8) return "more than 8 squares in a rank";
            int colour = pieceColour(piece);
            if (pieceType(piece) == PAWN && (rank == 0 || rank == 7))
                return "pawn on the first or eighth rank";
            if (pieceType(piece) == KING) kings[colour]++;
            if (++pieces[colour] > 16) return "more than 16 pieces for one side";
            file++;
        }
    }
    if (rank > 0) return "fewer than 8 ranks";
    if (file != 8) return "a rank does not have 8 squares";
    if (kings[WHITE] != 1 || kings[BLACK] != 1) return "each side needs exactly one king";

    Board board;
    boardFromFEN(&board, fen, 0);
    int them = !board.sideToMove;
    if (squareIsAttacked(&board, them, kingSquare(&board, them)))
        return "the side not to move is in check";
    return nullptr;
}

void squareToString(int sq, char* str)
{
    if (sq < 0 || sq >= SQUARE_NB) {
        str[0] = '-', str[1] = '\0';
        return;
    }
    str[0] = (char)('a' + fileOf(sq));
    str[1] = (char)('1' + rankOf(sq));
    str[2] = '\0';
}

namespace {

// The piece placement of a FEN, eighth rank first, or with flipped the board turned top to
// bottom and the colours swapped (the first rank written first, in the other colour). Returns
// the end of what it wrote, the space after the placement included.
char* writePlacement(const Board* board, char* out, bool flipped)
{
    for (int i = 0; i < RANK_NB; i++) {
        const int r = flipped ? i : RANK_NB - 1 - i;
        int empty   = 0;
        for (int f = 0; f < FILE_NB; f++) {
            const int piece = board->pieceOn[square(r, f)];
            if (piece == EMPTY) {
                empty++;
                continue;
            }
            if (empty) *out++ = (char)('0' + empty);
            empty  = 0;
            *out++ = ((pieceColour(piece) == WHITE) != flipped ? "PNBRQK"
                                                               : "pnbrqk")[pieceType(piece)];
        }
        if (empty) *out++ = (char)('0' + empty);
        *out++ = i < RANK_NB - 1 ? '/' : ' ';
    }
    return out;
}

} // namespace

void boardToFEN(const Board* board, char* fen)
{
    char* out = writePlacement(board, fen, false);

    *out++ = board->sideToMove == WHITE ? 'w' : 'b';
    *out++ = ' ';

    if (!board->castlingRooks) *out++ = '-';
    for (int colour = WHITE; colour <= BLACK; colour++) {
        Bitboard rooks = board->castlingRooks & board->byColour[colour];
        while (rooks) {
            int f = fileOf(popmsb(&rooks));
            if (board->isChess960)
                *out++ = (char)((colour == WHITE ? 'A' : 'a') + f);
            else if (f == 7)
                *out++ = colour == WHITE ? 'K' : 'k';
            else if (f == 0)
                *out++ = colour == WHITE ? 'Q' : 'q';
        }
    }

    char ep[3];
    squareToString(board->enPassantSquare, ep);
    std::sprintf(out, " %s %d %d", ep, board->halfMoveClock, board->fullMoveNumber);
}

// The flipped position is written as a FEN and read back, so that its keys, score and
// checkers are made as for any other position. Castling rights are written by the rooks'
// files, which name the right in standard chess as in Chess960.
void flipBoard(Board* board)
{
    char fen[128];
    char* out = writePlacement(board, fen, true);
    *out++    = board->sideToMove == WHITE ? 'b' : 'w';
    *out++    = ' ';
    if (!board->castlingRooks) *out++ = '-';
    for (Bitboard rooks = board->castlingRooks; rooks;) {
        const int sq = poplsb(&rooks);
        *out++       = (char)((pieceColour(board->pieceOn[sq]) == WHITE ? 'a' : 'A') + fileOf(sq));
    }
    char ep[3];
    squareToString(board->enPassantSquare < 0 ? -1 : board->enPassantSquare ^ 56, ep);
    std::snprintf(out, (size_t)(fen + sizeof fen - out), " %s %d %d", ep, board->halfMoveClock,
        board->fullMoveNumber);
    boardFromFEN(board, fen, board->isChess960);
}

void printBoard(const Board* board)
{
    // The drawing is put together first and written in one call, so that a line printed by a
    // running search (its bestmove) cannot land inside it.
    static const char* const Separator = "\n     |----|----|----|----|----|----|----|----|";
    char text[2048];
    size_t used = 0;
    auto append = [&](const char* format, auto... args) {
        const int n = std::snprintf(text + used, sizeof text - used, format, args...);
        if (n > 0) used = std::min(sizeof text - 1, used + (size_t)n);
    };
    for (int r = 7; r >= 0; r--) {
        append("%s\n", Separator);
        append("   %d ", r + 1);
        for (int f = 0; f < FILE_NB; f++) {
            int piece = board->pieceOn[square(r, f)];
            if (piece == EMPTY)
                append("%s", "|    ");
            else if (pieceColour(piece) == WHITE)
                append("| *%c ", "PNBRQK"[pieceType(piece)]);
            else
                append("|  %c ", "pnbrqk"[pieceType(piece)]);
        }
        append("%s", "|");
    }
    append("%s", Separator);
    append("%s", "\n        A    B    C    D    E    F    G    H\n");

    char fen[128];
    boardToFEN(board, fen);
    append("\n%s\n\n", fen);
    writeOutput(text, used);
}
