/*
 * Checks the parts of iterative deepening that can be tested without a search: which depths
 * secondary threads visit, how scores are printed, and how time is budgeted and spent. The time
 * tests follow one SearchReport through its life: budgets are set from the limits, the target is
 * stretched after a finished depth, and the stop decision weighs elapsed time against target and
 * caps. Reports are filled by hand where a test needs a certain state.
 */
#include "search/iterative.h"

#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace {

std::vector<int> depthsOf(int index, int count)
{
    std::vector<int> depths;
    // Each depth is derived from the one before, starting at 1, so a wrong step shows in all later
    // entries too.
    for (int depth = 1; (int)depths.size() < count; depth = nextSecondaryDepth(index, depth))
        depths.push_back(depth);
    return depths;
}

TEST(SkipSchedule, SecondaryThreadsSkipDepthsByTheirIndex)
{
    EXPECT_EQ(depthsOf(1, 4), (std::vector<int> { 1, 3, 5, 7 }));
    EXPECT_EQ(depthsOf(16, 4), (std::vector<int> { 1, 3, 5, 7 })); // index 16 behaves as 0
    EXPECT_EQ(depthsOf(3, 4), (std::vector<int> { 1, 4, 5, 8 }));
    EXPECT_EQ(depthsOf(7, 4), (std::vector<int> { 1, 2, 3, 7 }));
}

TEST(ScoreText, MateScoresCountMovesNotPlies)
{
    const struct {
        int score;
        const char* text;
    } cases[] = {
        { MateScore - 1, "mate 1" },
        { MateScore - 2, "mate 1" },
        { MateScore - 3, "mate 2" },
        { -(MateScore - 2), "mate -1" },
        { -(MateScore - 4), "mate -2" },
        { MateBoundary, "mate 64" },
        { TablebaseWin, "cp 31871" },
        { -TablebaseWin, "cp -31871" },
        { 0, "cp 0" },
        { -35, "cp -35" },
    };
    for (const auto& c : cases) {
        char text[24];
        formatScore(c.score, text);
        EXPECT_EQ(std::string(text), c.text) << c.score;
    }
}

SearchLimits clockLimits(double time, double inc, double movesToGo)
{
    SearchLimits limits {};
    limits.start     = getRealTime();
    limits.time      = time;
    limits.inc       = inc;
    limits.movesToGo = movesToGo;
    limits.useClock  = 1;
    return limits;
}

TEST(TimeManagement, BudgetsFromTheClock)
{
    // The overhead is a global shared with other tests, so it is put back at the end; the EXPECT
    // checks do not leave the test early.
    const int savedOverhead = MoveOverhead;
    MoveOverhead            = 100;
    SearchReport report {};

    SearchLimits noMovesToGo = clockLimits(60000, 1000, -1);
    initTimeManagment(&noMovesToGo, &report);
    // Without a move count the pool is the clock plus 25 increments, 60000 + 25 * 1000 = 85000,
    // giving a target of 1700 ms and caps of 8500 and 17000.
    EXPECT_DOUBLE_EQ(report.targetTime, 85000.0 / 50);
    EXPECT_DOUBLE_EQ(report.softCap, 85000.0 / 10);
    EXPECT_DOUBLE_EQ(report.hardCap, 85000.0 / 5);
    EXPECT_EQ(report.startTime, noMovesToGo.start);

    SearchLimits twenty = clockLimits(60000, 500, 20);
    initTimeManagment(&twenty, &report);
    EXPECT_DOUBLE_EQ(report.targetTime, 0.75 * 60000 / 25 + 500);
    EXPECT_DOUBLE_EQ(report.softCap, 4 * 60000.0 / 27 + 500);
    EXPECT_DOUBLE_EQ(report.hardCap, 60000.0 / 3 + 500);

    // The clock minus the overhead caps every budget.
    SearchLimits shortClock = clockLimits(3000, 2000, -1);
    initTimeManagment(&shortClock, &report);
    // The pool is 3000 + 25 * 2000 = 53000. Its target of 1060 fits, but the caps of 5300 and
    // 10600 exceed the 2900 left after the overhead and are cut to it.
    EXPECT_DOUBLE_EQ(report.targetTime, 53000.0 / 50);
    EXPECT_DOUBLE_EQ(report.softCap, 2900);
    EXPECT_DOUBLE_EQ(report.hardCap, 2900);

    MoveOverhead           = 250;
    SearchLimits tinyClock = clockLimits(200, 0, -1);
    initTimeManagment(&tinyClock, &report);
    // With less clock than overhead, 200 - 250, all three budgets go negative.
    EXPECT_DOUBLE_EQ(report.targetTime, -50);
    EXPECT_DOUBLE_EQ(report.softCap, -50);
    EXPECT_DOUBLE_EQ(report.hardCap, -50);

    SearchLimits moveTime {};
    moveTime.useMoveTime = 1;
    moveTime.moveTime    = 1000;
    initTimeManagment(&moveTime, &report);
    // A fixed move time becomes all three budgets unchanged; the overhead of 250 is not deducted.
    EXPECT_DOUBLE_EQ(report.targetTime, 1000);
    EXPECT_DOUBLE_EQ(report.softCap, 1000);
    EXPECT_DOUBLE_EQ(report.hardCap, 1000);

    MoveOverhead = savedOverhead;
}

