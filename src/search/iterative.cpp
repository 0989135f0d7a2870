#include "search/iterative.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/output.h"
#include "platform/topology.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "search/wdl.h"

const int SkipDepths[16] = { 1, 2, 2, 4, 4, 3, 2, 5, 4, 3, 2, 6, 5, 4, 3, 2 };
const int SkipSize[16]   = { 1, 1, 1, 2, 2, 2, 1, 3, 2, 2, 1, 3, 3, 2, 2, 1 };

namespace {

constexpr int ReportDelay = 2500; // ms before fail-high and fail-low lines are printed

// Searches the current MultiPV line at the current depth, widening the window on every
// failure; a fail high re-searches one ply shallower, unless it found a mate: a shallower
// search cannot see that mate again, and would settle inside the window on a non-mate score
// at every later depth.
int aspirationWindow(SearchThread* thread)
{
    const SearchParams* params = &thread->params;
    const int depth            = thread->depth;
    const int width            = params->aspirationWidth;
    int alpha = -MateScore, beta = MateScore, delta = width, searchDepth = depth;

    if (depth > params->aspirationDepth) {
        alpha = std::max(thread->slotScores[0] - width, -(int)MateScore);
        beta  = std::min(thread->slotScores[0] + width, (int)MateScore);
    }

    while (true) {
        const int value = search(thread, &thread->pvLine, alpha, beta, std::max(searchDepth, 1), 0);
        const bool inside = alpha < value && value < beta;

        // With several lines the finished ones wait for the end of the depth, to be printed
        // in order of their scores; bounds are printed as they come.
        const bool printNow = inside ? thread->limits->pvCount == 1
                                     : elapsedTime(thread->report->startTime) >= ReportDelay;
        if (thread->index == 0 && !thread->limits->quiet && printNow)
            uciReport(thread->pool, alpha, beta, value);

        if (inside) return value;

        if (value <= alpha) {
            beta        = (alpha + beta) / 2;
            alpha       = std::max(alpha - delta, -(int)MateScore);
            searchDepth = depth;
        } else {
            beta        = std::min(beta + delta, (int)MateScore);
            searchDepth = searchDepth - (std::abs(value) < MateBoundary);
        }
        delta = delta + delta * params->aspirationGrowth / 100;
    }
}

// The number of moves to the mate a winning mate score announces.
int mateDistance(int score) { return (MateScore + 1 - score) / 2; }

// Whether the score is a mate for the side to move in at most moves moves.
bool mateWithin(int score, int moves)
{
    return score > TablebaseWin && mateDistance(score) <= moves;
}

// The slots of the completed depth in order of their scores, best first; equal scores keep
// the order they were searched in. A mate for the side to move scores above any other value
// and a mate against it below, so the plain order of the values is the order of the lines.
void rankLines(const SearchThread* thread, int* order)
{
    const int count = thread->limits->pvCount;
    for (int i = 0; i < count; i++) order[i] = i;
    std::sort(order, order + count, [thread](int a, int b) {
        const int scoreA = thread->slotScores[a], scoreB = thread->slotScores[b];
        return scoreA != scoreB ? scoreA > scoreB : a < b;
    });
}

// The main thread's bookkeeping after a completed depth; true when the search should stop.
// The depth's result is its best line (best the slot of it among the depth's lines), which
// with one line is the only one.
bool mainThreadStops(SearchThread* thread, const PrincipalLine* bestLine, int best)
{
    const SearchLimits* limits = thread->limits;
    SearchReport* report       = thread->report;
    const int depth            = thread->depth;

    report->lastDepth       = depth;
    report->scoreAt[depth]  = thread->slotScores[best];
    report->bestAt[depth]   = thread->slotMoves[best];
    report->ponderAt[depth] = thread->slotPonders[best];
    report->bestLine        = *bestLine;
    const int lines         = limits->pvCount;
    std::memcpy(report->lineScores, thread->slotScores, lines * sizeof(int));
    std::memcpy(report->lineMoves, thread->slotMoves, lines * sizeof(uint16_t));
    std::memcpy(report->linePonders, thread->slotPonders, lines * sizeof(uint16_t));

    const bool pondering = IS_PONDERING.load(std::memory_order_relaxed) != 0;
    if (limits->limitedStrength && limits->nodeLimit
        && nodesSearchedThreadPool(thread->pool) >= limits->nodeLimit)
        return true;

    if (limits->useClock) {
        if (depth > 3) updateTimeManagment(report, depth);
        if (pondering) return false;
        if (terminateTimeManagment(report)) return true;
    }

    if (!limits->useClock && pondering) return false;
    if (limits->useMoveTime && elapsedTime(report->startTime) > limits->moveTime) return true;
    if (limits->useDepth && depth >= limits->depthLimit) return true;
    if (limits->nodeLimit && nodesSearchedThreadPool(thread->pool) >= limits->nodeLimit)
        return true;
    if (limits->mateLimit && mateWithin(thread->slotScores[best], limits->mateLimit)) return true;
    return false;
}

} // namespace

int nextSecondaryDepth(int index, int depth)
{
    const int i = index % 16;
    if ((depth + i) % SkipDepths[i] == 0) depth += SkipSize[i];
    return depth + 1;
}

