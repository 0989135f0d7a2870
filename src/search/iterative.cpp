#include "search/iterative.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

        if (thread->index == 0 && !thread->limits->quiet
            && (inside || elapsedTime(thread->report->startTime) >= ReportDelay))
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

// The main thread's bookkeeping after a completed depth; true when the search should stop.
bool mainThreadStops(SearchThread* thread, const PrincipalLine* firstLine)
{
    const SearchLimits* limits = thread->limits;
    SearchReport* report       = thread->report;
    const int depth            = thread->depth;

    report->lastDepth       = depth;
    report->scoreAt[depth]  = thread->slotScores[0];
    report->bestAt[depth]   = thread->slotMoves[0];
    report->ponderAt[depth] = thread->slotPonders[0];
    report->bestLine        = *firstLine;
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
    if (limits->mateLimit && mateWithin(thread->slotScores[0], limits->mateLimit)) return true;
    return false;
}

} // namespace

int nextSecondaryDepth(int index, int depth)
{
    const int i = index % 16;
    if ((depth + i) % SkipDepths[i] == 0) depth += SkipSize[i];
    return depth + 1;
}

int iterativeDeepening(SearchThread* thread)
{
    if (thread->count > 8) bindThisThread(thread->index);

    PrincipalLine firstLine; // line 0 of the depth being searched (main thread)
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
            if (thread->pvSlot == 0 && thread->index == 0) firstLine = *line;
        }

        if (thread->index != 0)
            thread->depth = nextSecondaryDepth(thread->index, thread->depth);
        else if (mainThreadStops(thread, &firstLine))
            return 0;
        else
            thread->depth++;
    }
    return 0;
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
        formatWDL(winDrawLoss(score, wdlMaterial(root), main->useNnue ? WdlNetwork : WdlClassical),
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

void uciReportFinal(SearchThread* pool, const Board* root)
{
    const SearchReport* report = pool[0].report;
    if (report->lastDepth < 1 || nodesSearchedThreadPool(pool) == report->reportedNodes) return;
    printReportLine(pool, report->lastDepth, 1, report->scoreAt[report->lastDepth], "",
        &report->bestLine, root);
}
