#include "uci/bench.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "board/movegen.h"
#include "platform/clock.h"
#include "platform/output.h"
#include "search/driver.h"
#include "search/thread.h"
#include "search/tt.h"
#include "uci/uci.h"

int runBenchmark(int argc, char** argv)
{
    const int depth           = argc > 2 ? (int)readInteger(argv[2]) : 13;
    int threadCount           = argc > 3 ? (int)readInteger(argv[3]) : 1;
    const long long megabytes = argc > 4 ? readInteger(argv[4]) : 16;

    if (threadCount < 1) threadCount = 1; // a pool has at least its main thread
    setThreadsTT(threadCount);
    // A table cut to the memory there is searches differently: say so beside the node count.
    TTSizeReport size;
    if (!initTT(megabytes > 0 ? (uint64_t)megabytes : 2, &size))
        printOutput("info string Hash is %lluMB instead of %lluMB: the node count differs\n",
            (unsigned long long)size.allocatedMB, (unsigned long long)size.requestedMB);
    SearchThread* pool = createThreadPool(threadCount);
    if (!pool) {
        printOutput("info string could not allocate %d threads\n", threadCount);
        return 1;
    }

    Board board;
    SearchLimits limits = {};
    limits.useDepth     = 1;
    limits.depthLimit   = depth;
    limits.pvCount      = 1;
    limits.params       = searchParamsInUse(0);

    const double t0 = getRealTime();
    uint64_t total  = 0;
    for (int i = 0; i < BenchmarkCount; i++) {
        printOutput("\nPosition #%d: %s\n", i + 1, BenchmarkFENs[i]);
        boardFromFEN(&board, BenchmarkFENs[i], 0);
        uint16_t best, ponder;
        limits.start = getRealTime();
        getBestMove(pool, &board, &limits, &best, &ponder);
        total += nodesSearchedThreadPool(pool);
        clearTT();
    }

    const double t1 = getRealTime();
    printOutput("Time  : %dms\n", (int)(t1 - t0));
    printOutput("Nodes : %" PRIu64 "\n", total);
    double elapsed = getRealTime() - t0;
    if (elapsed <= 0) elapsed = 1; // no time measured at all counts as one millisecond
    printOutput("NPS   : %d\n", (int)(total / (elapsed / 1000.0)));

    deleteThreadPool(pool);
    return 0;
}

void uciPerft(const Board* board, const char* line)
{
    // The depth follows "perft" and one blank; the count runs on a copy so that the loop's
    // board is never written while a search may still read it.
    // A number beyond the int range is held at its edge rather than wrapped into a small depth.
    const long long asked = std::strlen(line) > 6 ? readInteger(line + 6) : 0;
    const int depth       = (int)std::clamp(asked, (long long)INT_MIN, (long long)INT_MAX);
    static Board scratch;
    std::memcpy(&scratch, board, sizeof(Board));
    const uint64_t count = depth >= 1 ? perft(&scratch, depth) : 1;
    printOutput("%" PRIu64 "\n", count);
}

void uciPrint(const Board* board) { printBoard(board); }

void uciBench(const char* line)
{
    // The words of the line stand where the program's arguments would: "bench 10 4 64".
    char text[256];
    std::snprintf(text, sizeof text, "%s", line);
    char program[] = "tarnwick";
    char* words[8] = { program };
    int count      = 1;
    char* save     = nullptr;
    for (char* word = strtok_r(text, " ", &save); word && count < 8;
         word       = strtok_r(nullptr, " ", &save))
        words[count++] = word;

    TTSetAside session;
    setAsideTT(&session);
    runBenchmark(count, words);
    restoreTT(&session);
}
