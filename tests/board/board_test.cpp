#include "board_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The benchmark positions; every one must read and write back unchanged.
const char* const BenchmarkPositions[] = {
    "r3k2r/2pb1ppp/2pp1q2/p7/1nP1B3/1P2P3/P2N1PPP/R2QK2R w KQkq a6 0 14",
    "4rrk1/2p1b1p1/p1p3q1/4p3/2P2n1p/1P1NR2P/PB3PP1/3R1QK1 b - - 2 24",
    "r3qbrk/6p1/2b2pPp/p3pP1Q/PpPpP2P/3P1B2/2PB3K/R5R1 w - - 16 42",
    "6k1/1R3p2/6p1/2Bp3p/3P2q1/P7/1P2rQ1K/5R2 b - - 4 44",
    "8/8/1p2k1p1/3p3p/1p1P1P1P/1P2PK2/8/8 w - - 3 54",
    "7r/2p3k1/1p1p1qp1/1P1Bp3/p1P2r1P/P7/4R3/Q4RK1 w - - 0 36",
    "r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10",
    "3r3k/2r4p/1p1b3q/p4P2/P2Pp3/1B2P3/3BQ1RP/6K1 w - - 3 87",
    "2r4r/1p4k1/1Pnp4/3Qb1pq/8/4BpPp/5P2/2RR1BK1 w - - 0 42",
    "4q1bk/6b1/7p/p1p4p/PNPpP2P/KN4P1/3Q4/4R3 b - - 0 37",
    "2q3r1/1r2pk2/pp3pp1/2pP3p/P1Pb1BbP/1P4Q1/R3NPP1/4R1K1 w - - 2 34",
    "1r2r2k/1b4q1/pp5p/2pPp1p1/P3Pn2/1P1B1Q1P/2R3P1/4BR1K b - - 1 37",
    "r3kbbr/pp1n1p1P/3ppnp1/q5N1/1P1pP3/P1N1B3/2P1QP2/R3KB1R b KQkq b3 0 17",
    "8/6pk/2b1Rp2/3r4/1R1B2PP/P5K1/8/2r5 b - - 16 42",
    "1r4k1/4ppb1/2n1b1qp/pB4p1/1n1BP1P1/7P/2PNQPK1/3RN3 w - - 8 29",
    "8/p2B4/PkP5/4p1pK/4Pb1p/5P2/8/8 w - - 29 68",
    "3r4/ppq1ppkp/4bnp1/2pN4/2P1P3/1P4P1/PQ3PBP/R4K2 b - - 2 20",
    "5rr1/4n2k/4q2P/P1P2n2/3B1p2/4pP2/2N1P3/1RR1K2Q w - - 1 49",
    "1r5k/2pq2p1/3p3p/p1pP4/4QP2/PP1R3P/6PK/8 w - - 1 51",
    "q5k1/5ppp/1r3bn1/1B6/P1N2P2/BQ2P1P1/5K1P/8 b - - 2 34",
    "r1b2k1r/5n2/p4q2/1ppn1Pp1/3pp1p1/NP2P3/P1PPBK2/1RQN2R1 w - - 0 22",
    "r1bqk2r/pppp1ppp/5n2/4b3/4P3/P1N5/1PP2PPP/R1BQKB1R w KQkq - 0 5",
    "r1bqr1k1/pp1p1ppp/2p5/8/3N1Q2/P2BB3/1PP2PPP/R3K2n b Q - 1 12",
    "r1bq2k1/p4r1p/1pp2pp1/3p4/1P1B3Q/P2B1N2/2P3PP/4R1K1 b - - 2 19",
    "r4qk1/6r1/1p4p1/2ppBbN1/1p5Q/P7/2P3PP/5RK1 w - - 2 25",
    "r7/6k1/1p6/2pp1p2/7Q/8/p1P2K1P/8 w - - 0 32",
    "r3k2r/ppp1pp1p/2nqb1pn/3p4/4P3/2PP4/PP1NBPPP/R2QK1NR w KQkq - 1 5",
    "3r1rk1/1pp1pn1p/p1n1q1p1/3p4/Q3P3/2P5/PP1NBPPP/4RRK1 w - - 0 12",
    "5rk1/1pp1pn1p/p3Brp1/8/1n6/5N2/PP3PPP/2R2RK1 w - - 2 20",
    "8/1p2pk1p/p1p1r1p1/3n4/8/5R2/PP3PPP/4R1K1 b - - 3 27",
    "8/4pk2/1p1r2p1/p1p4p/Pn5P/3R4/1P3PP1/4RK2 w - - 1 33",
    "8/5k2/1pnrp1p1/p1p4p/P6P/4R1PK/1P3P2/4R3 b - - 1 38",
    "8/8/1p1kp1p1/p1pr1n1p/P6P/1R4P1/1P3PK1/1R6 b - - 15 45",
    "8/8/1p1k2p1/p1prp2p/P2n3P/6P1/1P1R1PK1/4R3 b - - 5 49",
    "8/8/1p4p1/p1p2k1p/P2npP1P/4K1P1/1P6/3R4 w - - 6 54",
    "8/8/1p4p1/p1p2k1p/P2n1P1P/4K1P1/1P6/6R1 b - - 6 59",
    "8/5k2/1p4p1/p1pK3p/P2n1P1P/6P1/1P6/4R3 b - - 14 63",
    "8/1R6/1p1K1kp1/p6p/P1p2P1P/6P1/1Pn5/8 w - - 0 67",
    "1rb1rn1k/p3q1bp/2p3p1/2p1p3/2P1P2N/PP1RQNP1/1B3P2/4R1K1 b - - 4 23",
    "4rrk1/pp1n1pp1/q5p1/P1pP4/2n3P1/7P/1P3PB1/R1BQ1RK1 w - - 3 22",
    "r2qr1k1/pb1nbppp/1pn1p3/2ppP3/3P4/2PB1NN1/PP3PPP/R1BQR1K1 w - - 4 12",
    "2r2k2/8/4P1R1/1p6/8/P4K1N/7b/2B5 b - - 0 55",
    "6k1/5pp1/8/2bKP2P/2P5/p4PNb/B7/8 b - - 1 44",
    "2rqr1k1/1p3p1p/p2p2p1/P1nPb3/2B1P3/5P2/1PQ2NPP/R1R4K w - - 3 25",
    "r1b2rk1/p1q1ppbp/6p1/2Q5/8/4BP2/PPP3PP/2KR1B1R b - - 2 14",
    "6r1/5k2/p1b1r2p/1pB1p1p1/1Pp3PP/2P1R1K1/2P2P2/3R4 w - - 1 36",
    "rnbqkb1r/pppppppp/5n2/8/2PP4/8/PP2PPPP/RNBQKBNR b KQkq c3 0 2",
    "2rr2k1/1p4bp/p1q1p1p1/4Pp1n/2PB4/1PN3P1/P3Q2P/2RR2K1 w - f6 0 20",
    "3br1k1/p1pn3p/1p3n2/5pNq/2P1p3/1PN3PP/P2Q1PB1/4R1K1 w - - 0 23",
    "2r2b2/5p2/5k2/p1r1pP2/P2pB3/1P3P2/K1P3R1/7R w - - 23 93",
};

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
    for (const char* fen : BenchmarkPositions) EXPECT_EQ(fenOf(boardOf(fen)), fen);
    for (const PerftCase& c : readPerftSuite("../shared/perft/standard.epd"))
        EXPECT_EQ(fenOf(boardOf(c.fen.c_str())), c.fen);

    // Chess960 rights may be written KQkq in the suite but always come back as file letters:
    // compare everything else as text, and the rights through the board read back.
    auto withoutCastling = [](const std::string& fen) {
        size_t a = fen.find(' ', fen.find(' ') + 1), b = fen.find(' ', a + 1);
        return fen.substr(0, a) + fen.substr(b);
    };
    for (const PerftCase& c : readPerftSuite("../shared/perft/chess960.epd")) {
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
    for (int i = 0; i < 8; i++) want += sep + "\n   " + std::to_string(8 - i) + " " + rows[i];
    want += sep + "\n        A    B    C    D    E    F    G    H\n";
    want += "\n" + std::string(StartPosition) + "\n\n";

    testing::internal::CaptureStdout();
    printBoard(&b);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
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
