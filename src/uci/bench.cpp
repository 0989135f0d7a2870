#include "uci/bench.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "board/move.h"
#include "board/movegen.h"
#include "platform/clock.h"
#include "platform/output.h"
#include "search/driver.h"
#include "search/thread.h"
#include "search/tt.h"
#include "uci/text.h"
#include "uci/uci.h"

namespace {

// Whether the word is a whole number: an optional sign and at least one digit, nothing else.
bool isNumber(const char* word)
{
    word += *word == '+' || *word == '-';
    const size_t digits = std::strspn(word, "0123456789");
    return digits > 0 && word[digits] == '\0';
}

int intArgument(const char* word)
{
    return (int)std::clamp(readInteger(word), (long long)INT_MIN, (long long)INT_MAX);
}

} // namespace

int runBenchmark(int argc, char** argv, const Network* network)
{
    // A word that is no number would read as 0, and a benchmark unlike the one asked for
    // would run: nothing runs instead.
    for (int i = 2; i < argc; i++)
        if (!isNumber(argv[i])) {
            printOutput("info string bench takes numbers (bench [depth [threads [hashMB]]]), "
                        "not '%s': nothing run\n",
                argv[i]);
            return 1;
        }

    const int depth           = argc > 2 ? intArgument(argv[2]) : 13;
    int threadCount           = argc > 3 ? intArgument(argv[3]) : 1;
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
    limits.network      = network;
    limits.params       = searchParamsFor(network);

    const double t0 = getRealTime();
    uint64_t total  = 0;
    for (int i = 0; i < BenchmarkCount; i++) {
        printOutput("\nPosition #%d: %s\n", i + 1, BenchmarkFENs[i]);
        boardFromFEN(&board, BenchmarkFENs[i], 0);
        uint16_t best, ponder;
        limits.start = getRealTime();
        getBestMove(pool, &board, &limits, &best, &ponder);
        total += nodesSearchedThreadPool(pool);
        // Each position on its own: the table and the correction history forgotten (the
        // move-ordering histories carry over, as the signature was taken with them).
        clearTT();
        clearCorrectionHistories(pool);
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

void uciPerftDivide(const Board* board, const char* line)
{
    const long long asked = std::strlen(line) > 6 ? readInteger(line + 6) : 0;
    const int depth       = (int)std::clamp(asked, (long long)INT_MIN, (long long)INT_MAX);
    static Board scratch;
    std::memcpy(&scratch, board, sizeof(Board));

    // The lines are put together first and written in one call, so that a line printed by a
    // running search cannot land among them.
    static char text[MAX_MOVES * 32 + 32];
    size_t used    = 0;
    uint64_t total = 1;
    if (depth >= 1) {
        Move moves[MAX_MOVES];
        int count = 0;
        genAllLegalMoves(&scratch, moves, &count);
        total = 0;
        UndoRecord undo;
        for (int i = 0; i < count; i++) {
            applyMove(&scratch, moves[i], &undo);
            const uint64_t leaves = perft(&scratch, depth - 1);
            revertMove(&scratch, moves[i], &undo);
            total += leaves;
            char move[6];
            moveToString(moves[i], scratch.isChess960, move);
            used += (size_t)std::snprintf(
                text + used, sizeof text - used, "%s: %" PRIu64 "\n", move, leaves);
        }
    }
    std::snprintf(text + used, sizeof text - used, "%" PRIu64 "\n", total);
    printOutput("%s", text);
}

void uciPrint(const Board* board) { printBoard(board); }

void uciBench(const char* line, const Network* network)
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
    runBenchmark(count, words, network);
    restoreTT(&session);
}
