#include "uci/options.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "eval/nnue.h"
#include "platform/output.h"
#include "search/driver.h"
#include "search/params.h"
#include "search/strength.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "search/wdl.h"
#include "tablebase/tablebases.h"
#include "uci/text.h"

namespace {

long long clampValue(long long value, long long low, long long high)
{
    return value < low ? low : value > high ? high : value;
}

// Options that a running search reads are stored as relaxed atomics: a GUI does not change them
// during a search, but one that does must not make it a data race.
int setSharedOption(int* option, long long value)
{
    std::atomic_ref<int>(*option).store((int)value, std::memory_order_relaxed);
    return (int)value;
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

// A "setoption" line cut into the option's name and its value: the name runs from after
// "setoption name " to the word "value" (no option's name holds that word), the value from
// after "value " to the end of the line.
struct OptionLine {
    const char* name;
    int nameLength;
    const char* value; // nullptr when the line has no "value"
};

bool splitOptionLine(const char* line, OptionLine* option)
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
bool equalIgnoringCase(const char* a, const char* b, int length)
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
bool isOption(OptionLine& option, const char* name)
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
bool spinValue(const OptionLine& option, long long low, long long high, long long current,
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
bool setCheckOption(const OptionLine& option, int* setting)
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

void setHash(const OptionLine& option)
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

void setThreads(UciState* state, const OptionLine& option)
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
void setSharedSpin(const OptionLine& option, int* setting, int low, int high)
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
void setSearchParam(const SearchParamEntry* entry, const OptionLine& option)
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
void setDebugLog(const OptionLine& option)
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

} // namespace

void printUciOptions()
{
    printOutput("option name Hash type spin default 16 min 2 max 65536\n"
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
