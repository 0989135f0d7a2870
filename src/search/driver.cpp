#include "search/driver.h"

#include <cstring>

#include "board/board.h"
#include "board/movegen.h"
#include "search/iterative.h"
#include "search/strength.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebase/tablebases.h"

int ContemptDrawPenalty = 12;
int ContemptComplexity  = 12;

namespace {

// Whether the last search evaluated with the network: the stored evaluations of one kind are
// no use to the other.
int LastSearchUsedNetwork = -1;

void* secondaryThreadMain(void* arg)
{
    iterativeDeepening((SearchThread*)arg);
    return nullptr;
}

} // namespace

void getBestMove(SearchThread* threads, Board* board, SearchLimits* limits, uint16_t* best,
    uint16_t* ponder, int* score)
{
    SearchReport report {};
    if (score) *score = NoScore;

    if (tablebasesProbeDTZ(
            board, best, ponder, limits->searchMoves, limits->searchMoveCount, !limits->quiet))
        return;

    // The moves of the root decide what can be answered without a search, and are the answer
    // of last resort when the search is stopped before its first depth.
    Board scratch;
    std::memcpy(&scratch, board, sizeof(Board));
    uint16_t legal[MAX_MOVES];
    int legalCount = 0;
    genAllLegalMoves(&scratch, legal, &legalCount);
    const uint16_t* rootMoves = limits->searchMoveCount ? limits->searchMoves : legal;
    const int rootCount       = limits->searchMoveCount ? limits->searchMoveCount : legalCount;

    *best   = legalCount ? rootMoves[0] : MOVE_NONE;
    *ponder = MOVE_NONE;
    if (!legalCount) return; // checkmate or stalemate: nothing to search

    // The search needs at least one line and can search no more lines than there are moves.
    if (limits->pvCount < 1) limits->pvCount = 1;
    if (limits->pvCount > rootCount) limits->pvCount = rootCount;

    ABORT_SIGNAL.store(0, std::memory_order_relaxed);
    initTimeManagment(limits, &report);
    updateTT();

    newSearchThreadPool(threads, board, limits, &report);
    const int usesNetwork = evaluatesWithNetwork(&threads->evaluation);
    if (LastSearchUsedNetwork >= 0 && LastSearchUsedNetwork != usesNetwork) {
        resetThreadPool(threads);
        clearTT();
    }
    LastSearchUsedNetwork = usesNetwork;

    // A secondary thread that cannot be started simply does not help.
    const int helpers = limits->limitedStrength ? 1 : threads->count;
    for (int i = 1; i < threads->count; i++)
        threads[i].osThread.started
            = i < helpers && startThread(&threads[i].osThread, secondaryThreadMain, &threads[i]);

    iterativeDeepening(&threads[0]);

    ABORT_SIGNAL.store(1, std::memory_order_relaxed);
    for (int i = 1; i < threads->count; i++)
        if (threads[i].osThread.started) joinThread(&threads[i].osThread);

    if (report.lastDepth > 0) {
        *best   = report.bestAt[report.lastDepth];
        *ponder = report.ponderAt[report.lastDepth];
        if (score) *score = report.scoreAt[report.lastDepth];
        // A node-limited search ends with the count of all it searched, for the tools that
        // compare it with the limit.
        if (limits->nodeLimit && !limits->quiet) uciReportFinal(threads, board);
    }
    if (report.lastDepth > 0 && limits->strengthSpread > 0 && limits->pvCount > 1) {
        // A limited strength plays one of its lines: each holds the result of the last depth
        // it completed.
        const int line = chooseStrengthLine(
            report.lineScores, limits->pvCount, limits->strengthSpread, strengthRandom());
        *best   = report.lineMoves[line];
        *ponder = report.linePonders[line];
    }
}
