#include "search/timeman.h"

#include <algorithm>
#include <cstring>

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
#ifdef TARNWICK_TUNE
    report->nodeShareScale = 1;
    report->rootNodes      = 0;
    std::memset(report->rootMoveNodes, 0, sizeof report->rootMoveNodes);
#endif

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
#ifdef TARNWICK_TUNE
    const uint16_t best = report->bestAt[depth];
    report->nodeShareScale
        = nodeShareScale(p, report->rootMoveNodes[moveFrom(best)][moveTo(best)], report->rootNodes);
#endif
}

double nodeShareScale(const SearchParams* params, uint64_t bestNodes, uint64_t rootNodes)
{
    if (!params->timeNodeShareBase || !rootNodes) return 1;
    const double share = (double)bestNodes / (double)rootNodes;
    return std::max((params->timeNodeShareBase - params->timeNodeShareFactor * share) / 1000, 0.25);
}

int terminateTimeManagment(const SearchReport* report)
{
    const double elapsed     = elapsedTime(report->startTime);
    const double instability = report->params->timeInstabilityFactor / 1000.0;
    double target            = report->targetTime * (1 + instability * report->pvInstability);
#ifdef TARNWICK_TUNE
    target *= report->nodeShareScale;
#endif
    const double soft = std::min(target, report->softCap);
    return elapsed > soft || elapsed > report->hardCap;
}
