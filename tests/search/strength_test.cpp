#include "search/strength.h"

#include "search/driver.h"
#include "search/thread.h"
#include "search_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/clock.h"

namespace {

TEST(StrengthPlan, RatingsAreClampedAndHigherOnesSearchMoreAndErrLess)
{
    const StrengthPlan low = strengthPlan(StrengthEloMin), high = strengthPlan(StrengthEloMax);
    EXPECT_EQ(strengthPlan(0).nodes, low.nodes);
    EXPECT_EQ(strengthPlan(99999).nodes, high.nodes);
    EXPECT_EQ(strengthPlan(99999).spread, high.spread);
    EXPECT_GT(low.spread, 0);
    EXPECT_GT(low.lines, 1);

    StrengthPlan previous = low;
    for (int elo = StrengthEloMin + 50; elo < StrengthEloMax; elo += 50) {
        const StrengthPlan plan = strengthPlan(elo);
        EXPECT_GT(plan.nodes, previous.nodes) << elo;
        EXPECT_LE(plan.spread, previous.spread) << elo;
        EXPECT_EQ(plan.lines > 1, plan.spread > 0) << elo;
        previous = plan;
    }
    EXPECT_EQ(high.spread, 0);
    EXPECT_EQ(high.nodes, 0u); // the top level is the full engine: no budget
    EXPECT_GT(strengthPlan(StrengthEloMax - 1).nodes, 0u);
}

TEST(StrengthChoice, OnlyLinesWithinTheSpreadArePlayedAndCloseOnesVary)
{
    const int scores[] = { 20, 5, -60, -400 }; // the best line first, as searched
    std::set<int> chosen;
    for (uint64_t r = 1; r <= 2000; r++) {
        const int line = chooseStrengthLine(scores, 4, 50, r * 0x9E3779B97F4A7C15ull);
        ASSERT_TRUE(line == 0 || line == 1) << line;
        chosen.insert(line);
        ASSERT_EQ(chooseStrengthLine(scores, 4, 0, r), 0);
    }
    EXPECT_EQ(chosen.size(), 2u);

    // Lines of an aborted depth need not be in order: the best score is found anywhere.
    const int unordered[] = { -30, 90, 10 };
    for (uint64_t r = 1; r <= 200; r++)
        ASSERT_EQ(chooseStrengthLine(unordered, 3, 60, strengthRandom()), 1);
    EXPECT_NE(strengthRandom(), strengthRandom());
}

struct NodeLimit : testing::Test {
    void SetUp() override
    {
        initSearchTables();
        pool = createThreadPool(1);
    }
    void TearDown() override { deleteThreadPool(pool); }

    // Searches the position with a node limit and a depth it cannot reach; the nodes used.
    uint64_t searchWithLimit(const char* fen, uint64_t limit, uint16_t* best)
    {
        Board board = positionOf(fen);
        SearchLimits limits {};
        limits.start      = getRealTime();
        limits.useDepth   = 1;
        limits.depthLimit = 60;
        limits.pvCount    = 1;
        limits.nodeLimit  = limit;
        uint16_t ponder;
        clearTT();
        getBestMove(pool, &board, &limits, best, &ponder);
        return nodesSearchedThreadPool(pool);
    }

    SearchThread* pool;
};

TEST_F(NodeLimit, TheSearchStopsAtItsLimitButAlwaysCompletesDepthOne)
{
    const char* middlegame = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8";
    for (uint64_t limit : { 300, 1000, 5000 }) {
        uint16_t best;
        const uint64_t nodes = searchWithLimit(middlegame, limit, &best);
        EXPECT_LE(nodes, limit);
        EXPECT_GT(nodes, limit / 2) << "the limit should be what stops it";
    }

    // A limit below what depth 1 needs still gets its move from a completed depth 1, which
    // takes the queen.
    uint16_t best;
    searchWithLimit("4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1", 1, &best);
    EXPECT_EQ(moveText(best), "d1d5");
}

} // namespace
