#include "uci/uci.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/attacks.h"
#include "board/masks.h"
#include "board/move.h"
#include "board/movegen.h"
#include "eval/nnue.h"
#include "eval/psqt.h"
#include "eval/trace.h"
#include "search/driver.h"
#include "search/search.h"
#include "search/strength.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "search/wdl.h"
#include "tablebase/tablebases.h"
#include "uci/bench.h"

#if defined(TARNWICK_PEXT)
#define TARNWICK_NAME "Tarnwick 12.00 (PEXT)"
#elif defined(TARNWICK_POPCNT)
#define TARNWICK_NAME "Tarnwick 12.00 (POPCNT)"
#else
#define TARNWICK_NAME "Tarnwick 12.00"
#endif

namespace {

// The repetition history kept across game moves: repetitions further back than the fifty-move
// window cannot matter, and the search needs room of its own on top.
constexpr int KeptHistory = 256;

long long clampValue(long long value, long long low, long long high)
{
    return value < low ? low : value > high ? high : value;
}

// Whether the text is one well-formed move in coordinates: four characters of squares and an
// optional fifth one for the promotion piece, followed by a blank or the end of the line.
int moveTextLength(const char* text)
{
    for (int i = 0; i < 4; i++) {
        const char c = text[i];
        if (i % 2 == 0 ? (c < 'a' || c > 'h') : (c < '1' || c > '8')) return 0;
    }
    if (text[4] == '\0' || text[4] == ' ') return 4;
    if (text[5] == '\0' || text[5] == ' ') return 5;
    return 0;
}

void printUciIdentity()
{
    std::printf("id name " TARNWICK_NAME "\n"
                "id author Orlenfeld\n"
                "option name Hash type spin default 16 min 2 max 65536\n"
                "option name Clear Hash type button\n"
                "option name Threads type spin default 1 min 1 max 2048\n"
                "option name MultiPV type spin default 1 min 1 max 256\n"
                "option name ContemptDrawPenalty type spin default 12 min -300 max 300\n"
                "option name ContemptComplexity type spin default 12 min -100 max 100\n"
                "option name MoveOverhead type spin default 100 min 0 max 10000\n"
                "option name SyzygyPath type string default <empty>\n"
                "option name SyzygyProbeDepth type spin default 0 min 0 max 127\n"
                "option name Ponder type check default false\n"
                "option name UCI_Chess960 type check default false\n"
                "option name UCI_LimitStrength type check default false\n"
                "option name UCI_Elo type spin default %d min %d max %d\n"
                "option name UCI_ShowWDL type check default false\n"
                "option name UseNNUE type check default %s\n"
                "option name EvalFile type string default %s\n"
                "uciok\n",
        StrengthEloDefault, StrengthEloMin, StrengthEloMax,
        EmbeddedNetworkWanted ? "true" : "false", EmbeddedNetworkName);
    std::fflush(stdout);
}

// Options that a running search reads are stored as relaxed atomics: a GUI does not change them
// during a search, but one that does must not make it a data race.
int setSharedOption(int* option, long long value)
{
    std::atomic_ref<int>(*option).store((int)value, std::memory_order_relaxed);
    return (int)value;
}

// Commands that replace what a search works with wait for it to end first ("stop").
void stopRunningSearch()
{
    if (goRunning()) stopGo();
}

// "ucinewgame" and the Clear Hash button: the next search starts with no memory of earlier
// ones (the table and every thread's history tables emptied).
void clearSearchMemory(UciState* state)
{
    stopRunningSearch();
    resetThreadPool(state->threads);
    clearTT();
}

} // namespace

bool strEquals(const char* text, const char* word) { return std::strcmp(text, word) == 0; }

bool strStartsWith(const char* text, const char* word)
{
    return std::strncmp(text, word, std::strlen(word)) == 0;
}

bool strContains(const char* text, const char* word) { return std::strstr(text, word) != nullptr; }

