// The engine-facing gates of the tablebases: which positions the probe limit and probe depth
// let through, and what the fifty-move rule option makes of the wins and losses it spoils, at
// the root and in the search.

#include <string>

#include "../search/search_fixture.h"
#include "platform/clock.h"
#include "search/driver.h"
#include "search/thread.h"
#include "tablebase/probe.h"
#include "tb_fixture.h"

namespace {

// A cursed win and a blessed loss of KRBvKR; two roots with one legal move each, a capture that
// reaches a blessed loss (KRPvKP) or a cursed win (KRBvKR) of the side that is then to move.
const char* const CursedWin        = "8/5K1k/1r6/8/1B6/8/3R4/8 w - - 0 1";
const char* const BlessedLoss      = "8/r7/8/8/5B2/1K6/4R3/1k6 b - - 0 1";
const char* const IntoBlessedLoss  = "8/8/8/8/R4P1K/8/k6p/1R6 b - - 0 1"; // Kxb1
const char* const IntoCursedWin    = "7k/5K1Q/1r6/8/1B6/8/3R4/8 b - - 0 1"; // Kxh7
const char* const FourPieces       = "8/8/4k3/8/8/2r5/8/K2Q4 w - - 0 1";
const char* const ThreePieces      = "8/8/8/4k3/8/8/2KR4/8 w - - 0 1";
const char* const SixPiecesTrading = "3r2k1/p7/8/8/8/8/P7/3R2K1 w - - 0 1";
constexpr int TablebaseBandFloor   = TablebaseWin - MaxPly;

void setProbeLimit(int limit)
{
    TB_PROBE_LIMIT.store(limit);
    tablebasesUpdateProbePieces();
}

class TablebaseOptions : public testing::Test {
protected:
    void SetUp() override
    {
        initSearchTables();
        registerSharedTables();
    }
    void TearDown() override
    {
        setProbeLimit(7);
        TB_PROBE_DEPTH.store(0);
        TB_FIFTY_MOVE_RULE.store(1);
    }
};

struct SearchOutput {
    std::string text; // everything printed
    int score; // of the last info line
    long long tbhits;
    bool fromTables; // answered by the root probe
    Move best;
};

long long fieldAfter(const std::string& line, const std::string& name)
{
    const size_t at = line.find(" " + name + " ");
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + name.size() + 2));
}

// A fresh search of the position to the depth, with nothing remembered from earlier ones.
SearchOutput searchOf(const char* fen, int depth)
{
    SearchThread* threads = createThreadPool(1);
    clearTT();
    Board board = positionOf(fen);
    SearchLimits limits {};
    limits.start      = getRealTime();
    limits.movesToGo  = -1;
    limits.useDepth   = 1;
    limits.depthLimit = depth;
    limits.pvCount    = 1;
    SearchOutput out {};
    Move ponder;
    testing::internal::CaptureStdout();
    getBestMove(threads, &board, &limits, &out.best, &ponder);
    out.text = testing::internal::GetCapturedStdout();
    deleteThreadPool(threads);

    const size_t last = out.text.rfind("info depth ");
    EXPECT_NE(last, std::string::npos) << fen;
    if (last == std::string::npos) return out;
    const std::string line = out.text.substr(last, out.text.find('\n', last) - last);
    out.score              = (int)fieldAfter(line, "cp");
    out.tbhits             = fieldAfter(line, "tbhits");
    out.fromTables         = line.starts_with("info depth 127 ");
    return out;
}

