#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../search/search_fixture.h"
#include "datagen/pgn.h"

namespace {

struct Converted {
    std::vector<TrainingRecord> records;
    PgnTotals totals;
    std::string errors;
};

Converted convert(const std::string& text)
{
    initSearchTables();
    Converted converted;
    FILE* errors = std::tmpfile();
    convertPgnText(text, "games.pgn", &converted.records, &converted.totals, errors);
    std::rewind(errors);
    char line[512];
    while (std::fgets(line, sizeof line, errors)) converted.errors += line;
    std::fclose(errors);
    return converted;
}

struct Decoded {
    std::string fen;
    int score;
    int result;
    int flags;
};

std::vector<Decoded> decodeAll(const std::vector<TrainingRecord>& records)
{
    std::vector<Decoded> decoded;
    for (const TrainingRecord& record : records) {
        Board board;
        Decoded d;
        EXPECT_TRUE(decodeRecord(&record, &board, &d.score, &d.result));
        char fen[128];
        boardToFEN(&board, fen);
        d.fen   = fen;
        d.flags = record.bytes[31];
        decoded.push_back(d);
    }
    return decoded;
}

// A Chess960 game adjudicated in White's favour, with castling to both sides past the first
// eight plies, and mate scores that are not kept.
const char* const Chess960Game = R"([Event "test"]
[Variant "Chess 960"]
[FEN "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1"]
[Result "1-0"]
[Termination "adjudication"]

1. a3 {+0.10/5 0.01s} a6 {-0.05/5 0.01s} 2. b3 {+0.10/5 0.01s} a5 {-0.05/5 0.01s}
3. c3 {+0.10/5 0.01s} c6 {-0.05/5 0.01s} 4. d3 {+0.10/5 0.01s} d6 {-0.05/5 0.01s}
5. O-O {+0.20/5 0.01s} O-O-O {-0.10/5 0.01s} 6. h3 {+0.31/5 0.01s} h6 {-0.32/5 0.01s}
7. g4 {+M3/10 0.01s} g5 {-M2/10 0.01s} 8. f3 {+5.5/5 0.01s, White wins by adjudication} 1-0
)";

// A standard game from the start position: book moves without scores, captures, a draw.
const char* const StandardGame = R"([Event "test"]
[Result "1/2-1/2"]

1. e4 {book} e5 {book} 2. Nf3 {+0.30/5 0.1s} Nc6 {-0.30/5 0.1s} 3. Bb5 {+0.30/5 0.1s}
a6 {-0.30/5 0.1s} 4. Bxc6 {+0.20/5 0.1s} dxc6 {-0.20/5 0.1s} 5. O-O {+0.20/5 0.1s}
Bg4 {-0.10/5 0.1s} 6. h3 {+0.20/5 0.1s} Bxf3 {-0.30/5 0.1s} 7. Qxf3 {+0.30/5 0.1s}
Qd6 {-0.20/5 0.1s} 8. d3 {+0.10/5 0.1s} 1/2-1/2
)";

} // namespace

TEST(PgnConverter, Chess960AndStandardGames)
{
    const Converted converted = convert(std::string(Chess960Game) + "\n" + StandardGame);
    EXPECT_EQ("", converted.errors);
    EXPECT_EQ(2u, converted.totals.games);
    EXPECT_EQ(0u, converted.totals.skipped);
    ASSERT_EQ(10u, converted.totals.positions);
    const std::vector<Decoded> d = decodeAll(converted.records);
    ASSERT_EQ(10u, d.size());

    // 5. O-O, 5... O-O-O, 6. h3, 6... h6, 8. f3 (the mate scores of move 7 are not kept).
    const int scores[10]  = { 20, -10, 31, -32, 550, 20, -10, 20, -20, 10 };
    const int results[10] = { 2, 0, 2, 0, 2, 1, 1, 1, 1, 1 };
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(scores[i], d[i].score) << i;
        EXPECT_EQ(results[i], d[i].result) << i;
        EXPECT_EQ(i < 5 ? 1 : 0, d[i].flags) << i;
    }
    EXPECT_EQ("rk5r/1p2pppp/2pp4/p7/8/PPPP4/4PPPP/RK5R w - - 0 5", d[0].fen);
    EXPECT_EQ("2kr3r/1p2pppp/2pp4/p7/8/PPPP4/4PPPP/R4RK1 w - - 2 6", d[2].fen);
    // 5. O-O, 5... Bg4, 6. h3, 7... Qd6, 8. d3.
    EXPECT_EQ("r1bqkbnr/1pp2ppp/p1p5/4p3/4P3/5N2/PPPP1PPP/RNBQK2R w - - 0 5", d[5].fen);
}

