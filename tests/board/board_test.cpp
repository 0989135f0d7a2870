#include "board_tables.h"
#include "eval/classical.h"
#include "uci/bench.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Zobrist, DrawOrderFromTheFixedSeed)
{
    initBoardTables();
    uint64_t s = 1070372;
    auto draw  = [&] {
        s ^= s >> 12, s ^= s << 25, s ^= s >> 27;
        return s * 0x2545F4914F6CDD1Dull;
    };
    uint64_t first = draw(), second = draw(), last = 0;
    for (int i = 2; i < 841; i++) last = draw();
    EXPECT_EQ(ZobristKeys[WHITE_PAWN][0], first);
    EXPECT_EQ(ZobristKeys[BLACK_PAWN][0], second);
    EXPECT_EQ(ZobristTurnKey, last);
    for (int sq = 0; sq < SQUARE_NB; sq++) EXPECT_EQ(ZobristKeys[EMPTY][sq], 0u);

    // Rebuilding gives the same keys.
    initZobrist();
    EXPECT_EQ(ZobristKeys[WHITE_PAWN][0], first);
    EXPECT_EQ(ZobristTurnKey, last);
}

TEST(Fen, RoundTripOfBenchmarkAndSuitePositions)
{
    // Every benchmark position reads and writes back unchanged.
    for (const char* fen : BenchmarkFENs) EXPECT_EQ(fenOf(boardOf(fen)), fen);
    for (const PerftCase& c : readPerftSuite(StandardSuite))
        EXPECT_EQ(fenOf(boardOf(c.fen.c_str())), c.fen);

    // Chess960 rights may be written KQkq in the suite but always come back as file letters:
    // compare everything else as text, and the rights through the board read back.
    auto withoutCastling = [](const std::string& fen) {
        size_t a = fen.find(' ', fen.find(' ') + 1), b = fen.find(' ', a + 1);
        return fen.substr(0, a) + fen.substr(b);
    };
    for (const PerftCase& c : readPerftSuite(Chess960Suite)) {
        Board board         = boardOf(c.fen.c_str(), 1);
        std::string written = fenOf(board);
        EXPECT_EQ(withoutCastling(written), withoutCastling(c.fen));
        Board again = boardOf(written.c_str(), 1);
        EXPECT_EQ(again.castlingRooks, board.castlingRooks) << c.fen;
        EXPECT_EQ(again.key, board.key) << c.fen;
    }
}

TEST(Fen, StartPositionFields)
{
    Board b = boardOf(StartPosition);
    EXPECT_EQ(b.castlingRooks, bits("a1 h1 a8 h8"));
    EXPECT_EQ(b.enPassantSquare, -1);
    EXPECT_EQ(b.fullMoveNumber, 1);
    EXPECT_EQ(b.materialPsqt, 0);
    EXPECT_EQ(b.isChess960, 0);
    EXPECT_EQ(b.checkers, 0u);
    EXPECT_EQ(b.byColour[WHITE], Ranks[0] | Ranks[1]);
    EXPECT_EQ(b.byType[KNIGHT], bits("b1 g1 b8 g8"));
    EXPECT_EQ(b.castlingClearMasks[sq("e1")], ~(Ranks[0] | Ranks[1]));
    EXPECT_EQ(b.castlingClearMasks[sq("h8")], ~bits("h8"));
    EXPECT_EQ(b.castlingClearMasks[sq("d4")], ~0ull);
}

