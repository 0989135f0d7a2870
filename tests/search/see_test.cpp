#include "search/see.h"
#include "search_fixture.h"

#include <gtest/gtest.h>

namespace {

struct SeeCase {
    const char* fen;
    const char* move;
    int threshold;
    int expected;
};

TEST(StaticExchange, Cases)
{
    const SeeCase cases[] = {
        // Pawn takes a knight that a pawn defends.
        { "k7/8/4p3/3n4/4P3/8/8/K7 w - - 0 1", "e4d5", 0, 1 },
        // Knight takes a pawn that a pawn defends: loses unless the threshold allows it.
        { "k7/8/3p4/4p3/8/5N2/8/K7 w - - 0 1", "f3e5", 0, 0 },
        { "k7/8/3p4/4p3/8/5N2/8/K7 w - - 0 1", "f3e5", -400, 1 },
        // A knight stepping onto a square a pawn attacks is lost.
        { "k7/8/8/8/4p3/8/8/K5N1 w - - 0 1", "g1f3", -50, 0 },
        // A pawn step onto a square attacked by a pawn and defended by a pawn: pawn for pawn.
        { "k7/8/8/8/3p4/8/4PP2/K7 w - - 0 1", "e2e3", -50, 1 },
        // Castling wins and loses nothing.
        { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 0, 1 },
        { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 1, 0 },
        // The king may recapture only when the square is no longer attacked.
        { "8/8/4k3/3p4/8/1B6/8/K2R4 w - - 0 1", "d1d5", 100, 1 },
        { "8/8/4k3/3p4/8/8/8/K2R4 w - - 0 1", "d1d5", 100, 0 },
        // A rook behind the capturing rook joins in when the file opens.
        { "k2r4/3r4/8/3p4/8/8/3R4/K2R4 w - - 0 1", "d2d5", 0, 0 },
        { "k2r4/8/8/3p4/8/8/3R4/K2R4 w - - 0 1", "d2d5", 100, 1 },
        // En passant wins a pawn; a queen promotion on an empty square gains the promotion.
        { "k7/8/8/3Pp3/8/8/8/K7 w - e6 0 1", "d5e6", 100, 1 },
        { "k7/3P4/8/8/8/8/8/K7 w - - 0 1", "d7d8q", 1200, 1 },
        { "k2r4/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8q", 1, 0 },
    };
    for (const SeeCase& c : cases) {
        Board board         = positionOf(c.fen);
        const uint16_t move = legalMove(&board, c.move);
        ASSERT_NE(move, MOVE_NONE) << c.fen << " " << c.move;
        EXPECT_EQ(staticExchangeEvaluation(&board, move, c.threshold), c.expected)
            << c.fen << " " << c.move << " threshold " << c.threshold;
    }
}

} // namespace
