/*
 * Turns FEN strings into boards, contexts and scores, so that a test can state a position as text
 * and compare numbers. Boards come from boardOf, which sets up the shared tables on first use; a
 * test that builds a Board another way has to call initEvalTables itself. The scoring helper
 * starts from an empty pawn-king cache, while tests of caching hold one from newCache across
 * calls.
 */
#pragma once

// Start-up tables and small helpers for the evaluation tests.

#include "../data_paths.h"
#include "board/attacks.h"
#include "board/board.h"
#include "board/masks.h"
#include "eval/classical.h"
#include "eval/psqt.h"
#include "uci/uci.h"

#include <memory>
#include <string>

inline void initEvalTables()
{
    static bool done = false;
    if (done) return;
    initTables();
    done = true;
}

inline Board boardOf(const std::string& fen)
{
    initEvalTables();
    Board board;
    boardFromFEN(&board, fen.c_str(), 0);
    return board;
}

inline std::unique_ptr<PawnKingCache> newCache()
{
    auto cache = std::make_unique<PawnKingCache>();
    clearPawnKingCache(cache.get());
    return cache;
}

inline int evaluateFresh(const Board& board, int contempt = 0)
{
    // The temporary cache lives until the end of this statement, so no earlier position can
    // influence the score.
    return evaluateBoard(&board, newCache().get(), contempt);
}

// The context after the pawn structure and all pieces have been processed: what the king,
// passed-pawn, threat and space stages read.
inline EvalContext contextOf(const Board& board)
{
    EvalContext ei;
    initEvalInfo(&ei, &board);
    evaluatePawns(&ei, &board, WHITE);
    evaluatePawns(&ei, &board, BLACK);
    evaluatePieces(&ei, &board);
    return ei;
}

// The same position with ranks mirrored, colours and the side to move swapped.
inline std::string flippedFEN(const std::string& fen)
{
    std::string fields[6];
    size_t pos = 0;
    for (int i = 0; i < 6; i++) {
        size_t next = fen.find(' ', pos);
        fields[i]   = fen.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        // A FEN with fewer than six fields leaves the remaining ones empty.
        if (next == std::string::npos) break;
        pos = next + 1;
    }

    auto swapCase = [](std::string s) {
        for (char& ch : s)
            if (ch >= 'a' && ch <= 'z')
                ch = (char)(ch - 'a' + 'A');
            else if (ch >= 'A' && ch <= 'Z')
                ch = (char)(ch - 'A' + 'a');
        return s;
    };

    std::string ranks[8], placement;
    int r = 0;
    for (char ch : fields[0])
        if (ch == '/')
            r++;
        else if (r < 8)
            ranks[r] += ch;
    // Case is swapped later, over the whole placement: a first rank "4K3" moves to the front and
    // ends up as "4k3".
    for (int i = 7; i >= 0; i--) placement += ranks[i] + (i ? "/" : "");

    std::string ep = fields[3];
    // Mirrors the rank digit, so e3 becomes e6; "-" has length one and stays.
    if (ep.size() == 2) ep[1] = (char)('1' + '8' - ep[1]);

    return swapCase(placement) + " " + (fields[1] == "w" ? "b" : "w") + " "
        + (fields[2] == "-" ? "-" : swapCase(fields[2])) + " " + ep + " " + fields[4] + " "
        + fields[5];
}