TEST(Fen, EnPassantField)
{
    const char* withEp = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
    const char* noEp   = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
    Board a = boardOf(withEp), b = boardOf(noEp);
    EXPECT_EQ(a.enPassantSquare, sq("e3")); // kept though no pawn can capture
    EXPECT_EQ(a.key ^ b.key, ZobristEnpassKeys[4]);

    // Squares whose capture would not remove the pawn that just passed, and malformed fields,
    // read as none; the key then has no en passant term.
    struct {
        const char* fen;
        int square;
    } cases[] = {
        { "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", sq("d6") },
        { "4k3/8/8/3pP3/8/8/8/4K3 w - d3 0 1", -1 }, // wrong rank for White to move
        { "4k3/8/8/4P3/8/8/8/4K3 w - d6 0 1", -1 }, // no pawn on d5
        { "4k3/8/3n4/3pP3/8/8/8/4K3 w - d6 0 1", -1 }, // d6 occupied
        { "4k3/8/8/3PP3/8/8/8/4K3 w - d6 0 1", -1 }, // own pawn on d5
        { "4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", sq("d3") },
        { "4k3/8/8/8/3Pp3/8/8/4K3 b - d6 0 1", -1 },
        { "4k3/8/8/3pP3/8/8/8/4K3 w - d9 0 1", -1 },
        { "4k3/8/8/3pP3/8/8/8/4K3 w - z6 0 1", -1 },
        { "4k3/8/8/3pP3/8/8/8/4K3 w - d 0 1", -1 },
        { "4k3/8/8/3pP3/8/8/8/4K3 w - d6x 0 1", -1 },
    };
    for (auto& c : cases) {
        Board board = boardOf(c.fen);
        EXPECT_EQ(board.enPassantSquare, c.square) << c.fen;
        Board fresh = boardOf(fenOf(board).c_str());
        EXPECT_EQ(board.key, fresh.key) << c.fen;
    }
}

