/*
 * Reads moves in standard algebraic notation and checks which legal move each one names, by its
 * coordinate text. The table rows are independent, each with its own board, and cover texts that
 * must resolve as well as texts that must be refused because they are blocked, malformed or fit
 * more than one move.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "../search/search_fixture.h"
#include "board/san.h"

TEST(San, EveryKindOfMove)
{
    initSearchTables();
    struct Case {
        const char* fen;
        int chess960;
        const char* san;
        const char* move; // "" when nothing is named
    };
    const char* start      = StartPosition;
    const char* castles    = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    // The rooks stand on a1 and a3 and both reach a2 along the same file, so only the rank digit
    // tells them apart.
    const char* rooks      = "4k3/8/8/8/8/R7/8/R3K3 w - - 0 1";
    // All three queens, on a1, a3 and c1, reach b2. File a leaves two of them and rank 1 leaves
    // two, so the one on a1 needs its full square.
    const char* queens     = "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1";
    const char* passant    = "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2";
    const char* promotions = "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1";
    // King on b1, rooks on a1 and h1: the Chess960 rows expect castling as the king moving to its
    // own rook's square.
    const char* frc        = "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1";
    const Case cases[]     = {
            { start, 0, "e4", "e2e4" },
            { start, 0, "Nf3", "g1f3" },
            { start, 0, "Nf3+", "g1f3" },
            { start, 0, "e4!?", "e2e4" },
            { start, 0, "Ng1f3", "g1f3" },
            { start, 0, "e5", "" }, // not reachable
            { start, 0, "Ke2", "" }, // blocked
            { start, 0, "Nf", "" },
            { start, 0, "Zf3", "" },
            { start, 0, "O-O", "" },
            { rooks, 0, "Ra2", "" }, // ambiguous
            { rooks, 0, "R1a2", "a1a2" },
            { rooks, 0, "R3a2", "a3a2" },
            { queens, 0, "Qab2", "" }, // a1 and a3
            { queens, 0, "Q1b2", "" }, // a1 and c1
            { queens, 0, "Qa1b2", "a1b2" },
            { queens, 0, "Qa1xb2", "a1b2" },
            { queens, 0, "Qcb2", "c1b2" },
            { passant, 0, "exd6", "e5d6" },
            { passant, 0, "exd6 e.p.", "e5d6" },
            { passant, 0, "ed6", "e5d6" },
            { promotions, 0, "bxa8=R+", "b7a8r" },
            { promotions, 0, "b8=Q", "b7b8q" },
            { promotions, 0, "b8N", "b7b8n" },
            { promotions, 0, "b8", "" }, // a promotion needs its piece
            { promotions, 0, "b8=K", "" },
            { castles, 0, "O-O", "e1g1" },
            { castles, 0, "O-O-O", "e1c1" },
            { castles, 0, "0-0", "e1g1" },
            { castles, 0, "O-O+", "e1g1" },
            { "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", 0, "O-O-O#", "e8c8" },
            { frc, 1, "O-O", "b1h1" },
            { frc, 1, "O-O-O", "b1a1" },
    };
    for (const Case& c : cases) {
        Board board;
        boardFromFEN(&board, c.fen, c.chess960);
        const Move move = moveFromSAN(&board, c.san, (int)std::strlen(c.san));
        // Starts empty, so a refused text compares equal to the empty move of its row.
        char text[6]    = "";
        if (move != MOVE_NONE) moveToString(move, c.chess960, text);
        EXPECT_STREQ(c.move, text) << c.fen << " " << c.san;
    }
}
