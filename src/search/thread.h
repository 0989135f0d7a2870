#pragma once

// The search threads: one record per configured thread holding everything a thread needs to
// search on its own (a private root board, the per-ply stacks of the current path, the
// move-ordering memories, node counters and per-line results), the limits of a "go" and the
// driver's report. Only the transposition table and the flags below are shared.

#include <atomic>
#include <cstdint>

#include "board/board.h"
#include "board/move.h"
#include "eval/evaluation.h"
#include "eval/score.h"
#include "platform/abort.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "search/correction.h"
#include "search/params.h"
#include "search/tt.h"

// 1 tells every search thread to leave its search at its next node.
extern std::atomic<int> ABORT_SIGNAL;
// 1 while the running search is a ponder search that has not been released.
extern std::atomic<int> IS_PONDERING;

constexpr int PLY_LEAD = 4; // heights -4..-1 of the per-ply stacks read as empty

struct PrincipalLine {
    uint16_t moves[MaxPly];
    int length;
};

struct SearchLimits {
    double start; // tick count at the "go"
    double time; // side to move's clock, ms
    double inc; // side to move's increment, ms
    double movesToGo; // -1 when not given
    double moveTime;
    int infinite;
    int useMoveTime;
    int useClock;
    int useDepth;
    int depthLimit;
    int pvCount;
    uint64_t nodeLimit; // stop once the whole pool has searched this many nodes; 0 = no limit
    int mateLimit; // stop once a mate in this many moves or fewer is proven; 0 = no limit
    int searchMoveCount; // the root searches only searchMoves; 0 = every legal move
    uint16_t searchMoves[MAX_MOVES];
    int strengthSpread; // UCI_LimitStrength: the spread of the choice among the lines, 0 = none
    // UCI_LimitStrength: the main thread searches alone, and its node budget holds while
    // pondering too (the answer then waits for "ponderhit"), so that a level plays as it was
    // calibrated whatever the Threads and Ponder settings.
    int limitedStrength;
    int quiet; // prints nothing: no progress lines, no tablebase root line
    const Network* network; // the network to evaluate with; nullptr: the classical evaluation
    // The search's numbers: the classical table unless the one who fills the limits chooses
    // (searchParamsFor, from the evaluation the search will use).
    const SearchParams* params = &ClassicalSearchParams;
};

struct SearchReport {
    int lastDepth;
    int scoreAt[MaxPly];
    uint16_t bestAt[MaxPly];
    uint16_t ponderAt[MaxPly];
    double startTime;
    double targetTime;
    double softCap;
    double hardCap;
    int pvInstability;
#ifdef TARNWICK_TUNE
    // The soft limit's factor by the best move's share of the nodes, and the main thread's
    // nodes at the root by each move's origin and destination (tune builds only).
    double nodeShareScale;
    uint64_t rootNodes;
    uint64_t rootMoveNodes[64][64];
#endif
    const SearchParams* params = &ClassicalSearchParams; // the search's, for the time manager
    PrincipalLine bestLine; // the best line of the last completed depth
    // Every line of the last completed depth: a search stopped inside a depth has slots of two
    // depths, so a choice among the lines reads these.
    int lineScores[256];
    uint16_t lineMoves[256];
    uint16_t linePonders[256];
    uint64_t reportedNodes; // the node count of the latest progress line
};