TEST(Fen, CastlingField)
{
    struct {
        const char* fen;
        Bitboard rooks;
        int chess960;
    } cases[] = {
        { "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", bits("a1 h1 a8 h8"), 0 },
        { "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", bits("a1 h1 a8 h8"), 0 },
        { "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", bits("b1 g1 b8 g8"), 1 },
        { "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQ - 0 1", bits("b1 g1"), 1 },
        // Outermost rook, king's square not looked at.
        { "4k3/8/8/8/8/8/8/RR2K1RR w KQ - 0 1", bits("a1 h1"), 0 },
        // Letters without a rook behind them create nothing; a rook selected twice is one right.
        { "4k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", bits("h1"), 0 },
        { "4k3/8/8/8/8/8/8/4K2R w KK - 0 1", bits("h1"), 0 },
        { "4k3/8/8/8/8/8/8/4K2R w C - 0 1", 0, 0 },
        { "4k3/8/8/8/8/8/8/4K2r w K - 0 1", 0, 0 }, // Black rook on White's back rank
        { "4k3/8/8/8/8/8/7R/4K3 w K - 0 1", 0, 0 }, // rook off the back rank
        { "4k3/8/8/8/8/8/8/4K2R w - - 0 1", 0, 0 },
    };
    for (auto& c : cases) {
        Board b = boardOf(c.fen);
        EXPECT_EQ(b.castlingRooks, c.rooks) << c.fen;
        EXPECT_EQ(b.isChess960, c.chess960) << c.fen;
    }
    EXPECT_EQ(boardOf("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 1).isChess960, 1);
    EXPECT_EQ(fenOf(boardOf("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 1)),
        "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1");
}

// Whatever the text, the record stays consistent: bitboards and piece array describe the same
// pieces, and reading the written FEN back gives the same key.
TEST(Fen, OddTextIsHandledWithoutCorruption)
{
    const std::string longRank(5000, 'p');
    const char* texts[] = {
        "",
        "   ",
        "8/8/8/8/8/8/8/K6k",
        "8/8/8/8/8/8/8/K6k w - -",
        "8/8/8/8/8/8/8/K6k b - - x y",
        "pppppppppppppppppppppppppppppppp/8/8/8/8/8/8/K6k w - - 0 1",
        "8/8/8/8/8/8/8/K6k/ppppppp/PPPPPPPP/9999 w - - 0 1",
        "99999999999K6k w - - 0 1",
        "ppp/ppppppppppppppppppppppp/8/8/8/8/8/K6k w - - 0 1",
        longRank.c_str(),
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 99999999999999 -7",
    };
    for (const char* text : texts) {
        Board b    = boardOf(text);
        int pieces = 0;
        for (int s = 0; s < SQUARE_NB; s++) {
            int p = b.pieceOn[s];
            if (p == EMPTY) continue;
            pieces++;
            EXPECT_TRUE(
                testBit(b.byType[pieceType(p)], s) && testBit(b.byColour[pieceColour(p)], s))
                << text;
        }
        EXPECT_EQ(popcount(b.byColour[WHITE] | b.byColour[BLACK]), pieces) << text;
        EXPECT_EQ(b.byColour[WHITE] & b.byColour[BLACK], 0u) << text;
        EXPECT_EQ(b.keyHistoryLength, 0);
    }

    Board b = boardOf("8/8/8/8/8/8/8/K6k w - -");
    EXPECT_EQ(b.halfMoveClock, 0);
    EXPECT_EQ(b.fullMoveNumber, 1);
    b = boardOf("8/8/8/8/8/8/8/K6k b - - x y");
    EXPECT_EQ(b.sideToMove, BLACK);
    EXPECT_EQ(b.halfMoveClock, 0);
    EXPECT_EQ(b.fullMoveNumber, 0);
    b = boardOf("8/8/8/8/8/8/8/K6k w - - +12 -3");
    EXPECT_EQ(b.halfMoveClock, 12);
    EXPECT_EQ(b.fullMoveNumber, -3);
}

TEST(Fen, ValidationRefusesWhatTheEngineCannotHandle)
{
    initBoardTables();
    struct {
        const char* fen;
        bool refused;
    } cases[] = {
        { StartPosition, false },
        { "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", false }, // missing fields
        { "4k3/8/8/8/8/8/8/4K2R w KQkq e3 0 1", false }, // odd castling and e.p.
        { "4k3/8/8/8/8/8/8/4K3 w - - 0 1", false },
        { "  4k3/8/8/8/8/8/8/4K3   b   -   -  ", false },
        { "", true },
        { "8/8/8/8/8/8/8/8 w - - 0 1", true }, // no kings
        { "4k3/8/8/8/8/8/8/8 w - - 0 1", true }, // no White king
        { "4k3/8/8/8/8/8/8/3KK3 w - - 0 1", true }, // two White kings
        { "4kk2/8/8/8/8/8/8/4K3 w - - 0 1", true }, // two Black kings
        { "4k3/8/8/8/8/PPPPPPPP/PPPPPPPP/NNNNKNNN w - - 0 1", true }, // 24 White pieces
        { "4k3/8/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1", false }, // 16 is fine
        { "4k2P/8/8/8/8/8/8/4K3 w - - 0 1", true }, // pawn on the eighth rank
        { "4k3/8/8/8/8/8/8/p3K3 w - - 0 1", true }, // pawn on the first rank
        { "4k3/8/8/8/8/8/8/4K2r b - - 0 1", true }, // White, not to move, in check
        { "4k3/8/8/8/8/8/8/4K2r w - - 0 1", false }, // the side to move may be in check
        { "4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", true }, // Black, not to move, in check
        { "4k3/9/8/8/8/8/8/4K3 w - - 0 1", true }, // nine squares
        { "4k3/ppppppppp/8/8/8/8/8/4K3 w - - 0 1", true },
        { "4k3/8/8/8/8/8/8/8/4K3 w - - 0 1", true }, // nine ranks
        { "4k3/8/8/8/8/8/4K3 w - - 0 1", true }, // seven ranks
        { "4k3/7/8/8/8/8/8/4K3 w - - 0 1", true }, // short rank
        { "4k3/8/8/8/8/8/8/4K3/ w - - 0 1", true },
    };
    for (auto& c : cases) {
        const char* why = fenValidationError(c.fen);
        EXPECT_EQ(why != nullptr, c.refused) << c.fen << ": " << (why ? why : "accepted");
    }
}

TEST(Board, PrintDrawsTheBoardAndFen)
{
    Board b               = boardOf(StartPosition);
    const std::string sep = "\n     |----|----|----|----|----|----|----|----|";
    std::string want;
    const char* rows[8] = { "|  r |  n |  b |  q |  k |  b |  n |  r |",
        "|  p |  p |  p |  p |  p |  p |  p |  p |", "|    |    |    |    |    |    |    |    |",
        "|    |    |    |    |    |    |    |    |", "|    |    |    |    |    |    |    |    |",
        "|    |    |    |    |    |    |    |    |", "| *P | *P | *P | *P | *P | *P | *P | *P |",
        "| *R | *N | *B | *Q | *K | *B | *N | *R |" };
    for (int i = 0; i < 8; i++) {
        want += sep;
        want += "\n   ";
        want += (char)('8' - i);
        want += ' ';
        want += rows[i];
    }
    want += sep;
    want += "\n        A    B    C    D    E    F    G    H\n\n";
    want += StartPosition;
    want += "\n\n";

    testing::internal::CaptureStdout();
    printBoard(&b);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
}

TEST(Board, FlipSwapsTheColours)
{
    const struct {
        const char* fen;
        int chess960;
        const char* flipped;
    } cases[] = {
        { "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0,
            "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 1" },
        { "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 0,
            "rnbqkbnr/pppp1ppp/8/8/3PpP2/8/PPP1P1PP/RNBQKBNR b KQkq f3 0 3" },
        { "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", 0,
            "rnbqk2r/pppp1ppp/5n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQK2R b KQkq - 4 4" },
        { "r3k2r/8/8/8/8/8/8/R3K2R w Kq - 5 20", 0, "r3k2r/8/8/8/8/8/8/R3K2R b Qk - 5 20" },
        { "8/2k5/8/8/8/8/5K2/8 w - - 3 60", 0, "8/5k2/8/8/8/8/2K5/8 b - - 3 60" },
        // Chess960 rights by the rooks' files, asked for or read from rooks off the corners.
        { "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 1,
            "bq1bnrkr/npp1p1pp/p2p4/5p2/2P5/3PPN2/PP3PPP/BQNB1RKR b HFhf - 2 9" },
        { "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w Gb - 0 1", 0, "1r2k1r1/8/8/8/8/8/8/1R2K1R1 b Bg - 0 1" },
    };
    static PawnKingCache cache; // too large for the stack
    for (const auto& c : cases) {
        Board board = boardOf(c.fen, c.chess960);
        clearPawnKingCache(&cache);
        const int value = evaluateBoard(&board, &cache, 0);

        flipBoard(&board);
        EXPECT_EQ(fenOf(board), c.flipped) << c.fen;
        const Board expected = boardOf(c.flipped, c.chess960);
        EXPECT_EQ(board.key, expected.key) << c.fen;
        EXPECT_EQ(board.checkers, expected.checkers) << c.fen;
        // The evaluation is the side to move's, and that side's position is the same.
        clearPawnKingCache(&cache);
        EXPECT_EQ(evaluateBoard(&board, &cache, 0), value) << c.fen;

        flipBoard(&board);
        EXPECT_EQ(fenOf(board), fenOf(boardOf(c.fen, c.chess960))) << c.fen;
        EXPECT_EQ(board.key, boardOf(c.fen, c.chess960).key) << c.fen;
    }
}

TEST(Psqt, TableEntries)
{
    initBoardTables();
    EXPECT_EQ(PSQT[WHITE_PAWN][sq("e4")], S(113, 91));
    EXPECT_EQ(PSQT[WHITE_KNIGHT][sq("b1")], PSQT[WHITE_KNIGHT][sq("g1")]);
    EXPECT_EQ(PSQT[BLACK_KNIGHT][sq("b8")], -PSQT[WHITE_KNIGHT][sq("b1")]);
    EXPECT_EQ(PSQT[WHITE_KING][sq("g1")], S(41, -51));
    EXPECT_EQ(PSQT[BLACK_QUEEN][sq("d8")], -S(1295 + 20, 1380 - 41));
    for (int s = 0; s < SQUARE_NB; s++) EXPECT_EQ(PSQT[EMPTY][s], 0);
    EXPECT_EQ(midgameOf(S(-1, 0)), -1);
    EXPECT_EQ(endgameOf(S(-1, 0)), 0);
    EXPECT_EQ(endgameOf(S(5, -5)), -5);
    EXPECT_EQ(S(-3, 1) + S(3, -1), 0);
}

} // namespace
