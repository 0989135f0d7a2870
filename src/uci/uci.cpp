#include "uci/uci.h"

#include <atomic>
#include <climits>
#include <cstddef>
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
#include "platform/output.h"
#include "search/driver.h"
#include "search/params.h"
#include "search/search.h"
#include "search/strength.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "search/wdl.h"
#include "tablebase/tablebases.h"
#include "uci/bench.h"
#include "uci/genfens.h"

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
    printOutput("id name " TARNWICK_NAME "\n"
                "id author " TARNWICK_AUTHOR "\n"
                "option name Hash type spin default 16 min 2 max 65536\n"
                "option name Clear Hash type button\n"
                "option name Threads type spin default 1 min 1 max 2048\n"
                "option name MultiPV type spin default 1 min 1 max 256\n"
                "option name ContemptDrawPenalty type spin default 12 min -300 max 300\n"
                "option name ContemptComplexity type spin default 12 min -100 max 100\n"
                "option name MoveOverhead type spin default 100 min 0 max 10000\n"
                "option name SyzygyPath type string default <empty>\n"
                "option name SyzygyProbeDepth type spin default 0 min 0 max 127\n"
                "option name SyzygyProbeLimit type spin default 7 min 0 max 7\n"
                "option name Syzygy50MoveRule type check default true\n"
                "option name Ponder type check default false\n"
                "option name UCI_Chess960 type check default false\n"
                "option name UCI_LimitStrength type check default false\n"
                "option name UCI_Elo type spin default %d min %d max %d\n"
                "option name UCI_ShowWDL type check default false\n"
                "option name UseNNUE type check default %s\n"
                "option name EvalFile type string default %s\n"
                "option name Debug Log File type string default <empty>\n",
        StrengthEloDefault, StrengthEloMin, StrengthEloMax,
        EmbeddedNetworkWanted ? "true" : "false", EmbeddedNetworkName);
#ifdef TARNWICK_TUNE
    for (int i = 0; i < SearchParamEntryCount; i++) {
        const SearchParamEntry* entry = &SearchParamEntries[i];
        printOutput("option name %s type spin default %d min %d max %d\n", entry->name,
            searchParamDefault(entry), entry->min, entry->max);
    }
#endif
    printOutput("uciok\n");
}

