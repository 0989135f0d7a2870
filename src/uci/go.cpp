#include "uci/go.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "board/move.h"
#include "board/movegen.h"
#include "platform/clock.h"
#include "platform/output.h"
#include "search/driver.h"
#include "search/strength.h"
#include "uci/text.h"
#include "uci/uci.h"

Mutex READYLOCK;

namespace {

// Bookkeeping of the go threads, all under GoStateLock. Every go gets a sequence number; a
// "stop" or "ponderhit" applies to every go numbered up to the latest one issued when it
// arrives, even to one that has not reached its search yet (so a "stop" sent right after "go"
// is never lost, and a "ponderhit" sent before the go thread has read "ponder" still counts).
Mutex GoStateLock;
CondVar GoStateChanged;
uint64_t GoIssued     = 0; // go threads started
uint64_t GoFinished   = 0; // go threads that have printed their bestmove
uint64_t StoppedUpTo  = 0;
uint64_t ReleasedUpTo = 0;
bool LaunchTaken      = false;

void printBestMove(uint16_t best, uint16_t ponder, int chess960)
{
    char bestText[6] = "0000", ponderText[6];
    if (best != MOVE_NONE) moveToString(best, chess960, bestText);
    if (ponder != MOVE_NONE) {
        moveToString(ponder, chess960, ponderText);
        printOutput("bestmove %s ponder %s\n", bestText, ponderText);
    } else
        printOutput("bestmove %s \n", bestText);
}

// Every keyword of a "go" line: a searchmoves list ends at the first of them.
const char* const GoKeywords[] = { "wtime", "btime", "winc", "binc", "movestogo", "depth",
    "movetime", "nodes", "mate", "infinite", "ponder", "searchmoves" };

bool isGoKeyword(const char* token)
{
    for (const char* keyword : GoKeywords)
        if (std::strcmp(token, keyword) == 0) return true;
    return false;
}

} // namespace

void parseGoLimits(
    const char* command, int sideToMove, double start, SearchLimits* limits, int* ponder)
{
    char text[GoCommandSize];
    std::snprintf(text, sizeof text, "%s", command);

    long long wtime = 0, btime = 0, winc = 0, binc = 0, movestogo = -1, depth = 0, movetime = 0;
    long long nodes = 0, mate = 0;
    int infinite = 0, clockGiven = 0;
    *ponder = 0;

    struct Keyword {
        const char* name;
        long long* value;
    };
    const Keyword numeric[] = { { "wtime", &wtime }, { "btime", &btime }, { "winc", &winc },
        { "binc", &binc }, { "movestogo", &movestogo }, { "depth", &depth },
        { "movetime", &movetime }, { "nodes", &nodes }, { "mate", &mate } };

    char* save  = nullptr;
    char* token = strtok_r(text, " ", &save); // "go" itself
    while (token && (token = strtok_r(nullptr, " ", &save))) {
        bool matched = false;
        for (const Keyword& k : numeric) {
            if (std::strcmp(token, k.name) != 0) continue;
            char* value = strtok_r(nullptr, " ", &save);
            *k.value    = value ? readInteger(value) : 0;
            if (!value) token = nullptr; // the line ends after the keyword
            matched = true;
            clockGiven |= k.value == &wtime || k.value == &btime;
            break;
        }
        if (matched) continue;
        if (std::strcmp(token, "infinite") == 0) infinite = 1;
        if (std::strcmp(token, "ponder") == 0) *ponder = 1;
    }

    *limits             = SearchLimits {};
    limits->start       = start;
    limits->time        = (double)(sideToMove == BLACK ? btime : wtime);
    limits->inc         = (double)(sideToMove == BLACK ? binc : winc);
    limits->movesToGo   = (double)movestogo;
    limits->moveTime    = (double)movetime;
    limits->depthLimit  = (int)std::clamp(depth, (long long)INT_MIN, (long long)INT_MAX);
    limits->infinite    = infinite;
    limits->useMoveTime = movetime != 0;
    limits->useDepth    = depth != 0;
    limits->nodeLimit   = nodes > 0 ? (uint64_t)nodes : 0;
    limits->mateLimit   = (int)std::clamp(mate, 0LL, (long long)INT_MAX);
    // A node or mate limit without a clock is not a clock of 0 ms: it searches until its own
    // limit, like "infinite". With wtime or btime beside it the clock is managed as well.
    const bool ownLimit = limits->nodeLimit != 0 || limits->mateLimit != 0;
    limits->useClock    = movetime == 0 && depth == 0 && !infinite && (clockGiven || !ownLimit);
}

void parseSearchMoves(const char* command, Board* board, SearchLimits* limits)
{
    char text[GoCommandSize];
    std::snprintf(text, sizeof text, "%s", command);

    Move legal[MAX_MOVES];
    int legalCount = 0;
    genAllLegalMoves(board, legal, &legalCount);

    limits->searchMoveCount = 0;
    bool inList             = false;
    char* save              = nullptr;
    char* token             = strtok_r(text, " ", &save); // "go" itself
    while (token && (token = strtok_r(nullptr, " ", &save))) {
        if (isGoKeyword(token)) {
            inList = std::strcmp(token, "searchmoves") == 0;
            continue;
        }
        if (!inList) continue;
        // A move is taken when it is legal here and not listed yet; anything else is dropped.
        const int found
            = findMoveByText(legal, legalCount, board->isChess960, token, (int)std::strlen(token));
        if (found < 0) continue;
        const uint16_t* listed = limits->searchMoves;
        const uint16_t* end    = listed + limits->searchMoveCount;
        if (std::find(listed, end, legal[found]) == end)
            limits->searchMoves[limits->searchMoveCount++] = legal[found];
    }
}