long long readInteger(const char* text)
{
    while (*text == ' ' || *text == '\t') text++;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        if (value > (long long)INT_MAX * 1024) break; // saturate far beyond any option range
    }
    return negative ? -value : value;
}

void initTables()
{
    initAttacks();
    initMasks();
    buildPSQT();
    initLMRTable();
    initZobrist();
}

void initEngine(UciState* state)
{
    initTables();

    // The option advertises 100 ms; start with what it says.
    MoveOverhead = 100;

    // The built-in network was checked when the program was built.
    loadNetwork(&ActiveNetwork, EmbeddedNetworkData, EmbeddedNetworkSize);
    UseNNUE = EmbeddedNetworkWanted;

    initTT(16);
    state->threads       = createThreadPool(1);
    state->threadCount   = 1;
    state->multiPV       = 1;
    state->chess960      = 0;
    state->limitStrength = 0;
    state->elo           = StrengthEloDefault;
    boardFromFEN(&state->board, StartPosition, 0);
}

// The text after an option's prefix, or nullptr when the line does not begin with it.
static const char* optionValue(const char* line, const char* prefix)
{
    return strStartsWith(line, prefix) ? line + std::strlen(prefix) : nullptr;
}

// A check option takes "true" or "false" (the start of the value decides); any other value
// changes nothing and gets no reply. True when the option was set.
static bool setCheckOption(const char* line, const char* name, int* option)
{
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "setoption name %s value ", name);
    const char* value = optionValue(line, prefix);
    if (!value || !(strStartsWith(value, "true") || strStartsWith(value, "false"))) return false;
    *option = strStartsWith(value, "true");
    std::printf("info string set %s to %s\n", name, *option ? "true" : "false");
    return true;
}