TEST(PgnConverter, DamagedGamesAreSkipped)
{
    const std::string illegal    = "[Result \"1-0\"]\n\n1. e4 e5 2. Ke3 Nc6 1-0\n\n";
    const std::string unreadable = "[Result \"0-1\"]\n\n1. e4 @@ 0-1\n\n";
    const std::string noResult   = "[Event \"x\"]\n\n1. d4 d5 2. c4\n\n";
    const std::string badFen = "[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n[Result \"*\"]\n\n1. e4 *\n\n";
    const Converted converted
        = convert(illegal + StandardGame + "\n" + unreadable + badFen + noResult);
    EXPECT_EQ(5u, converted.totals.games);
    EXPECT_EQ(4u, converted.totals.skipped);
    EXPECT_EQ(5u, converted.totals.positions);
    EXPECT_NE(
        std::string::npos, converted.errors.find("games.pgn:3: illegal or unreadable move Ke3"))
        << converted.errors;
    EXPECT_NE(
        std::string::npos, converted.errors.find("games.pgn:15: illegal or unreadable move @@"))
        << converted.errors;
    EXPECT_NE(std::string::npos, converted.errors.find("unusable FEN")) << converted.errors;
    EXPECT_NE(std::string::npos, converted.errors.find("no result")) << converted.errors;
    int lines = 0;
    for (char c : converted.errors) lines += c == '\n';
    EXPECT_EQ(4, lines);
}

// The fastchess sample of the test data: 1984 positions, the count of its moves from the ninth ply
// on that are not captures or promotions, do not answer a check and carry no mate score.
TEST(PgnConverter, FastchessSample)
{
    std::ifstream file(OpenBenchSample);
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    const Converted converted = convert(text.str());
    EXPECT_EQ("", converted.errors);
    EXPECT_EQ(24u, converted.totals.games);
    EXPECT_EQ(0u, converted.totals.skipped);
    EXPECT_EQ(1984u, converted.totals.positions);
    const std::vector<Decoded> d = decodeAll(converted.records);
    // The first game: 9. d4 {+0.89/10 ...} is its first record; White won it.
    ASSERT_FALSE(d.empty());
    EXPECT_EQ("r1bqkb1r/1p1p2pp/p1n1pn2/2p2p2/2P4P/1PN1PN2/PB1P1PP1/R2QKB1R w - - 2 9", d[0].fen);
    EXPECT_EQ(89, d[0].score);
    EXPECT_EQ(2, d[0].result);
}

// A game cut short (a crash while writing, then more games appended) must not take the next
// game with it: cut inside a comment, inside a variation, inside its tags, or right after them.
TEST(PgnConverter, GamesCutShortLeaveTheNextGame)
{
    const Converted alone = convert(StandardGame);
    ASSERT_EQ(5u, alone.totals.positions);
    const std::string standard = std::string(StandardGame) + "\n";
    const std::string moves    = "[Event \"cut\"]\n[Result \"1-0\"]\n\n1. e4 {+0.30/5 0.1s} e5 ";
    const struct {
        const char* name;
        std::string cut;
        const char* error;
    } cases[] = {
        { "comment", moves + "{-0.2", "unterminated comment" },
        { "comment over lines", moves + "{-0.2/5\n0.1s 2. Nf3", "unterminated comment" },
        { "variation", moves + "(1... c5 2. Nf3", "unterminated variation" },
        { "tag", "[Event \"cut\"]\n[Site \"?", "unreadable tag" },
        { "first tag", "[Eve", "unreadable tag" },
        { "tags", "[Event \"cut\"]\n[Result \"1-0\"]", "no moves" },
        { "repeated tag", "[Result \"1-0\"]\n[FEN \"8/8/8/8/8/8/8/K6k w - - 0 1\"]\n", "no moves" },
        { "moves", moves + "2. Nf3", "no result" },
    };
    for (const auto& c : cases) {
        const Converted converted = convert(standard + c.cut + "\n" + standard);
        EXPECT_EQ(3u, converted.totals.games) << c.name;
        EXPECT_EQ(1u, converted.totals.skipped) << c.name;
        EXPECT_EQ(10u, converted.records.size()) << c.name << ": " << converted.errors;
        for (size_t i = 0; i < 10 && converted.records.size() == 10; i++)
            EXPECT_EQ(0,
                std::memcmp(&alone.records[i % 5], &converted.records[i], sizeof(TrainingRecord)))
                << c.name << " " << i;
        EXPECT_NE(std::string::npos, converted.errors.find(c.error))
            << c.name << ": " << converted.errors;
    }
}