// The network table's entries in OpenBench's SPSA input form, one a line: name, int, value,
// min, max, c_end, r_end. The tune build takes them as options.
void printSpsaInputs()
{
    for (int i = 0; i < SearchParamEntryCount; i++) {
        const SearchParamEntry* entry = &SearchParamEntries[i];
        printOutput("%s, int, %d, %d, %d, %g, 0.002\n", entry->name,
            searchParamValue(&NetworkSearchParams, entry), entry->min, entry->max,
            searchParamStep(entry));
    }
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

// The name of the file at path, without its folders.
const char* fileName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// Said when the network starts to be used: UseNNUE switched on, or another network loaded
// while it is on.
void printNetworkInUse(const UciState* state)
{
    const Network* network = &state->network;
    char kingBuckets[48]   = "";
    if (network->version != NnueVersion1)
        std::snprintf(kingBuckets, sizeof kingBuckets, ", %d king bucket%s%s", network->kingBuckets,
            network->kingBuckets == 1 ? "" : "s", network->mirrored ? " mirrored" : "");
    printOutput("info string network %s (%d -> 2 x %d, %d output buckets%s)\n", state->networkName,
        NnueInputs, NnueHidden, NnueBuckets, kingBuckets);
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

// A "setoption" line cut into the option's name and its value: the name runs from after
// "setoption name " to the word "value" (no option's name holds that word), the value from
// after "value " to the end of the line.
struct OptionLine {
    const char* name;
    int nameLength;
    const char* value; // nullptr when the line has no "value"
};

static bool splitOptionLine(const char* line, OptionLine* option)
{
    if (!strStartsWith(line, "setoption name ")) return false;
    option->name      = line + std::strlen("setoption name ");
    const char* value = std::strstr(option->name, " value");
    while (value && value[6] != ' ' && value[6] != '\0') value = std::strstr(value + 1, " value");
    option->nameLength
        = (int)(value ? value - option->name : (std::ptrdiff_t)std::strlen(option->name));
    option->value = !value ? nullptr : value[6] == ' ' ? value + 7 : value + 6;
    return option->nameLength > 0;
}

// Whether two texts of length letters are the same but for the case of ASCII letters.
static bool equalIgnoringCase(const char* a, const char* b, int length)
{
    for (int i = 0; i < length; i++) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? (char)(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? (char)(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

// Option names are taken in any case, as UCI asks. A match puts the engine's own spelling of
// the name in the line, so that every reply about the option spells it so.
static bool isOption(OptionLine& option, const char* name)
{
    if ((int)std::strlen(name) != option.nameLength
        || !equalIgnoringCase(option.name, name, option.nameLength))
        return false;
    option.name = name;
    return true;
}

// A spin option's value is a whole number: an optional sign and digits, blanks around them
// allowed. Anything else (a unit, a fraction, a word) is no number: the option keeps its value
// and the reply says so. A number outside the range is brought into it, and said so before the
// option's own reply. Returns whether the option is to be set, to *result.
static bool spinValue(const OptionLine& option, long long low, long long high, long long current,
    const char* unit, long long* result)
{
    const char* value   = option.value ? option.value : "";
    const char* number  = value + std::strspn(value, " \t");
    const char* end     = number + (*number == '+' || *number == '-');
    const size_t digits = std::strspn(end, "0123456789");
    end += digits;
    if (digits == 0 || end[std::strspn(end, " \t")] != '\0') {
        printOutput("info string %.*s needs a number from %lld to %lld, not '%s': keeping %lld%s\n",
            option.nameLength, option.name, low, high, value, current, unit);
        return false;
    }
    const long long asked = readInteger(number);
    *result               = clampValue(asked, low, high);
    if (*result != asked)
        printOutput("info string %.*s %.*s is outside %lld to %lld: taking %lld\n",
            option.nameLength, option.name, (int)(end - number), number, low, high, *result);
    return true;
}

// A check option takes "true" or "false", in any case; any other value keeps the option as it
// is, and the reply says so. Returns whether the option was set.
static bool setCheckOption(const OptionLine& option, int* setting)
{
    const char* value  = option.value ? option.value : "";
    const int length   = (int)std::strlen(value);
    const bool isTrue  = length == 4 && equalIgnoringCase(value, "true", 4);
    const bool isFalse = length == 5 && equalIgnoringCase(value, "false", 5);
    if (!isTrue && !isFalse) {
        printOutput("info string %.*s needs true or false, not '%s': keeping %s\n",
            option.nameLength, option.name, value, *setting ? "true" : "false");
        return false;
    }
    *setting = isTrue;
    printOutput(
        "info string set %.*s to %s\n", option.nameLength, option.name, isTrue ? "true" : "false");
    return true;
}

static void setHash(const OptionLine& option)
{
    long long megabytes;
    if (!spinValue(option, 2, 65536, hashSizeMBTT(), "MB", &megabytes)) return;
    stopRunningSearch();
    TTSizeReport size;
    initTT((uint64_t)megabytes, &size);
    if (size.fittingMB < size.requestedMB)
        printOutput("info string Hash of %lluMB is more than the %lluMB this process may use, "
                    "taking %lluMB\n",
            (unsigned long long)size.requestedMB, (unsigned long long)size.availableMB,
            (unsigned long long)size.fittingMB);
    if (size.allocatedMB < size.fittingMB)
        printOutput("info string could not allocate %lluMB for Hash, taking %lluMB\n",
            (unsigned long long)size.fittingMB, (unsigned long long)size.allocatedMB);
    printOutput("info string set Hash to %dMB\n", hashSizeMBTT());
}

static void setThreads(UciState* state, const OptionLine& option)
{
    long long value;
    if (!spinValue(option, 1, 2048, state->threadCount, "", &value)) return;
    const int count = (int)value;
    stopRunningSearch();
    SearchThread* pool = createThreadPool(count);
    if (pool) {
        deleteThreadPool(state->threads);
        state->threads     = pool;
        state->threadCount = count;
        setThreadsTT(count);
        printOutput("info string set Threads to %d\n", count);
    } else
        printOutput(
            "info string could not allocate %d threads, keeping %d\n", count, state->threadCount);
}

// A spin option that a running search may read (a relaxed atomic), with its plain reply.
static void setSharedSpin(const OptionLine& option, int* setting, int low, int high)
{
    long long value;
    const int current = std::atomic_ref<int>(*setting).load(std::memory_order_relaxed);
    if (!spinValue(option, low, high, current, "", &value)) return;
    printOutput("info string set %.*s to %d\n", option.nameLength, option.name,
        setSharedOption(setting, value));
}

#ifdef TARNWICK_TUNE
// An entry of the network's search table (tune builds only); a running search ends first, so
// that no thread reads the table while it changes.
static void setSearchParam(const SearchParamEntry* entry, const OptionLine& option)
{
    int* value = searchParamField(&NetworkSearchParams, entry);
    long long number;
    if (!spinValue(option, entry->min, entry->max, *value, "", &number)) return;
    stopRunningSearch();
    *value = (int)number;
    deriveSearchParams(&NetworkSearchParams);
    printOutput("info string set %s to %d\n", entry->name, *value);
}
#endif

// "Debug Log File": the file every line read and written is appended to; empty or <empty>
// turns the log off.
static void setDebugLog(const OptionLine& option)
{
    const char* value  = option.value ? option.value : "";
    const char* path   = strEquals(value, "<empty>") ? "" : value;
    const char* reason = "";
    if (openDebugLog(path, &reason))
        printOutput("info string set Debug Log File to %s\n", *path ? path : "<empty>");
    else
        printOutput(
            "info string could not open the debug log file %s: %s; logging is off\n", path, reason);
}

void uciSetOption(UciState* state, const char* line)
{
    OptionLine option;
    if (!splitOptionLine(line, &option)) {
        printOutput("info string setoption needs a name: setoption name <name> [value <value>]\n");
        return;
    }
    long long number;

    if (isOption(option, "Hash")) setHash(option);

    // A button has no value; a GUI may still send one.
    else if (isOption(option, "Clear Hash")) {
        clearSearchMemory(state);
        printOutput("info string Hash cleared\n");
    }

    else if (isOption(option, "Threads"))
        setThreads(state, option);

    else if (isOption(option, "MultiPV")) {
        if (spinValue(option, 1, 256, state->multiPV, "", &number)) {
            state->multiPV = (int)number;
            printOutput("info string set MultiPV to %d\n", state->multiPV);
        }
    }

    else if (isOption(option, "ContemptDrawPenalty"))
        setSharedSpin(option, &ContemptDrawPenalty, -300, 300);

    else if (isOption(option, "ContemptComplexity"))
        setSharedSpin(option, &ContemptComplexity, -100, 100);

    else if (isOption(option, "MoveOverhead"))
        setSharedSpin(option, &MoveOverhead, 0, 10000);

    else if (isOption(option, "SyzygyPath")) {
        const char* value = option.value ? option.value : "";
        stopRunningSearch();
        tb_init_impl(value);
        printOutput("info string set SyzygyPath to %s\n", value);
    }

    else if (isOption(option, "SyzygyProbeDepth")) {
        if (spinValue(
                option, 0, 127, TB_PROBE_DEPTH.load(std::memory_order_relaxed), "", &number)) {
            TB_PROBE_DEPTH.store((int)number, std::memory_order_relaxed);
            printOutput("info string set SyzygyProbeDepth to %d\n", (int)number);
        }
    }

    else if (isOption(option, "SyzygyProbeLimit")) {
        if (spinValue(option, 0, 7, TB_PROBE_LIMIT.load(std::memory_order_relaxed), "", &number)) {
            TB_PROBE_LIMIT.store((int)number, std::memory_order_relaxed);
            tablebasesUpdateProbePieces();
            printOutput("info string set SyzygyProbeLimit to %d\n", (int)number);
        }
    }

    // The table holds tablebase values scored under the rule as it was: a change empties it.
    else if (isOption(option, "Syzygy50MoveRule")) {
        int fiftyMoveRule = TB_FIFTY_MOVE_RULE.load(std::memory_order_relaxed);
        if (setCheckOption(option, &fiftyMoveRule)
            && fiftyMoveRule != TB_FIFTY_MOVE_RULE.load(std::memory_order_relaxed)) {
            stopRunningSearch();
            clearTT();
            TB_FIFTY_MOVE_RULE.store(fiftyMoveRule, std::memory_order_relaxed);
        }
    }

    // Accepted and ignored: pondering is asked for with "go ponder".
    else if (isOption(option, "Ponder")) {
    }

    else if (isOption(option, "UCI_Chess960"))
        setCheckOption(option, &state->chess960);

    else if (isOption(option, "UCI_LimitStrength"))
        setCheckOption(option, &state->limitStrength);

    else if (isOption(option, "UCI_Elo")) {
        if (spinValue(option, StrengthEloMin, StrengthEloMax, state->elo, "", &number)) {
            state->elo = (int)number;
            printOutput("info string set UCI_Elo to %d\n", state->elo);
        }
    }

    else if (isOption(option, "UCI_ShowWDL")) {
        int showWDL = SHOW_WDL.load(std::memory_order_relaxed);
        if (setCheckOption(option, &showWDL)) SHOW_WDL.store(showWDL, std::memory_order_relaxed);
    }

    // The stored evaluations (the caches, the table's) belong to the evaluation that made them.
    // A search reads the choice when it starts, so one that runs keeps its evaluation.
    else if (isOption(option, "UseNNUE")) {
        int useNnue = state->useNnue;
        if (setCheckOption(option, &useNnue) && useNnue != state->useNnue) {
            clearSearchMemory(state);
            state->useNnue = useNnue;
            if (useNnue) printNetworkInUse(state);
        }
    }

    // The built-in network by its name, any other value a file; a file that cannot be used
    // leaves the network as it was.
    else if (isOption(option, "EvalFile")) {
        const char* value = option.value ? option.value : "";
        stopRunningSearch();
        char reason[128];
        if (strEquals(value, EmbeddedNetworkName))
            loadNetwork(&state->network, EmbeddedNetworkData, EmbeddedNetworkSize);
        else if (!loadNetworkFile(&state->network, value, reason, sizeof reason)) {
            printOutput("info string EvalFile %s: %s\n", value, reason);
            return;
        }
        std::snprintf(state->networkName, sizeof state->networkName, "%s", fileName(value));
        clearSearchMemory(state);
        printOutput("info string set EvalFile to %s\n", value);
        if (state->useNnue) printNetworkInUse(state);
    }

    else if (isOption(option, "Debug Log File"))
        setDebugLog(option);

#ifdef TARNWICK_TUNE
    // The evaluation cache holds values scaled by some of these entries: a change forgets it.
    else if (const SearchParamEntry* entry = findSearchParamEntry(option.name, option.nameLength)) {
        setSearchParam(entry, option);
        clearSearchMemory(state);
    }
#endif

    else
        printOutput("info string no such option: %.*s\n", option.nameLength, option.name);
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
            printOutput("info string invalid FEN %s\n", error);
            return; // the current position stays, and so do its moves
        }
        boardFromFEN(board, text, state->chess960);
    } else if (strContains(line, "startpos"))
        boardFromFEN(board, StartPosition, state->chess960);

    const char* moves = std::strstr(line, "moves");
    if (!moves) {
        if (!fen && !strContains(line, "startpos"))
            printOutput("info string position needs startpos, fen <FEN> or moves: '%s'\n", line);
        return;
    }
    const char* cursor = moves + 5;
    while (*cursor == ' ') cursor++;

    Move legal[MAX_MOVES];
    UndoRecord undo;
    for (int number = 1; *cursor != '\0'; number++) {
        const int length = moveTextLength(cursor);
        if (length == 0) { // not a move: the list ends here
            printOutput("info string move %d of the list, '%.*s', is no move: the moves end "
                        "before it\n",
                number, (int)std::strcspn(cursor, " "), cursor);
            break;
        }

        int count = 0;
        genAllLegalMoves(board, legal, &count);
        const int found = findMoveByText(legal, count, board->isChess960, cursor, length);
        if (found >= 0)
            applyMove(board, legal[found], &undo);
        else
            printOutput("info string move %d of the list, %.*s, is not legal in its position: "
                        "skipped\n",
                number, length, cursor);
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
