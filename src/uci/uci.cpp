#include "uci/uci.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/attacks.h"
#include "board/masks.h"
#include "eval/nnue.h"
#include "eval/psqt.h"
#include "eval/trace.h"
#include "platform/output.h"
#include "search/params.h"
#include "search/strength.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "uci/bench.h"
#include "uci/genfens.h"
#include "uci/options.h"
#include "uci/position.h"
#include "uci/text.h"

#if defined(TARNWICK_PEXT)
#define TARNWICK_NAME "Tarnwick 12.00 (PEXT)"
#elif defined(TARNWICK_POPCNT)
#define TARNWICK_NAME "Tarnwick 12.00 (POPCNT)"
#else
#define TARNWICK_NAME "Tarnwick 12.00"
#endif
#define TARNWICK_AUTHOR "Orlenfeld"

#define TARNWICK_STR_(x) #x
#define TARNWICK_STR(x) TARNWICK_STR_(x)

namespace {

void printUciIdentity()
{
    printOutput("id name " TARNWICK_NAME "\n"
                "id author " TARNWICK_AUTHOR "\n");
    printUciOptions();
    printOutput("uciok\n");
}

// The commands, for "help"; the options are in the README.
void printHelp()
{
    printOutput(
        "Tarnwick is a UCI chess engine: a chess GUI starts it and sends it these commands, and\n"
        "they can be typed as well. The README describes them and every option (section Options).\n"
        "  uci                          the engine's name and options, then uciok\n"
        "  isready                      readyok\n"
        "  setoption name N [value V]   sets an option (names and true/false in any case)\n"
        "  ucinewgame                   empties the hash table and the histories\n"
        "  position startpos|fen F [moves m1 m2 ...]\n"
        "                               sets up a position, then plays the moves\n"
        "  go [depth D] [movetime T] [nodes N] [mate M] [infinite] [ponder]\n"
        "     [wtime T btime T winc T binc T movestogo N] [searchmoves m1 m2 ...]\n"
        "                               searches, then prints bestmove\n"
        "  stop, ponderhit              ends a search, releases a ponder search\n"
        "  perft N                      the leaf count of the move tree to depth N\n"
        "  go perft N                   the same, after the count of each root move\n"
        "  print, d                     draws the board and its FEN\n"
        "  flip                         swaps the colours of the position\n"
        "  eval                         the static evaluation, term by term\n"
        "  export_net [FILE]            writes the network in use to FILE (default: its own\n"
        "                               file name, in the current folder); never overwrites\n"
        "  bench [depth [threads [hashMB]]]\n"
        "                               the benchmark: 50 positions, node count and speed\n"
        "  genfens N seed S book None|FILE [words]\n"
        "                               N balanced random openings, as info string lines\n"
        "  compiler                     the compiler and instruction sets of this program\n"
        "  spsa                         the network search's tunable numbers, for OpenBench\n"
        "  help                         this list\n"
        "  quit                         ends the program\n"
        "Command-line arguments are run as commands, one each, before the input is read:\n"
        "  tarnwick \"position startpos\" \"go depth 10\" quit\n"
        "or \"tarnwick bench [depth [threads [hashMB]]]\", which ends after the benchmark.\n");
}

// "compiler": what built this program and for which instructions, from the compiler's own
// predefined macros (this file is compiled once per program, with that program's flags).
void printCompiler()
{
#if defined(__clang__)
#define TARNWICK_COMPILER                                                                          \
    "clang++ " TARNWICK_STR(__clang_major__) "." TARNWICK_STR(__clang_minor__) "." TARNWICK_STR(   \
        __clang_patchlevel__)
#elif defined(__GNUC__)
#define TARNWICK_COMPILER                                                                          \
    "g++ " TARNWICK_STR(__GNUC__) "." TARNWICK_STR(__GNUC_MINOR__) "." TARNWICK_STR(               \
        __GNUC_PATCHLEVEL__)
#else
#define TARNWICK_COMPILER "an unknown compiler"
#endif
    const char* standard = __cplusplus >= 202302L ? "C++23"
        : __cplusplus >= 202002L                  ? "C++20"
                                                  : "C++17";
    const char* target   = ""
#if defined(__x86_64__) || defined(_M_X64)
                         "x86-64"
#elif defined(__aarch64__) || defined(_M_ARM64)
                         "arm64"
#else
                         "an unknown processor"
#endif
#if defined(_WIN32)
                         " windows"
#endif
#if defined(__SSE2__)
                         " sse2"
#endif
#if defined(__POPCNT__)
                         " popcnt"
#endif
#if defined(__BMI2__)
                         " bmi2"
#endif
#if defined(__AVX2__)
                         " avx2"
#endif
#if defined(__ARM_NEON)
                         " neon"
#endif
        ;
    printOutput("info string compiler " TARNWICK_COMPILER ", %s, %s\n", standard, target);
}

// "export_net [FILE]": the network in use, byte for byte as the loader reads it.
void uciExportNetwork(const UciState* state, const char* line)
{
    const char* path = line + std::strlen("export_net");
    path += std::strspn(path, " \t");
    if (!*path) path = state->networkName;
    char reason[64];
    if (writeNetworkFile(&state->network, path, reason, sizeof reason))
        // printOutput is checked as the platform's printf, and MinGW's knows no %zu.
        printOutput("info string export_net: wrote %s (%llu bytes)\n", path,
            (unsigned long long)networkFileSize(&state->network));
    else
        printOutput("info string export_net: %s %s\n", path, reason);
}

} // namespace

