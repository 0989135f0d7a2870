#include "search/thread.h"

#include <cstring>

#include "platform/memory.h"
#include "search/driver.h"
#include "search/search.h"

std::atomic<int> ABORT_SIGNAL { 0 };
std::atomic<int> IS_PONDERING { 0 };

SearchThread* createThreadPool(int count)
{
    if (count < 1) count = 1;

    // One zeroed block in large pages where the system gives them: every record holds tables
    // the search reads at random (histories, the evaluation and pawn-king caches, about 2.7 MB
    // a thread), which in small pages cost an address-translation miss on many reads. The
    // records are plain data, so zeroed memory brings them to life.
    const size_t bytes
        = ((size_t)count * sizeof(SearchThread) + LargeMemoryUnit - 1) & ~(LargeMemoryUnit - 1);
    LargeMemory block;
    if (!reserveLargeMemory(bytes, &block)) return nullptr;
    SearchThread* pool = (SearchThread*)block.data;
    pool->poolMemory   = block;

    for (int i = 0; i < count; i++) {
        SearchThread* thread = &pool[i];
        thread->index        = i;
        thread->count        = count;
        thread->pool         = pool;
        thread->evalAtPly    = thread->evalAtPlyStore + PLY_LEAD;
        thread->moveAtPly    = thread->moveAtPlyStore + PLY_LEAD;
        thread->pieceAtPly   = thread->pieceAtPlyStore + PLY_LEAD;
        initEvalState(&thread->evaluation,
            SearchPath { thread->moveAtPly, thread->pieceAtPly, thread->undoAtPly });
    }
    resetThreadPool(pool);
    return pool;
}

void deleteThreadPool(SearchThread* pool)
{
    if (!pool) return;
    LargeMemory block = pool->poolMemory;
    releaseLargeMemory(&block);
}

void resetThreadPool(SearchThread* pool)
{
    for (int i = 0; i < pool->count; i++) {
        SearchThread* thread = &pool[i];
        std::memset(&thread->pawnKingCache, 0, sizeof(thread->pawnKingCache));
        std::memset(&thread->evalCache, 0, sizeof(thread->evalCache));
        std::memset(thread->killers, 0, sizeof(thread->killers));
        std::memset(thread->counterMoves, 0, sizeof(thread->counterMoves));
        std::memset(thread->history, 0, sizeof(thread->history));
        std::memset(thread->contHistory, 0, sizeof(thread->contHistory));
        std::memset(thread->captureHistory, 0, sizeof(thread->captureHistory));
    }
    clearCorrectionHistories(pool);
}

void clearCorrectionHistories(SearchThread* pool)
{
    for (int i = 0; i < pool->count; i++)
        std::memset(&pool[i].correction, 0, sizeof(pool[i].correction));
}

PackedScore rootContempt(const Board* board)
{
    // The side to move at the root avoids draws. The options are read as relaxed atomics (the
    // command loop may set them at any time).
    const int dp = std::atomic_ref<int>(ContemptDrawPenalty).load(std::memory_order_relaxed);
    const int cc = std::atomic_ref<int>(ContemptComplexity).load(std::memory_order_relaxed);
    return board->sideToMove == WHITE ? packScore(dp + cc, dp) : packScore(-dp - cc, -dp);
}

void newSearchThreadPool(
    SearchThread* pool, const Board* board, SearchLimits* limits, SearchReport* report)
{
    const PackedScore chosen = rootContempt(board);
    // A limited strength always plays with the classical evaluation it was calibrated with.
    const Network* network = limits->limitedStrength ? nullptr : limits->network;

    for (int i = 0; i < pool->count; i++) {
        SearchThread* thread = &pool[i];
        thread->limits       = limits;
        thread->report       = report;
        thread->params       = *limits->params;
        std::atomic_ref<uint64_t>(thread->nodes).store(0, std::memory_order_relaxed);
        std::atomic_ref<uint64_t>(thread->tbhits).store(0, std::memory_order_relaxed);
        std::memcpy(&thread->board, board, sizeof(Board));
        thread->contempt = chosen;
        resetEvalState(&thread->evaluation, network, &thread->board);
    }
    // Once every counter is zero: with a node limit the first check is placed by the pool's sum.
    for (int i = 0; i < pool->count; i++) pool[i].nextCheck = nextNodeCheck(&pool[i], 0);
}

uint64_t nodesSearchedThreadPool(SearchThread* pool)
{
    uint64_t nodes = 0;
    for (int i = 0; i < pool->count; i++) nodes += nodesOf(&pool[i]);
    return nodes;
}

uint64_t tbhitsThreadPool(SearchThread* pool)
{
    uint64_t tbhits = 0;
    for (int i = 0; i < pool->count; i++) tbhits += tbhitsOf(&pool[i]);
    return tbhits;
}
