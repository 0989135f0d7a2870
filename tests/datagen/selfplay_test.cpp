/*
 * Checks the 32-byte training record, the openings and the self-play games that produce such
 * records. Records are compared with a byte-by-byte example and by a round trip; openings and
 * games run at small node counts and must come out the same when their random stream or game
 * number is used again; the position filter is tried on single moves. Each test sets up the search
 * tables first, and those that search share one single-threaded pool among their games.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../search/search_fixture.h"
#include "datagen/record.h"
#include "datagen/selfplay.h"
#include "search/openings.h"
#include "search/thread.h"

namespace {

std::string fenOf(const Board* board)
{
    char fen[128];
    boardToFEN(board, fen);
    return fen;
}

// The FEN without castling rights and en passant square, which records do not keep.
std::string recordedFen(const char* fen)
{
    initSearchTables();
    Board board;
    boardFromFEN(&board, fen, 0);
    // The two fields are cleared directly and the board is then only printed, so nothing derived
    // from them is brought up to date.
    board.castlingRooks   = 0;
    board.enPassantSquare = -1;
    std::string text      = fenOf(&board);
    return text;
}

} // namespace

TEST(TrainingRecord, StartPositionBytes)
{
    initSearchTables();
    Board board;
    boardFromFEN(&board, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 7 12", 0);
    TrainingRecord record;
    encodeRecord(&board, -4321, &record);
    setRecordResult(&record, WhiteWins);

    // Each piece takes four bits, low half first, in the order of the occupied squares from a1:
    // 0x13 is a rook (3), then a knight (1). Black adds 8, so 0x9B is rook 11, then knight 9. The
    // score is little-endian: -4000 is 0xF060, stored as 0x60, 0xF0.
    const uint8_t expected[32] = { 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, // occupied
        0x13, 0x42, 0x25, 0x31, 0x00, 0x00, 0x00, 0x00, // RNBQKBNR, then the white pawns
        0x88, 0x88, 0x88, 0x88, 0x9B, 0xCA, 0xAD, 0xB9, // black pawns, rnbqkbnr
        0x60, 0xF0, // -4000: clamped
        12, 0, 7, 1, 0, 0 }; // move 12, clock 7, black to move, black lost, not Chess960
    EXPECT_EQ(0, std::memcmp(expected, record.bytes, 32));
}

TEST(TrainingRecord, DecodesWhatItEncodes)
{
    initSearchTables();
    // Move 300 needs two bytes: the low one alone would come back as 44. The last position names
    // an en passant square, which must be gone after decoding.
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 3 41",
        "8/8/4k3/8/8/8/3K4/7q w - - 99 300",
        "8/2P5/8/8/8/8/k6K/8 b - e3 0 60",
    };
    for (const char* fen : fens) {
        Board board;
        boardFromFEN(&board, fen, 0);
        TrainingRecord record;
        encodeRecord(&board, 123, &record);
        setRecordResult(&record, GameDrawn);
        Board decoded;
        int score = 0, result = 0;
        ASSERT_TRUE(decodeRecord(&record, &decoded, &score, &result)) << fen;
        EXPECT_EQ(recordedFen(fen), fenOf(&decoded));
        EXPECT_EQ(123, score);
        EXPECT_EQ(1, result);
    }
}

TEST(Openings, Chess960StartPositions)
{
    initSearchTables();
    char fen[128];
    chess960StartFEN(518, fen);
    EXPECT_STREQ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", fen);
    // The castling field names the rook files, so rooks on f and h give HFhf.
    chess960StartFEN(0, fen);
    EXPECT_STREQ("bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", fen);

    // Every number a different position, the bishops on both colours, the king between its
    // rooks, and one the engine reads with both castling rights of each side.
    std::set<std::string> seen;
    for (int n = 0; n < 960; n++) {
        chess960StartFEN(n, fen);
        const std::string rank(fen, 8);
        // Square colours alternate along the rank, so bishops on both colours have file indexes of
        // different parity, such as 2 and 5 in the usual start position.
        EXPECT_NE((int)rank.find('b') % 2, (int)rank.rfind('b') % 2) << fen;
        EXPECT_LT(rank.find('r'), rank.find('k')) << fen;
        EXPECT_LT(rank.find('k'), rank.rfind('r')) << fen;
        EXPECT_EQ(nullptr, fenValidationError(fen)) << fen;
        Board board;
        boardFromFEN(&board, fen, 1);
        EXPECT_EQ(4, popcount(board.castlingRooks)) << fen;
        seen.insert(rank);
    }
    EXPECT_EQ(960u, seen.size());
}

TEST(Openings, BalancedAndRepeatable)
{
    initSearchTables();
    SearchThread* pool       = createThreadPool(1);
    OpeningSettings settings = DefaultOpeningSettings;
    settings.nodes           = 1000;

    std::set<std::string> openings;
    for (uint64_t stream = 0; stream < 6; stream++) {
        for (int chess960 = 0; chess960 < 2; chess960++) {
            settings.chess960 = chess960;
            Board first, second;
            OpeningResult result;
            Random random = randomStream(7, stream);
            ASSERT_TRUE(
                balancedOpening(pool, nullptr, nullptr, 0, &settings, &random, &first, &result));
            EXPECT_TRUE(result.balanced);
            EXPECT_LE(std::abs(result.score), settings.bound);
            EXPECT_EQ(chess960, first.isChess960);
            // Eight plies from the start: White to move at move 5.
            EXPECT_EQ(WHITE, first.sideToMove);
            EXPECT_EQ(5, first.fullMoveNumber);

            // The first call has advanced the generator, so it is made anew from the same pair;
            // otherwise the second opening would be drawn from a later state.
            random = randomStream(7, stream);
            balancedOpening(pool, nullptr, nullptr, 0, &settings, &random, &second, nullptr);
            EXPECT_EQ(fenOf(&first), fenOf(&second));
            openings.insert(fenOf(&first));
        }
    }
    // Six streams times two variants: a repeated opening would leave the set smaller.
    EXPECT_EQ(12u, openings.size());

    // A start that is lost for the side to move is never balanced: the closest try is taken.
    const char* lost  = "4k3/8/8/8/8/8/PPPPPPPP/QQQQKQQQ b - - 0 1";
    settings.tries    = 5;
    settings.chess960 = 0;
    Board board;
    OpeningResult result;
    Random random = randomStream(1, 1);
    // Running out of tries is not a failure: the call still returns true and fills the board, and
    // only the balanced flag tells the difference. All five tries are used, since none can end the
    // search early.
    ASSERT_TRUE(balancedOpening(pool, nullptr, &lost, 1, &settings, &random, &board, &result));
    EXPECT_FALSE(result.balanced);
    EXPECT_EQ(5, result.tries);
    deleteThreadPool(pool);
}

// Every record of a few short games: a legal position without check, a score within bounds,
// the game's one result from each side's view; and a game replayed after another is the same.
TEST(SelfPlay, RecordsOfGames)
{
    initSearchTables();
    SearchThread* pool        = createThreadPool(1);
    SelfPlaySettings settings = DefaultSelfPlaySettings;
    settings.nodes            = 400;
    settings.opening.nodes    = 400;

    std::vector<TrainingRecord> firstRun;
    for (uint64_t game = 0; game < 4; game++) {
        std::vector<TrainingRecord> records;
        const GameSummary summary = playSelfPlayGame(pool, nullptr, &settings, game, &records);
        EXPECT_NE(EndNoOpening, summary.end);
        EXPECT_LE(records.size(), (size_t)summary.searched);
        for (const TrainingRecord& record : records) {
            Board board;
            int score = 0, result = 0;
            ASSERT_TRUE(decodeRecord(&record, &board, &score, &result));
            EXPECT_EQ(0u, board.checkers);
            EXPECT_LE(std::abs(score), RecordScoreLimit);
            // The stored result is the mover's view, 0 lost, 1 drawn, 2 won. After a white win a
            // record with Black to move holds 0, and 2 - 0 gives White's 2 again; a draw stays 1
            // either way.
            const int white = board.sideToMove == WHITE ? result : 2 - result;
            EXPECT_EQ(summary.whiteResult, white);
            EXPECT_GE(board.fullMoveNumber, 9); // 8 random plies and 8 more
        }
        if (game == 0) firstRun = records;
    }
    // Game 0 is played again on a pool that has since played games 1 to 3, so anything those games
    // left behind that affects play would show as a difference.
    std::vector<TrainingRecord> again;
    playSelfPlayGame(pool, nullptr, &settings, 0, &again);
    ASSERT_EQ(firstRun.size(), again.size());
    EXPECT_EQ(0, std::memcmp(firstRun.data(), again.data(), again.size() * sizeof(TrainingRecord)));
    deleteThreadPool(pool);
}

TEST(SelfPlay, PositionFilters)
{
    initSearchTables();
    struct Case {
        const char* fen;
        int chess960;
        const char* move;
        int score;
        bool kept;
    };
    // Whether the target square is occupied does not settle what a capture is: Chess960 castling
    // b1a1 ends on the king's own rook and is kept, while en passant e5d6 ends on an empty square
    // and is dropped. The promotion row uses a knight, so dropping queen promotions alone would
    // not pass.
    const Case cases[] = {
        { "r3k2r/pppq1ppp/2n5/3pp3/3PP3/2N5/PPPQ1PPP/R3K2R w KQkq - 0 1", 0, "e1g1", 20, true },
        { "r3k2r/pppq1ppp/2n5/3pp3/3PP3/2N5/PPPQ1PPP/R3K2R w KQkq - 0 1", 0, "e1c1", 20, true },
        { "r3k2r/pppq1ppp/2n5/3pp3/3PP3/2N5/PPPQ1PPP/R3K2R w KQkq - 0 1", 0, "e4d5", 20, false },
        { "r3k2r/pppq1ppp/2n5/3pp3/3PP3/2N5/PPPQ1PPP/R3K2R w KQkq - 0 1", 0, "a2a3", 31800, false },
        { "r3k2r/pppq1ppp/2n5/3pp3/3PP3/2N5/PPPQ1PPP/R3K2R w KQkq - 0 1", 0, "a2a3", -3999, true },
        { "rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1", 1, "b1a1", 0, true },
        { "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", 0, "e5d6", 0, false },
        { "4k3/1P6/8/8/8/8/8/4K3 w - - 0 2", 0, "b7b8n", 0, false },
        { "4k3/8/8/8/8/8/8/r3K3 w - - 0 2", 0, "e1e2", 0, false }, // in check
    };
    for (const Case& c : cases) {
        Board board;
        boardFromFEN(&board, c.fen, c.chess960);
        Move moves[MAX_MOVES];
        int count = 0;
        genAllLegalMoves(&board, moves, &count);
        // The text is five characters long with a promotion letter, as in b7b8n, and four without;
        // index 4 is then the terminating zero.
        const int found = findMoveByText(moves, count, c.chess960, c.move, 4 + (c.move[4] != 0));
        ASSERT_GE(found, 0) << c.fen << " " << c.move;
        EXPECT_EQ(c.kept, positionIsKept(&board, moves[found], c.score)) << c.fen << " " << c.move;
    }
}