TEST_F(TablebaseOptions, ProbeLimitAndDepthGateTheSearchProbe)
{
    // The test tables go up to five pieces; the probe depth holds for the largest probed. The
    // rows marked five need that set: with tables of up to four pieces, four is the largest.
    struct Case {
        const char* fen;
        int limit, probeDepth, depth;
        bool probed, five;
    } cases[] = {
        { BlessedLoss, 7, 0, 0, true, true },
        { BlessedLoss, 5, 0, 0, true, true },
        { BlessedLoss, 4, 0, 20, false, true },
        { BlessedLoss, 7, 3, 2, false, true },
        { FourPieces, 7, 3, 0, true, true },
        { FourPieces, 4, 3, 2, false, false },
        { FourPieces, 4, 3, 3, true, false },
        { ThreePieces, 4, 3, 0, true, false },
        { ThreePieces, 0, 0, 20, false, false },
    };
    for (const Case& c : cases) {
        if (c.five && !HaveFivePieces) continue;
        setProbeLimit(c.limit);
        TB_PROBE_DEPTH.store(c.probeDepth);
        Board board = positionOf(c.fen);
        EXPECT_EQ(tablebasesProbeWDL(&board, c.depth, 1) != WDL_FAILED, c.probed)
            << c.fen << " limit " << c.limit << " probe depth " << c.probeDepth << " depth "
            << c.depth;
    }

    if (!HaveFivePieces) GTEST_SKIP() << FivePieceSkip;

    // Registering the tables again keeps the limit.
    setProbeLimit(4);
    useTables(TB_DIR);
    Board board = positionOf(BlessedLoss);
    EXPECT_EQ(tablebasesProbeWDL(&board, 20, 1), WDL_FAILED);
}

TEST_F(TablebaseOptions, ProbeLimitDecidesWhetherTheRootOrTheSearchAnswers)
{
    if (!HaveFivePieces) GTEST_SKIP() << FivePieceSkip;
    for (int limit : { 4, 5, 7 }) {
        setProbeLimit(limit);
        const SearchOutput out = searchOf(CursedWin, 4);
        EXPECT_EQ(out.fromTables, limit >= 5) << "limit " << limit << "\n" << out.text;
    }

    // Below every table nothing is probed; trades into five pieces are probed at the default.
    setProbeLimit(0);
    EXPECT_EQ(searchOf(SixPiecesTrading, 6).tbhits, 0);
    setProbeLimit(7);
    EXPECT_GT(searchOf(SixPiecesTrading, 6).tbhits, 0);
}

TEST_F(TablebaseOptions, FiftyMoveRuleOffTurnsSpoiledResultsIntoWinsAndLosses)
{
    // No table of four pieces or fewer has a win or loss the fifty-move rule spoils.
    if (!HaveFivePieces) GTEST_SKIP() << FivePieceSkip;
    // sign: the result from the root side's view once the rule is off.
    struct Case {
        const char* fen;
        bool atRoot;
        int sign;
    } cases[] = {
        { CursedWin, true, +1 },
        { BlessedLoss, true, -1 },
        { IntoBlessedLoss, false, +1 },
        { IntoCursedWin, false, -1 },
    };
    for (const Case& c : cases) {
        TB_FIFTY_MOVE_RULE.store(1);
        const SearchOutput on = searchOf(c.fen, 4);
        EXPECT_EQ(on.fromTables, c.atRoot) << c.fen << "\n" << on.text;
        EXPECT_EQ(on.score, 0) << c.fen << "\n" << on.text;

        TB_FIFTY_MOVE_RULE.store(0);
        const SearchOutput off = searchOf(c.fen, 4);
        EXPECT_EQ(off.fromTables, c.atRoot) << c.fen << "\n" << off.text;
        EXPECT_GE(c.sign * off.score, TablebaseBandFloor) << c.fen << "\n" << off.text;
        EXPECT_LT(c.sign * off.score, TablebaseWin) << c.fen << "\n" << off.text;
        if (!c.atRoot) {
            EXPECT_GT(off.tbhits, 0) << c.fen;
        }
    }

    // At the root the distance shown is the plain one, and the move keeps the win.
    TB_FIFTY_MOVE_RULE.store(0);
    ProbePosition pos = probePositionFromFEN(CursedWin);
    int success;
    const int dtz = probe_dtz(&pos, &success);
    ASSERT_GT(dtz, 100);
    const SearchOutput off = searchOf(CursedWin, 4);
    EXPECT_EQ(off.score, TablebaseWin - (dtz - 100));
    Board board = positionOf(CursedWin);
    UndoRecord undo;
    applyMove(&board, off.best, &undo);
    board.halfMoveClock  = 0; // let the gate look at it whatever the move was
    const unsigned child = tablebasesProbeWDL(&board, 0, 1);
    EXPECT_EQ(child, WDL_LOSS) << moveText(off.best);
}

} // namespace