TEST(TimeManagement, ScoreDropsAndBestMoveChangesStretchTheTarget)
{
    SearchReport report {};
    report.targetTime = 1000;
    report.scoreAt[6] = 30;
    report.scoreAt[7] = -20;
    report.bestAt[6] = report.bestAt[7] = 0x111;
    updateTimeManagment(&report, 7);
    // The score fell by 50 from depth 6 to 7, which stretches the target by three steps of 5%, to
    // about 1157.6 ms.
    EXPECT_NEAR(report.targetTime, 1000 * std::pow(1.05, 3), 1e-9);
    EXPECT_EQ(report.pvInstability, 0);

    report.targetTime = 1000;
    report.scoreAt[8] = -20 + 31; // a rise of 31
    report.bestAt[8]  = 0x222;
    updateTimeManagment(&report, 8);
    // The rise of 31 gives a factor of 1.025 and the new best move another 1.05, so 1000 becomes
    // 1076.25. The change also sets the instability to 8, which then falls by one at a depth that
    // keeps its move.
    EXPECT_NEAR(report.targetTime, 1000 * 1.025 * 1.05, 1e-9);
    EXPECT_EQ(report.pvInstability, 8);

    report.scoreAt[9] = report.scoreAt[8];
    report.bestAt[9]  = 0x222;
    updateTimeManagment(&report, 9);
    EXPECT_EQ(report.pvInstability, 7);
}

TEST(TimeManagement, StopDecisionUsesTheInstabilityAndBothCaps)
{
    SearchReport report {};
    // Backdating the start makes about 1000 ms appear spent, past the plain target of 800 but
    // short of the stretched 1344.
    report.startTime     = getRealTime() - 1000;
    report.softCap       = 5000;
    report.hardCap       = 5000;
    report.targetTime    = 800;
    report.pvInstability = 0;
    EXPECT_TRUE(terminateTimeManagment(&report));
    report.pvInstability = 8; // 800 x 1.68 = 1344 ms
    EXPECT_FALSE(terminateTimeManagment(&report));
    report.softCap = 900; // the soft cap bounds the stretched target
    EXPECT_TRUE(terminateTimeManagment(&report));
    report.softCap = 5000;
    report.hardCap = 900;
    EXPECT_TRUE(terminateTimeManagment(&report));
}

TEST(TimeManagement, BestMoveNodeShareScalesTheSoftLimit)
{
    SearchParams params      = NetworkSearchParams;
    params.timeNodeShareBase = 0; // off: whatever the share
    EXPECT_EQ(nodeShareScale(&params, 90, 100), 1.0);
    params.timeNodeShareBase   = 1500;
    // Both parameters are in thousandths: the scale is 1.5 minus 1.0 times the share, so 90 of 100
    // nodes give 0.6 and 3 of 4 give 0.75.
    params.timeNodeShareFactor = 1000;
    const struct {
        uint64_t best, root;
        double scale;
    } cases[] = {
        { 90, 100, 0.6 }, // most of the effort on the best move: stop sooner
        { 20, 100, 1.3 }, // a best move that took little of it: search on
        { 100, 100, 0.5 },
        { 0, 0, 1.0 }, // nothing counted yet
        { 3, 4, 0.75 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(nodeShareScale(&params, c.best, c.root), c.scale, 1e-12)
            << c.best << "/" << c.root;
    params.timeNodeShareBase = 900; // 0.9 - 1.0 would be negative: held at a quarter
    EXPECT_EQ(nodeShareScale(&params, 100, 100), 0.25);
}

} // namespace