void uciSetOption(UciState* state, const char* line)
{
    const char* value;

    if ((value = optionValue(line, "setoption name Hash value "))) {
        const long long megabytes = clampValue(readInteger(value), 2, 65536);
        stopRunningSearch();
        TTSizeReport size;
        initTT((uint64_t)megabytes, &size);
        if (size.fittingMB < size.requestedMB)
            std::printf("info string Hash of %lluMB is more than the %lluMB this process may use, "
                        "taking %lluMB\n",
                (unsigned long long)size.requestedMB, (unsigned long long)size.availableMB,
                (unsigned long long)size.fittingMB);
        if (size.allocatedMB < size.fittingMB)
            std::printf("info string could not allocate %lluMB for Hash, taking %lluMB\n",
                (unsigned long long)size.fittingMB, (unsigned long long)size.allocatedMB);
        std::printf("info string set Hash to %dMB\n", hashSizeMBTT());
    }

    // A button has no value; a GUI may still send an empty one.
    if ((value = optionValue(line, "setoption name Clear Hash"))
        && (*value == '\0' || *value == ' ')) {
        clearSearchMemory(state);
        std::printf("info string Hash cleared\n");
    }

    if ((value = optionValue(line, "setoption name Threads value "))) {
        const int count = (int)clampValue(readInteger(value), 1, 2048);
        stopRunningSearch();
        SearchThread* pool = createThreadPool(count);
        if (pool) {
            deleteThreadPool(state->threads);
            state->threads     = pool;
            state->threadCount = count;
            setThreadsTT(count);
            std::printf("info string set Threads to %d\n", count);
        } else
            std::printf("info string could not allocate %d threads, keeping %d\n", count,
                state->threadCount);
    }

    if ((value = optionValue(line, "setoption name MultiPV value "))) {
        state->multiPV = (int)clampValue(readInteger(value), 1, 256);
        std::printf("info string set MultiPV to %d\n", state->multiPV);
    }

    if ((value = optionValue(line, "setoption name ContemptDrawPenalty value "))) {
        const int penalty
            = setSharedOption(&ContemptDrawPenalty, clampValue(readInteger(value), -300, 300));
        std::printf("info string set ContemptDrawPenalty to %d\n", penalty);
    }

    if ((value = optionValue(line, "setoption name ContemptComplexity value "))) {
        const int complexity
            = setSharedOption(&ContemptComplexity, clampValue(readInteger(value), -100, 100));
        std::printf("info string set ContemptComplexity to %d\n", complexity);
    }

    if ((value = optionValue(line, "setoption name MoveOverhead value "))) {
        const int overhead
            = setSharedOption(&MoveOverhead, clampValue(readInteger(value), 0, 10000));
        std::printf("info string set MoveOverhead to %d\n", overhead);
    }

    if ((value = optionValue(line, "setoption name SyzygyPath value "))) {
        stopRunningSearch();
        tb_init_impl(value);
        std::printf("info string set SyzygyPath to %s\n", value);
    }

    if ((value = optionValue(line, "setoption name SyzygyProbeDepth value "))) {
        const int depth = (int)clampValue(readInteger(value), 0, 127);
        TB_PROBE_DEPTH.store(depth, std::memory_order_relaxed);
        std::printf("info string set SyzygyProbeDepth to %u\n", (unsigned)depth);
    }

    setCheckOption(line, "UCI_Chess960", &state->chess960);
    setCheckOption(line, "UCI_LimitStrength", &state->limitStrength);

    if ((value = optionValue(line, "setoption name UCI_Elo value "))) {
        state->elo = (int)clampValue(readInteger(value), StrengthEloMin, StrengthEloMax);
        std::printf("info string set UCI_Elo to %d\n", state->elo);
    }

    int showWDL;
    if (setCheckOption(line, "UCI_ShowWDL", &showWDL))
        SHOW_WDL.store(showWDL, std::memory_order_relaxed);

    // The stored evaluations (the caches, the table's) belong to the evaluation that made them.
    int useNnue;
    if (setCheckOption(line, "UseNNUE", &useNnue) && useNnue != UseNNUE) {
        clearSearchMemory(state);
        setSharedOption(&UseNNUE, useNnue);
    }

    // The built-in network by its name, any other value a file; a file that cannot be used
    // leaves the network as it was.
    if ((value = optionValue(line, "setoption name EvalFile value "))) {
        stopRunningSearch();
        char reason[128];
        if (strEquals(value, EmbeddedNetworkName))
            loadNetwork(&ActiveNetwork, EmbeddedNetworkData, EmbeddedNetworkSize);
        else if (!loadNetworkFile(&ActiveNetwork, value, reason, sizeof reason)) {
            std::printf("info string EvalFile %s: %s\n", value, reason);
            std::fflush(stdout);
            return;
        }
        clearSearchMemory(state);
        std::printf("info string set EvalFile to %s\n", value);
    }

    std::fflush(stdout);
}

void uciPosition(UciState* state, const char* line)
{
    Board* board    = &state->board;
    const char* fen = std::strstr(line, "fen");

    if (fen) {
        // The FEN runs from after "fen " up to the move list, if any.
        char text[512] = "";
        if (fen[3] == ' ') {
            const char* begin = fen + 4;
            const char* end   = std::strstr(begin, "moves");
            size_t length     = end ? (size_t)(end - begin) : std::strlen(begin);
            if (length >= sizeof text) length = sizeof text - 1;
            std::memcpy(text, begin, length);
            text[length] = '\0';
        }
        const char* error = fenValidationError(text);
        if (error) {
            std::printf("info string invalid FEN %s\n", error);
            std::fflush(stdout);
            return; // the current position stays, and so do its moves
        }
        boardFromFEN(board, text, state->chess960);
    } else if (strContains(line, "startpos"))
        boardFromFEN(board, StartPosition, state->chess960);

    const char* moves = std::strstr(line, "moves");
    if (!moves) return;
    const char* cursor = moves + 5;
    while (*cursor == ' ') cursor++;

    Move legal[MAX_MOVES];
    UndoRecord undo;
    while (*cursor != '\0') {
        const int length = moveTextLength(cursor);
        if (length == 0) break; // not a move: the list ends here

        int count = 0;
        genAllLegalMoves(board, legal, &count);
        const int found = findMoveByText(legal, count, board->isChess960, cursor, length);
        if (found >= 0) applyMove(board, legal[found], &undo);
        if (board->halfMoveClock == 0) board->keyHistoryLength = 0;

        cursor += length;
        while (*cursor == ' ') cursor++;
    }

    if (board->keyHistoryLength > KeptHistory) {
        const int drop = board->keyHistoryLength - KeptHistory;
        std::memmove(board->keyHistory, board->keyHistory + drop, KeptHistory * sizeof(uint64_t));
        board->keyHistoryLength = KeptHistory;
    }
}

