#include "search/timeman.h"

#include <algorithm>

#include "platform/clock.h"
#include "search/thread.h"

int MoveOverhead = 100;

double elapsedTime(double start) { return getRealTime() - start; }

void initTimeManagment(const SearchLimits* limits, SearchReport* report)
{
    const SearchParams* p = limits->params;
    report->pvInstability = 0;
    report->startTime     = limits->start;
    report->params        = p;

    // The factors in hundredths give the same doubles as the decimal literals they stand for.
    if (limits->useClock) {
        const double t = limits->time, inc = limits->inc, mtg = limits->movesToGo;
        if (mtg >= 0) {
            report->targetTime
                = p->timeTargetFactor / 100.0 * t / (mtg + p->timeTargetOffset) + inc;
            report->softCap = p->timeSoftFactor / 100.0 * t / (mtg + p->timeSoftOffset) + inc;
            report->hardCap = p->timeHardFactor / 100.0 * t / (mtg + p->timeHardOffset) + inc;
        } else {
            const double total = t + p->timeIncrementWeight * inc;
            report->targetTime = total / p->timeDivisor;
            report->softCap    = p->timeSoftShare * total / p->timeDivisor;
            report->hardCap    = p->timeHardShare * total / p->timeDivisor;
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
    const SearchParams* p = report->params;
    const int cur = report->scoreAt[depth], prev = report->scoreAt[depth - 1];
    // Thousandths, divided out as written: 1050 / 1000.0 is the double of the literal 1.05.
    const double drop = p->timeDropFactor / 1000.0;

    if (prev > cur + p->timeDropSmall) report->targetTime *= drop;
    if (prev > cur + p->timeDropMedium) report->targetTime *= drop;
    if (prev > cur + p->timeDropLarge) report->targetTime *= drop;

    if (cur > prev + p->timeRiseSmall) report->targetTime *= p->timeRiseSmallFactor / 1000.0;
    if (cur > prev + p->timeRiseLarge) report->targetTime *= p->timeRiseLargeFactor / 1000.0;

    report->pvInstability = std::max(report->pvInstability - 1, 0);
    if (report->bestAt[depth] != report->bestAt[depth - 1])
        report->pvInstability = p->timeInstabilityDepths;
}

int terminateTimeManagment(const SearchReport* report)
{
    const double elapsed     = elapsedTime(report->startTime);
    const double instability = report->params->timeInstabilityFactor / 1000.0;
    const double soft
        = std::min(report->targetTime * (1 + instability * report->pvInstability), report->softCap);
    return elapsed > soft || elapsed > report->hardCap;
}