void stopRunningSearch()
{
    if (goRunning()) stopGo();
}

void clearSearchMemory(UciState* state)
{
    stopRunningSearch();
    resetThreadPool(state->threads);
    clearTT();
}

void initTables()
{
    initAttacks();
    initMasks();
    buildPSQT();
    initSearchParams();
    initZobrist();
}

void initEngine(UciState* state)
{
    initTables();

    // The option advertises 100 ms; start with what it says.
    MoveOverhead = 100;

    // The built-in network was checked when the program was built.
    loadNetwork(&state->network, EmbeddedNetworkData, EmbeddedNetworkSize);
    std::snprintf(state->networkName, sizeof state->networkName, "%s", EmbeddedNetworkName);
    state->useNnue = EmbeddedNetworkWanted;

    initTT(16);
    state->threads       = createThreadPool(1);
    state->threadCount   = 1;
    state->multiPV       = 1;
    state->chess960      = 0;
    state->limitStrength = 0;
    state->elo           = StrengthEloDefault;
    boardFromFEN(&state->board, StartPosition, 0);
}

// "go" with its limits starts a search; "go perft N" counts as "perft N" does, move by move.
static void uciGoCommand(UciState* state, const char* line)
{
    if (strStartsWith(line, "go perft") && (line[8] == ' ' || line[8] == '\0')) {
        uciPerftDivide(&state->board, line + 3);
        return;
    }
    GoRequest* request     = &state->go;
    request->multiPV       = state->multiPV;
    request->limitStrength = state->limitStrength;
    request->elo           = state->elo;
    std::snprintf(request->command, sizeof request->command, "%s", line);
    request->board   = &state->board;
    request->threads = state->threads;
    request->network = sessionNetwork(state);
    startGo(request);
}

bool uciCommand(UciState* state, char* line)
{
    // Blank lines are skipped in silence.
    if (line[std::strspn(line, " \t")] == '\0') return true;

    // Commands with arguments are known by their first word; the others must be the whole line.
    char word[16]           = "";
    const size_t wordLength = std::strcspn(line, " ");
    if (wordLength < sizeof word) {
        std::memcpy(word, line, wordLength);
        word[wordLength] = '\0';
    }

    if (strEquals(line, "uci"))
        printUciIdentity();

    else if (strEquals(line, "isready"))
        printOutput("readyok\n");

    else if (strEquals(line, "ucinewgame"))
        clearSearchMemory(state);

    else if (strEquals(word, "setoption"))
        uciSetOption(state, line);

    else if (strEquals(word, "position")) {
        stopRunningSearch();
        uciPosition(state, line);
    }

    else if (strEquals(word, "go"))
        uciGoCommand(state, line);

    else if (strEquals(line, "ponderhit"))
        ponderhitGo();

    else if (strEquals(line, "stop"))
        stopGo();

    else if (strEquals(line, "quit"))
        return false;

    else if (strEquals(word, "genfens"))
        uciGenfens(state, line);

    else if (strEquals(word, "perft"))
        uciPerft(&state->board, line);

    else if (strEquals(word, "print") || strEquals(word, "d"))
        uciPrint(&state->board);

    else if (strEquals(line, "eval")) {
        EvalTrace trace;
        const PackedScore contempt = rootContempt(&state->board);
        traceEvaluation(&state->board, contempt, &trace);
        if (state->useNnue && !state->limitStrength)
            traceNetwork(&state->board, &state->network, contempt, &trace);
        printEvalTrace(&trace);
    }

    else if (strEquals(word, "bench")) {
        stopRunningSearch();
        uciBench(line, sessionNetwork(state));
    }

    else if (strEquals(word, "export_net"))
        uciExportNetwork(state, line);

    else if (strEquals(line, "flip")) {
        stopRunningSearch();
        flipBoard(&state->board);
    }

    else if (strEquals(line, "compiler"))
        printCompiler();

    else if (strEquals(line, "help"))
        printHelp();

    else if (strEquals(line, "spsa"))
        printSpsaInputs();

    else
        printOutput("info string unknown command: '%s' (type help for the commands)\n", line);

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
    while (getInput(&line, &capacity)) {
        logInput(line);
        if (!uciCommand(state, line)) break;
    }
    // "quit" or the end of input: let a running search answer and end, then leave.
    stopGo();
    std::free(line);
    return 0;
}

// A "go" that only "stop" or "ponderhit" can end: not waited for on the command line.
static bool goWaitsForStop(const char* line)
{
    SearchLimits limits;
    int ponder;
    parseGoLimits(line, WHITE, 0, &limits, &ponder);
    return limits.infinite || ponder;
}

int uciMain(int argc, char** argv)
{
    // GUIs and testing tools read nothing before "uciok": the banner is for people.
    printOutput(TARNWICK_NAME " by " TARNWICK_AUTHOR "\n");
    static UciState state;
    initEngine(&state);
    if (argc > 1 && strEquals(argv[1], "bench"))
        return runBenchmark(argc, argv, sessionNetwork(&state));

    // Every argument is one command, run as if typed; a search that ends on its own is waited
    // for before the next one runs. Without "quit" the commands of the input follow.
    for (int i = 1; i < argc; i++) {
        logInput(argv[i]);
        if (!uciCommand(&state, argv[i])) {
            stopGo();
            return 0;
        }
        if (strStartsWith(argv[i], "go") && !goWaitsForStop(argv[i])) waitGo();
    }
    return uciLoop(&state);
}