struct SearchThread {
    Board board;
    PrincipalLine pvLine;
    SearchLimits* limits;
    SearchReport* report;
    int pvSlot;
    int slotScores[256];
    uint16_t slotMoves[256];
    uint16_t slotPonders[256];
    PackedScore contempt;
    int depth;
    int seldepth;
    uint64_t nodes; // written by the owner only; read by others through nodesOf
    uint64_t tbhits; // likewise
    uint64_t nextCheck; // node count at which terminateSearchEarly next looks at the limits
    // A copy of the search's table (its limits'): read at every node beside the thread's own
    // fields, one load each, where a pointer to the shared table costs a second one.
    SearchParams params;
    int evalAtPlyStore[MaxPly + PLY_LEAD];
    uint16_t moveAtPlyStore[MaxPly + PLY_LEAD];
    int pieceAtPlyStore[MaxPly + PLY_LEAD];
    int* evalAtPly; // = store + PLY_LEAD, so heights -4..127 are valid
    uint16_t* moveAtPly;
    int* pieceAtPly;
    UndoRecord undoAtPly[MaxPly + PLY_LEAD];
    PawnKingCache pawnKingCache;
    EvalCache evalCache;
    uint16_t killers[MaxPly + 1][2];
    uint16_t counterMoves[2][6][64];
    int16_t history[2][64][64];
    int16_t contHistory[2][6][64][6][64];
    CorrectionHistory correction; // written only while the search's table switches it on
    // Noisy moves by side, moving piece type, destination and captured type (6 for none, a
    // promotion's), in the network's search when its table switches it on.
    int16_t captureHistory[2][6][64][8];
    // The double extensions on the path to each height (the network's search, while its table
    // allows them).
    uint8_t doubleExtensions[MaxPly + 1];
    int index;
    int count;
    SearchThread* pool;
    AbortPoint abortPoint; // where an aborted search lands, inside iterativeDeepening
    Thread osThread; // the system thread of a secondary record during a search
    LargeMemory poolMemory; // in the first record: the block that holds the whole pool
    // The evaluation of this search, which reads the path from the per-ply stacks above.
    EvalState evaluation;
};

// The counters are written by their own thread only and summed by the main thread while the
// others run; relaxed atomic accesses keep that well defined at the cost of a plain move.
inline uint64_t nodesOf(SearchThread* thread)
{
    return std::atomic_ref<uint64_t>(thread->nodes).load(std::memory_order_relaxed);
}
inline uint64_t tbhitsOf(SearchThread* thread)
{
    return std::atomic_ref<uint64_t>(thread->tbhits).load(std::memory_order_relaxed);
}
inline void countNode(SearchThread* thread)
{
    std::atomic_ref<uint64_t>(thread->nodes).store(thread->nodes + 1, std::memory_order_relaxed);
}
inline void countTbhit(SearchThread* thread)
{
    std::atomic_ref<uint64_t>(thread->tbhits).store(thread->tbhits + 1, std::memory_order_relaxed);
}

// Allocates count >= 1 zeroed records in one block. Returns nullptr when the memory cannot be
// had: the caller should then keep its previous pool (create the new pool before deleting the
// old one).
SearchThread* createThreadPool(int count);
void deleteThreadPool(SearchThread* pool);
// Empties every memory a search leaves in the records: caches, histories, correction history.
void resetThreadPool(SearchThread* pool);
// Empties the correction history alone (bench, between positions whose move-ordering
// histories it keeps).
void clearCorrectionHistories(SearchThread* pool);
void newSearchThreadPool(
    SearchThread* pool, const Board* board, SearchLimits* limits, SearchReport* report);
// The contempt of a search from this root, from White's point of view, as the options stand.
PackedScore rootContempt(const Board* board);
uint64_t nodesSearchedThreadPool(SearchThread* pool);
uint64_t tbhitsThreadPool(SearchThread* pool);

// The search's make and unmake: record the move in the per-ply stacks, make it, and reject it
// (already unmade, returning 0) when it leaves the mover's king attacked. MOVE_NULL makes the
// null move. Inline: the search makes a move at nearly every node.
inline int apply(SearchThread* thread, Board* board, uint16_t move, int height)
{
    UndoRecord* undo = &thread->undoAtPly[height];

    if (move == MOVE_NULL) {
        thread->moveAtPly[height] = MOVE_NULL;
        applyNullMove(board, undo);
        return 1;
    }

    thread->moveAtPly[height]  = move;
    thread->pieceAtPly[height] = pieceType(board->pieceOn[moveFrom(move)]);
    return applyLegal(board, move, undo);
}

inline void revert(SearchThread* thread, Board* board, uint16_t move, int height)
{
    if (move == MOVE_NULL)
        revertNullMove(board, &thread->undoAtPly[height]);
    else
        revertMove(board, move, &thread->undoAtPly[height]);
}
