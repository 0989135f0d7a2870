#include "search/timeman.h"

#include <algorithm>

#include "platform/clock.h"
#include "search/thread.h"

int MoveOverhead = 100;

double elapsedTime(double start) { return getRealTime() - start; }

void initTimeManagment(const SearchLimits* limits, SearchReport* report)
{
    report->pvInstability = 0;
    report->startTime     = limits->start;

    if (limits->useClock) {
        const double t = limits->time, inc = limits->inc, mtg = limits->movesToGo;
        if (mtg >= 0) {
            report->targetTime = 0.75 * t / (mtg + 5) + inc;
            report->softCap    = 4.0 * t / (mtg + 7) + inc;
            report->hardCap    = 10.0 * t / (mtg + 10) + inc;
        } else {
            const double total = t + 25 * inc;
            report->targetTime = total / 50;
            report->softCap    = 5 * total / 50;
            report->hardCap    = 10 * total / 50;
        }
        // Never plan beyond the clock minus the reserve.
        // The option is read as a relaxed atomic (the command loop may set it at any time).
        const double available
            = t - std::atomic_ref<int>(MoveOverhead).load(std::memory_order_relaxed);
        report->targetTime = std::min(report->targetTime, available);
        report->softCap    = std::min(report->softCap, available);
        report->hardCap    = std::min(report->hardCap, available);
    } else if (limits->useMoveTime) {
        report->targetTime = report->softCap = report->hardCap = limits->moveTime;
    }
}

// A falling score asks for more time, a rising one a little more, and a change of the best
// move marks the line as unstable for the next depths.
void updateTimeManagment(SearchReport* report, int depth)
{
    const int cur = report->scoreAt[depth], prev = report->scoreAt[depth - 1];

    if (prev > cur + 10) report->targetTime *= 1.05;
    if (prev > cur + 20) report->targetTime *= 1.05;
    if (prev > cur + 40) report->targetTime *= 1.05;

    if (cur > prev + 15) report->targetTime *= 1.025;
    if (cur > prev + 30) report->targetTime *= 1.05;

    report->pvInstability = std::max(report->pvInstability - 1, 0);
    if (report->bestAt[depth] != report->bestAt[depth - 1]) report->pvInstability = 8;
}

int terminateTimeManagment(const SearchReport* report)
{
    const double elapsed = elapsedTime(report->startTime);
    const double soft
        = std::min(report->targetTime * (1 + 0.085 * report->pvInstability), report->softCap);
    return elapsed > soft || elapsed > report->hardCap;
}
