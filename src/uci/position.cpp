#include "uci/position.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/move.h"
#include "board/movegen.h"
#include "platform/output.h"
#include "uci/text.h"

namespace {

// The repetition history kept across game moves: repetitions further back than the fifty-move
// window cannot matter, and the search needs room of its own on top.
constexpr int KeptHistory = 256;

// Whether the text is one well-formed move in coordinates: four characters of squares and an
// optional fifth one for the promotion piece, followed by a blank or the end of the line.
int moveTextLength(const char* text)
{
    for (int i = 0; i < 4; i++) {
        const char c = text[i];
        if (i % 2 == 0 ? (c < 'a' || c > 'h') : (c < '1' || c > '8')) return 0;
    }
    if (text[4] == '\0' || text[4] == ' ') return 4;
    if (text[5] == '\0' || text[5] == ' ') return 5;
    return 0;
}

} // namespace

void uciPosition(UciState* state, const char* line)
{
    Board* board    = &state->board;
    const char* fen = std::strstr(line, "fen");

    if (fen) {
        // The FEN runs from after "fen " up to the move list, if any.
        char text[512] = "";
        if (fen[3] == ' ') {
            const char* begin = fen + 4;
            const char* end   = std::strstr(begin, "moves");
            size_t length     = end ? (size_t)(end - begin) : std::strlen(begin);
            if (length >= sizeof text) length = sizeof text - 1;
            std::memcpy(text, begin, length);
            text[length] = '\0';
        }
        const char* error = fenValidationError(text);
        if (error) {
            printOutput("info string invalid FEN %s\n", error);
            return; // the current position stays, and so do its moves
        }
        boardFromFEN(board, text, state->chess960);
    } else if (strContains(line, "startpos"))
        boardFromFEN(board, StartPosition, state->chess960);

    const char* moves = std::strstr(line, "moves");
    if (!moves) {
        if (!fen && !strContains(line, "startpos"))
            printOutput("info string position needs startpos, fen <FEN> or moves: '%s'\n", line);
        return;
    }
    const char* cursor = moves + 5;
    while (*cursor == ' ') cursor++;

    Move legal[MAX_MOVES];
    UndoRecord undo;
    for (int number = 1; *cursor != '\0'; number++) {
        const int length = moveTextLength(cursor);
        if (length == 0) { // not a move: the list ends here
            printOutput("info string move %d of the list, '%.*s', is no move: the moves end "
                        "before it\n",
                number, (int)std::strcspn(cursor, " "), cursor);
            break;
        }

        int count = 0;
        genAllLegalMoves(board, legal, &count);
        const int found = findMoveByText(legal, count, board->isChess960, cursor, length);
        if (found >= 0)
            applyMove(board, legal[found], &undo);
        else
            printOutput("info string move %d of the list, %.*s, is not legal in its position: "
                        "skipped\n",
                number, length, cursor);
        if (board->halfMoveClock == 0) board->keyHistoryLength = 0;

        cursor += length;
        while (*cursor == ' ') cursor++;
    }

    if (board->keyHistoryLength > KeptHistory) {
        const int drop = board->keyHistoryLength - KeptHistory;
        std::memmove(board->keyHistory, board->keyHistory + drop, KeptHistory * sizeof(uint64_t));
        board->keyHistoryLength = KeptHistory;
    }
}
