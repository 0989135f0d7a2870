#pragma once

// Start-up tables and small helpers shared by the search tests.

#include "../data_paths.h"
#include "board/attacks.h"
#include "board/board.h"
#include "board/masks.h"
#include "board/move.h"
#include "board/movegen.h"
#include "eval/psqt.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "uci/uci.h"

#include <string>

inline void initSearchTables()
{
    static bool done = false;
    if (done) return;
    initTables();
    initTT(2);
    done = true;
}

inline Board positionOf(const char* fen)
{
    initSearchTables();
    Board board;
    boardFromFEN(&board, fen, 0);
    return board;
}

inline std::string moveText(uint16_t move)
{
    char text[6];
    moveToString(move, 0, text);
    return text;
}

// The legal move with this text, or MOVE_NONE.
inline uint16_t legalMove(Board* board, const std::string& text)
{
    uint16_t moves[MAX_MOVES];
    int count = 0;
    genAllLegalMoves(board, moves, &count);
    for (int i = 0; i < count; i++)
        if (moveText(moves[i]) == text) return moves[i];
    return MOVE_NONE;
}

// Plays the moves of a space-separated list on the board (as the position command does).
inline void playMoves(Board* board, const std::string& list)
{
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(' ', start);
        if (end == std::string::npos) end = list.size();
        const uint16_t move = legalMove(board, list.substr(start, end - start));
        if (move != MOVE_NONE) {
            UndoRecord undo;
            applyMove(board, move, &undo);
        }
        start = end + 1;
    }
}

// A pool of search threads for a test, with the tables a search needs, released at the end.
struct Pool {
    SearchThread* threads;
    explicit Pool(int count)
    {
        initSearchTables();
        threads = createThreadPool(count);
    }
    ~Pool() { deleteThreadPool(threads); }
};