bool uciCommand(UciState* state, char* line)
{
    if (strEquals(line, "uci"))
        printUciIdentity();

    else if (strEquals(line, "isready")) {
        std::printf("readyok\n");
        std::fflush(stdout);
    }

    else if (strEquals(line, "ucinewgame"))
        clearSearchMemory(state);

    else if (strStartsWith(line, "setoption"))
        uciSetOption(state, line);

    else if (strStartsWith(line, "position")) {
        stopRunningSearch();
        uciPosition(state, line);
    }

    else if (strStartsWith(line, "go")) {
        GoRequest* request     = &state->go;
        request->multiPV       = state->multiPV;
        request->limitStrength = state->limitStrength;
        request->elo           = state->elo;
        std::snprintf(request->command, sizeof request->command, "%s", line);
        request->board   = &state->board;
        request->threads = state->threads;
        startGo(request);
    }

    else if (strEquals(line, "ponderhit"))
        ponderhitGo();

    else if (strEquals(line, "stop"))
        stopGo();

    else if (strEquals(line, "quit"))
        return false;

    else if (strStartsWith(line, "perft"))
        uciPerft(&state->board, line);

    else if (strStartsWith(line, "print"))
        uciPrint(&state->board);

    else if (strEquals(line, "eval")) {
        EvalTrace trace;
        const PackedScore contempt = rootContempt(&state->board);
        traceEvaluation(&state->board, contempt, &trace);
        if (UseNNUE && !state->limitStrength) traceNetwork(&state->board, contempt, &trace);
        printEvalTrace(&trace);
    }

    return true;
}

// Reads one line of any length into *line (grown as needed), up to its line feed, and cuts it
// at its first carriage return: a GUI's CRLF line ends read as plain ones on every system.
// Returns false at the end of input.
static bool getInput(char** line, size_t* capacity)
{
    size_t length = 0;
    int c         = EOF;
    while ((c = std::getc(stdin)) != EOF) {
        if (length + 1 >= *capacity) {
            const size_t grown = *capacity ? 2 * *capacity : 8192;
            char* bigger       = (char*)std::realloc(*line, grown);
            if (!bigger) return false;
            *line     = bigger;
            *capacity = grown;
        }
        if (c == '\n') break;
        (*line)[length++] = (char)c;
    }
    if (c == EOF && length == 0) return false; // nothing before the end of input
    (*line)[length]                    = '\0';
    (*line)[std::strcspn(*line, "\r")] = '\0';
    return true;
}

int uciLoop(UciState* state)
{
    // Lines of any length are read whole: a long game arrives as one "position" line.
    char* line      = nullptr;
    size_t capacity = 0;
    while (getInput(&line, &capacity))
        if (!uciCommand(state, line)) break;
    // "quit" or the end of input: let a running search answer and end, then leave.
    stopGo();
    std::free(line);
    return 0;
}

int uciMain(int argc, char** argv)
{
    static UciState state;
    initEngine(&state);
    if (argc > 1 && strEquals(argv[1], "bench")) return runBenchmark(argc, argv);
    return uciLoop(&state);
}
