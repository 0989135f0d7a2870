#include "search/strength.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/clock.h"

namespace {

// The calibrated scale: the node budget at each of these ratings, and geometric steps in
// between, so that every level between two anchors gains the same factor per rating point. The
// last anchor is the full engine, whose budget is what it searches a move at the calibration
// clock: the levels below it step toward that, and the top level itself searches without a
// budget. The lower levels also choose among several lines, with a spread that falls in a
// straight line from SpreadAtMin at the lowest rating to none at SpreadEnds.
struct Anchor {
    int elo;
    double nodes;
};
constexpr Anchor Anchors[] = { { 1350, 2500 }, { 1700, 9000 }, { 2000, 60000 }, { 2300, 250000 },
    { 2400, 750000 }, { StrengthEloMax, 2300000 } };
constexpr int AnchorCount  = sizeof Anchors / sizeof Anchors[0];

constexpr double SpreadAtMin = 60;
constexpr double SpreadEnds  = 2300;
constexpr int SpreadLines    = 4;

static_assert(Anchors[0].elo == StrengthEloMin && Anchors[AnchorCount - 1].elo == StrengthEloMax);

uint64_t mix(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

StrengthPlan strengthPlan(int elo)
{
    elo   = std::clamp(elo, StrengthEloMin, StrengthEloMax);
    int i = 0;
    while (elo > Anchors[i + 1].elo) i++;
    const Anchor low = Anchors[i], high = Anchors[i + 1];
    const double t = (double)(elo - low.elo) / (high.elo - low.elo);

    StrengthPlan plan;
    plan.nodes  = elo == StrengthEloMax
         ? 0
         : (uint64_t)std::llround(low.nodes * std::pow(high.nodes / low.nodes, t));
    plan.spread = (int)std::lround(
        std::max(0.0, SpreadAtMin * (SpreadEnds - elo) / (SpreadEnds - StrengthEloMin)));
    plan.lines = plan.spread > 0 ? SpreadLines : 1;
    return plan;
}

int chooseStrengthLine(const int* scores, int count, int spread, uint64_t random)
{
    const int best     = *std::max_element(scores, scores + count);
    int chosen         = 0;
    double chosenValue = -1e9;
    for (int i = 0; i < count; i++) {
        if (best - scores[i] > spread) continue;
        random             = mix(random + 0x9E3779B97F4A7C15ull);
        const double bonus = spread * (double)(random >> 11) / 9007199254740992.0; // [0, spread)
        const double value = scores[i] + bonus;
        if (value > chosenValue) {
            chosen      = i;
            chosenValue = value;
        }
    }
    return chosen;
}

uint64_t strengthRandom()
{
    static std::atomic<uint64_t> state { 0 };
    uint64_t seed = state.load(std::memory_order_relaxed);
    if (seed == 0) {
        uint64_t expected = 0;
        state.compare_exchange_strong(expected, (uint64_t)(getRealTime() * 1000) | 1);
    }
    return mix(state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed));
}