void* uciGo(void* argument)
{
    const double start = getRealTime();

    GoRequest request;
    uint64_t sequence;
    lockMutex(&GoStateLock);
    request     = *(GoRequest*)argument;
    sequence    = GoIssued;
    LaunchTaken = true;
    wakeAllCondVar(&GoStateChanged);
    // Searches answer in the order of their "go" commands: READYLOCK alone would let a later
    // go thread take the lock first when an earlier one is slow to reach it.
    while (GoFinished + 1 < sequence) waitCondVar(&GoStateChanged, &GoStateLock);
    unlockMutex(&GoStateLock);

    lockMutex(&READYLOCK);
    IS_PONDERING.store(0, std::memory_order_relaxed);

    // The loop's board is only read from here on: "perft" and "print" copy it while this search
    // runs, and counting the legal moves makes and unmakes each of them, so the count and the
    // search work on a copy of their own.
    Board board;
    std::memcpy(&board, request.board, sizeof(Board));

    SearchLimits limits;
    int ponder;
    parseGoLimits(request.command, board.sideToMove, start, &limits, &ponder);
    parseSearchMoves(request.command, &board, &limits);
    limits.network = request.network;

    Move moves[MAX_MOVES];
    int legal = 0;
    genAllLegalMoves(&board, moves, &legal);
    const int rootMoves = limits.searchMoveCount ? limits.searchMoveCount : legal;
    limits.pvCount      = request.multiPV >= rootMoves ? rootMoves : request.multiPV;
    if (request.limitStrength && !limits.infinite) {
        // The level's own node budget (or the "go nodes" one, if smaller) and its own number
        // of lines, in place of MultiPV, so that a level plays as it was calibrated; the clock
        // still applies on top of the budget. An infinite search is analysis: full strength.
        const StrengthPlan plan = strengthPlan(request.elo);
        if (plan.nodes)
            limits.nodeLimit
                = limits.nodeLimit ? std::min(limits.nodeLimit, plan.nodes) : plan.nodes;
        limits.strengthSpread  = plan.spread;
        limits.limitedStrength = 1;
        limits.pvCount         = std::min(plan.lines, rootMoves);
    }
    limits.params = searchParamsFor(limits.limitedStrength ? nullptr : limits.network);

    lockMutex(&GoStateLock);
    if (sequence <= StoppedUpTo) {
        // Stopped before it began: answer after the shortest search.
        limits.infinite = limits.useClock = limits.useMoveTime = 0;
        limits.useDepth                                        = 1;
        limits.depthLimit                                      = 1;
    }
    if (ponder && sequence > ReleasedUpTo) IS_PONDERING.store(1, std::memory_order_relaxed);
    unlockMutex(&GoStateLock);

    uint16_t best = MOVE_NONE, ponderMove = MOVE_NONE;
    if (legal > 0)
        getBestMove(request.threads, &board, &limits, &best, &ponderMove);
    else // the game is over: a GUI still learns the result from the score
        printOutput("info depth 0 score %s\n", board.checkers ? "mate 0" : "cp 0");

    lockMutex(&GoStateLock);
    while (IS_PONDERING.load(std::memory_order_relaxed) && sequence > ReleasedUpTo)
        waitCondVar(&GoStateChanged, &GoStateLock);
    unlockMutex(&GoStateLock);

    printBestMove(best, ponderMove, board.isChess960);
    unlockMutex(&READYLOCK);

    lockMutex(&GoStateLock);
    GoFinished++;
    wakeAllCondVar(&GoStateChanged);
    unlockMutex(&GoStateLock);
    return nullptr;
}

bool startGo(GoRequest* request)
{
    lockMutex(&GoStateLock);
    GoIssued++;
    LaunchTaken = false;
    Thread thread;
    if (!startThread(&thread, uciGo, request)) {
        GoIssued--;
        unlockMutex(&GoStateLock);
        printOutput("info string could not start the search thread\n");
        return false;
    }
    detachThread(&thread); // it ends on its own; "stop" waits through the counters
    while (!LaunchTaken) waitCondVar(&GoStateChanged, &GoStateLock);
    unlockMutex(&GoStateLock);
    return true;
}

void ponderhitGo()
{
    lockMutex(&GoStateLock);
    ReleasedUpTo = GoIssued;
    IS_PONDERING.store(0, std::memory_order_relaxed);
    wakeAllCondVar(&GoStateChanged);
    unlockMutex(&GoStateLock);
}

void stopGo()
{
    lockMutex(&GoStateLock);
    StoppedUpTo = ReleasedUpTo = GoIssued;
    IS_PONDERING.store(0, std::memory_order_relaxed);
    ABORT_SIGNAL.store(1, std::memory_order_relaxed);
    wakeAllCondVar(&GoStateChanged);
    while (GoFinished < GoIssued) {
        waitCondVarFor(&GoStateChanged, &GoStateLock, 5);
        // The driver clears the flag when a search begins: a go that had not reached its
        // search when the stop came is aborted once it has.
        ABORT_SIGNAL.store(1, std::memory_order_relaxed);
    }
    unlockMutex(&GoStateLock);
}

bool goRunning()
{
    lockMutex(&GoStateLock);
    bool running = GoFinished < GoIssued;
    unlockMutex(&GoStateLock);
    return running;
}

void waitGo()
{
    lockMutex(&GoStateLock);
    while (GoFinished < GoIssued) waitCondVar(&GoStateChanged, &GoStateLock);
    unlockMutex(&GoStateLock);
}