namespace {

// The depths of one thread; lines holds the main thread's lines of the depth being searched,
// by slot (the other threads keep none). The abort point is set in this frame, which therefore
// holds nothing that a jump could leave half made.
int deepen(SearchThread* thread, PrincipalLine* lines)
{
    const bool mainThread = thread->index == 0;
    for (thread->depth = 1; thread->depth < MaxPly;) {
        // An abort anywhere in this depth lands here; earlier depths and the lines already
        // finished at this depth keep their results.
        if (establishAbortPoint(&thread->abortPoint)) return 0;

        for (thread->pvSlot = 0; thread->pvSlot < thread->limits->pvCount; thread->pvSlot++) {
            const int value                     = aspirationWindow(thread);
            const PrincipalLine* line           = &thread->pvLine;
            thread->slotScores[thread->pvSlot]  = value;
            thread->slotMoves[thread->pvSlot]   = line->moves[0];
            thread->slotPonders[thread->pvSlot] = line->length >= 2 ? line->moves[1] : MOVE_NONE;
            if (mainThread) lines[thread->pvSlot] = *line;
        }

        if (!mainThread) {
            thread->depth = nextSecondaryDepth(thread->index, thread->depth);
            continue;
        }
        int order[256];
        rankLines(thread, order);
        if (thread->limits->pvCount > 1 && !thread->limits->quiet)
            for (int rank = 0; rank < thread->limits->pvCount; rank++)
                uciReportLine(
                    thread->pool, rank + 1, thread->slotScores[order[rank]], &lines[order[rank]]);
        if (mainThreadStops(thread, &lines[order[0]], order[0])) return 0;
        thread->depth++;
    }
    return 0;
}

} // namespace

int iterativeDeepening(SearchThread* thread)
{
    if (thread->count > 8) bindThisThread(thread->index);
    std::vector<PrincipalLine> lines(thread->index == 0 ? thread->limits->pvCount : 0);
    return deepen(thread, lines.data());
}

void formatScore(int score, char* text)
{
    if (score > TablebaseWin)
        std::snprintf(text, 24, "mate %d", mateDistance(score));
    else if (score < -TablebaseWin)
        std::snprintf(text, 24, "mate %d", (-MateScore - score) / 2);
    else
        std::snprintf(text, 24, "cp %d", score);
}

namespace {

// One progress line; root is the position searched, whose material the win/draw/loss figures
// read when they are shown.
void printReportLine(SearchThread* pool, int depth, int multipv, int score, const char* boundText,
    const PrincipalLine* pv, const Board* root)
{
    const SearchThread* main = &pool[0];

    const int hashfull          = hashfullTT();
    const int elapsed           = (int)elapsedTime(main->report->startTime);
    const uint64_t nodes        = nodesSearchedThreadPool(pool);
    const uint64_t tbhits       = tbhitsThreadPool(pool);
    const int nps               = (int)(nodes / (uint64_t)(elapsed + 1) * 1000);
    main->report->reportedNodes = nodes;

    char scoreText[24], wdlText[24] = "";
    formatScore(score, scoreText);
    if (SHOW_WDL.load(std::memory_order_relaxed))
        formatWDL(winDrawLoss(score, wdlMaterial(root),
                      evaluatesWithNetwork(&main->evaluation) ? WdlNetwork : WdlClassical),
            wdlText);

    // The line is written with a single call so that replies of the command loop, printed
    // from another thread, can never land inside it.
    char line[1024];
    int length = std::snprintf(line, sizeof line,
        "info depth %d seldepth %d multipv %d score %s%s%s time %d nodes %llu nps %d tbhits %llu "
        "hashfull %d pv ",
        depth, main->seldepth, multipv, scoreText, boundText, wdlText, elapsed,
        (unsigned long long)nodes, nps, (unsigned long long)tbhits, hashfull);

    for (int i = 0; i < pv->length; i++) {
        moveToString(pv->moves[i], main->board.isChess960, line + length);
        length += (int)std::strlen(line + length);
        line[length++] = ' ';
    }
    line[length++] = '\n';
    writeOutput(line, (size_t)length);
}

} // namespace

void uciReport(SearchThread* pool, int alpha, int beta, int value)
{
    const SearchThread* main = &pool[0];
    const int score          = std::clamp(value, alpha, beta);
    const char* boundText    = score >= beta ? " lowerbound" : score <= alpha ? " upperbound" : "";
    // The root search has just returned: the thread's board is the root position again.
    printReportLine(
        pool, main->depth, main->pvSlot + 1, score, boundText, &main->pvLine, &main->board);
}

void uciReportLine(SearchThread* pool, int multipv, int score, const PrincipalLine* pv)
{
    const SearchThread* main = &pool[0];
    printReportLine(pool, main->depth, multipv, score, "", pv, &main->board);
}

void uciReportFinal(SearchThread* pool, const Board* root)
{
    const SearchReport* report = pool[0].report;
    if (report->lastDepth < 1 || nodesSearchedThreadPool(pool) == report->reportedNodes) return;
    printReportLine(pool, report->lastDepth, 1, report->scoreAt[report->lastDepth], "",
        &report->bestLine, root);
}
