/*
 * Holds two live tables of search tunables, one per kind of evaluation, and a list of named
 * entries that give the offset and range of a tunable within either table. The live tables start
 * as copies of compile-time constants, which stay untouched and serve as the source of defaults.
 * Two fields, the reduction table and the correction switch, are computed from the tunables, so
 * deriveSearchParams has to run at start-up and again after a change to anything it reads. A
 * search then gets its table through searchParamsFor, which decides by whether there is a network.
 */
#include "search/params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The values the search was tuned with, for the classical evaluation.
constexpr SearchParams ClassicalValues = {
    .futilityMargin        = 90,
    .futilityDepth         = 8,
    .futilitySkipMargin    = 255,
    .reverseFutilityMargin = 85,
    .reverseFutilityDepth  = 8,
    .nullMoveBase          = 4,
    .nullMoveDepthDivisor  = 6,
    .nullMoveEvalMax       = 3,
    .nullMoveEvalDivisor   = 200,
    .lateMoveLimits = {
        { 0, 3, 4, 6, 10, 14, 19, 25, 31 },
        { 0, 5, 7, 11, 17, 26, 36, 48, 63 },
    },
    .futilityHistoryLimit     = { 12000, 6000 },
    .counterMovePruningDepth  = { 3, 2 },
    .counterMoveHistoryLimit  = { 0, -1000 },
    .followUpMovePruningDepth = { 3, 2 },
    .followUpMoveHistoryLimit = { -2000, -4000 },
    .lmrBase                  = 75,
    .lmrDivisor               = 225,
    .lmrHistoryLimit          = 15000,
    .lmrHistoryDivisor        = 5000,
    .seeQuietMargin           = 80,
    .seeNoisyMargin           = 18,
    .seeDepth                 = 9,
    .probcutDepth             = 4,
    .probcutMargin            = 100,
    .probcutReduction         = 4,
    .singularDepth            = 7,
    .singularTTDepth          = 2,
    .singularMargin           = 100,
    .singularQuiets           = 5,
    .singularNoisy            = 2,
    .historyExtensionQuiets   = 4,
    .historyExtensionLimit    = 10000,
    .historyBonusMax          = 400,
    .historyScale             = 32,
    .historyDivisor           = 512,
    .qsearchDeltaMargin       = 100,
    .aspirationWidth          = 14,
    .aspirationDepth          = 4,
    .aspirationGrowth         = 50,
    .timeTargetFactor         = 75,
    .timeTargetOffset         = 5,
    .timeSoftFactor           = 400,
    .timeSoftOffset           = 7,
    .timeHardFactor           = 1000,
    .timeHardOffset           = 10,
    .timeIncrementWeight      = 25,
    .timeDivisor              = 50,
    .timeSoftShare            = 5,
    .timeHardShare            = 10,
    .timeDropSmall            = 10,
    .timeDropMedium           = 20,
    .timeDropLarge            = 40,
    .timeDropFactor           = 1050,
    .timeRiseSmall            = 15,
    .timeRiseLarge            = 30,
    .timeRiseSmallFactor      = 1025,
    .timeRiseLargeFactor      = 1050,
    .timeInstabilityDepths    = 8,
    .timeInstabilityFactor    = 85,
    .timeNodeShareBase        = 0,
    .timeNodeShareFactor      = 1000,
    .correctionPawnWeight     = 0,
    .correctionPieceWeight    = 0,
    .correctionContinuationWeight = 0,
    .correctionStandPat       = 0,
    .correctionImproving      = 0,
    .materialScaling          = 0,
    .materialScaleBase        = 768,
    .materialScaleDivisor     = 35,
    .iirDepth                 = 0,
    .singularReduction        = 0,
    .tableValueEval           = 0,
    .razorDepth               = 0,
    .razorMargin              = 300,
    .captureHistoryDivisor    = 0,
    .doubleExtensionMargin    = 0,
    .doubleExtensionLimit     = 6,
    .lmrNoisyReduction        = 0,
    .lmrTableNoisy            = 0,
    .lmrReductions            = {},
    .useCorrection            = 0,
};

// The network's values: the classical ones, with what matches at 10+0.1 have kept for the
// network (the record of results lists each with its games).
constexpr SearchParams NetworkValues = [] {
    // Starting from a copy means that a field not assigned below follows the classical table:
    // editing a number in ClassicalValues changes the network's search as well, unless the field
    // is overridden here.
    SearchParams values          = ClassicalValues;
    // A nonzero weight here is what makes deriveSearchParams turn useCorrection on for the
    // network. In this constant the switch itself is still 0.
    values.correctionPawnWeight  = 256;
    values.correctionStandPat    = 1;
    values.correctionImproving   = 1;
    // Base 768 and divisor 35 are inherited. With no pieces left the value is scaled by 768/1024,
    // three quarters. The factor reaches 1024, which leaves the value unchanged, at 256 * 35 =
    // 8960 units of non-pawn material, and above that the value grows.
    values.materialScaling       = 1;
    values.iirDepth              = 4;
    values.singularReduction     = 1;
    // Besides being a divisor this is a switch: genNoisyMoves tests it first and uses the capture
    // history only when it is nonzero. The classical 0 therefore selects the plain capture
    // ordering and is not divided by there.
    values.captureHistoryDivisor = 16;
    return values;
}();

// Storing an offset instead of a pointer lets one entry address the same field in the live tables
// and in the constants. The field may be an array element, such as lateMoveLimits[0][1]. No type
// is recorded, so code that reads through an entry must treat all the listed fields alike.
#define ENTRY(name, field, low, high)                                                              \
    {                                                                                              \
        name, offsetof(SearchParams, field), low, high                                             \
    }

} // namespace

// A modifiable copy, so that changed tunables leave ClassicalValues as it was. Its reductions are
// all zero until deriveSearchParams has run on it.
SearchParams ClassicalSearchParams = ClassicalValues;
// The link to the classical values exists only at compile time: changing ClassicalSearchParams at
// run time does not reach this table.
SearchParams NetworkSearchParams   = NetworkValues;

// The ranges keep every divisor positive and the history updates inside 16 bits: an entry
// converges to at most historyScale * historyDivisor, and a bonus no larger than the divisor
// never overshoots it.
const SearchParamEntry SearchParamEntries[] = {
    ENTRY("FutilityMargin", futilityMargin, 0, 300),
    ENTRY("FutilityDepth", futilityDepth, 0, 8),
    ENTRY("FutilitySkipMargin", futilitySkipMargin, 0, 800),
    ENTRY("ReverseFutilityMargin", reverseFutilityMargin, 0, 300),
    ENTRY("ReverseFutilityDepth", reverseFutilityDepth, 0, 16),
    ENTRY("NullMoveBase", nullMoveBase, 1, 8),
    ENTRY("NullMoveDepthDivisor", nullMoveDepthDivisor, 1, 16),
    ENTRY("NullMoveEvalMax", nullMoveEvalMax, 0, 8),
    ENTRY("NullMoveEvalDivisor", nullMoveEvalDivisor, 50, 600),
    ENTRY("LateMoveLimit1", lateMoveLimits[0][1], 1, 12),
    ENTRY("LateMoveLimit2", lateMoveLimits[0][2], 1, 16),
    ENTRY("LateMoveLimit3", lateMoveLimits[0][3], 2, 20),
    ENTRY("LateMoveLimit4", lateMoveLimits[0][4], 3, 30),
    ENTRY("LateMoveLimit5", lateMoveLimits[0][5], 4, 40),
    ENTRY("LateMoveLimit6", lateMoveLimits[0][6], 6, 50),
    ENTRY("LateMoveLimit7", lateMoveLimits[0][7], 8, 64),
    ENTRY("LateMoveLimit8", lateMoveLimits[0][8], 10, 80),
    ENTRY("LateMoveLimitImproving1", lateMoveLimits[1][1], 1, 16),
    ENTRY("LateMoveLimitImproving2", lateMoveLimits[1][2], 2, 20),
    ENTRY("LateMoveLimitImproving3", lateMoveLimits[1][3], 3, 30),
    ENTRY("LateMoveLimitImproving4", lateMoveLimits[1][4], 5, 40),
    ENTRY("LateMoveLimitImproving5", lateMoveLimits[1][5], 8, 60),
    ENTRY("LateMoveLimitImproving6", lateMoveLimits[1][6], 12, 80),
    ENTRY("LateMoveLimitImproving7", lateMoveLimits[1][7], 16, 100),
    ENTRY("LateMoveLimitImproving8", lateMoveLimits[1][8], 20, 128),
    ENTRY("FutilityPruningHistoryLimit", futilityHistoryLimit[0], -10000, 30000),
    ENTRY("FutilityPruningHistoryLimitImproving", futilityHistoryLimit[1], -10000, 30000),
    ENTRY("CounterMovePruningDepth", counterMovePruningDepth[0], 0, 6),
    ENTRY("CounterMovePruningDepthImproving", counterMovePruningDepth[1], 0, 6),
    ENTRY("CounterMoveHistoryLimit", counterMoveHistoryLimit[0], -8000, 8000),
    ENTRY("CounterMoveHistoryLimitImproving", counterMoveHistoryLimit[1], -8000, 8000),
    ENTRY("FollowUpMovePruningDepth", followUpMovePruningDepth[0], 0, 6),
    ENTRY("FollowUpMovePruningDepthImproving", followUpMovePruningDepth[1], 0, 6),
    ENTRY("FollowUpMoveHistoryLimit", followUpMoveHistoryLimit[0], -10000, 6000),
    ENTRY("FollowUpMoveHistoryLimitImproving", followUpMoveHistoryLimit[1], -10000, 6000),
    ENTRY("LmrBase", lmrBase, 0, 200),
    ENTRY("LmrDivisor", lmrDivisor, 100, 500),
    ENTRY("LmrHistoryLimit", lmrHistoryLimit, 5000, 30000),
    ENTRY("LmrHistoryDivisor", lmrHistoryDivisor, 1000, 15000),
    ENTRY("SeeQuietMargin", seeQuietMargin, 0, 200),
    ENTRY("SeeNoisyMargin", seeNoisyMargin, 0, 60),
    ENTRY("SeeDepth", seeDepth, 0, 16),
    ENTRY("ProbcutDepth", probcutDepth, 2, 10),
    ENTRY("ProbcutMargin", probcutMargin, 0, 400),
    ENTRY("ProbcutReduction", probcutReduction, 1, 8),
    ENTRY("SingularDepth", singularDepth, 4, 12),
    ENTRY("SingularTTDepth", singularTTDepth, 0, 6),
    ENTRY("SingularMargin", singularMargin, 0, 400),
    ENTRY("SingularQuiets", singularQuiets, 1, 16),
    ENTRY("SingularNoisy", singularNoisy, 0, 8),
    ENTRY("HistoryExtensionQuiets", historyExtensionQuiets, 0, 12),
    ENTRY("HistoryExtensionLimit", historyExtensionLimit, 0, 16000),
    ENTRY("HistoryBonusMax", historyBonusMax, 100, 500),
    ENTRY("HistoryScale", historyScale, 16, 48),
    ENTRY("HistoryDivisor", historyDivisor, 500, 640),
    ENTRY("QsearchDeltaMargin", qsearchDeltaMargin, 0, 400),
    ENTRY("AspirationWidth", aspirationWidth, 5, 50),
    ENTRY("AspirationDepth", aspirationDepth, 1, 10),
    ENTRY("AspirationGrowth", aspirationGrowth, 10, 200),
    ENTRY("TimeTargetFactor", timeTargetFactor, 25, 200),
    ENTRY("TimeTargetOffset", timeTargetOffset, 1, 20),
    ENTRY("TimeSoftFactor", timeSoftFactor, 100, 800),
    ENTRY("TimeSoftOffset", timeSoftOffset, 1, 20),
    ENTRY("TimeHardFactor", timeHardFactor, 200, 2000),
    ENTRY("TimeHardOffset", timeHardOffset, 1, 30),
    ENTRY("TimeIncrementWeight", timeIncrementWeight, 5, 50),
    ENTRY("TimeDivisor", timeDivisor, 20, 100),
    ENTRY("TimeSoftShare", timeSoftShare, 1, 15),
    ENTRY("TimeHardShare", timeHardShare, 2, 25),
    ENTRY("TimeDropSmall", timeDropSmall, 0, 40),
    ENTRY("TimeDropMedium", timeDropMedium, 0, 80),
    ENTRY("TimeDropLarge", timeDropLarge, 0, 160),
    ENTRY("TimeDropFactor", timeDropFactor, 1000, 1200),
    ENTRY("TimeRiseSmall", timeRiseSmall, 0, 60),
    ENTRY("TimeRiseLarge", timeRiseLarge, 0, 120),
    ENTRY("TimeRiseSmallFactor", timeRiseSmallFactor, 1000, 1200),
    ENTRY("TimeRiseLargeFactor", timeRiseLargeFactor, 1000, 1200),
    ENTRY("TimeInstabilityDepths", timeInstabilityDepths, 0, 16),
    ENTRY("TimeInstabilityFactor", timeInstabilityFactor, 0, 300),
    ENTRY("TimeNodeShareBase", timeNodeShareBase, 0, 3000),
    ENTRY("TimeNodeShareFactor", timeNodeShareFactor, 0, 3000),
    ENTRY("CorrectionPawnWeight", correctionPawnWeight, 0, 512),
    ENTRY("CorrectionPieceWeight", correctionPieceWeight, 0, 512),
    ENTRY("CorrectionContinuationWeight", correctionContinuationWeight, 0, 512),
    ENTRY("CorrectionStandPat", correctionStandPat, 0, 1),
    ENTRY("CorrectionImproving", correctionImproving, 0, 1),
    ENTRY("MaterialScaling", materialScaling, 0, 1),
    ENTRY("MaterialScaleBase", materialScaleBase, 256, 1024),
    ENTRY("MaterialScaleDivisor", materialScaleDivisor, 8, 64),
    ENTRY("IirDepth", iirDepth, 0, 12),
    ENTRY("SingularReduction", singularReduction, 0, 1),
    ENTRY("TableValueEval", tableValueEval, 0, 1),
    ENTRY("RazorDepth", razorDepth, 0, 6),
    ENTRY("RazorMargin", razorMargin, 50, 800),
    ENTRY("CaptureHistoryDivisor", captureHistoryDivisor, 0, 128),
    ENTRY("DoubleExtensionMargin", doubleExtensionMargin, 0, 100),
    ENTRY("DoubleExtensionLimit", doubleExtensionLimit, 1, 16),
    ENTRY("LmrNoisyReduction", lmrNoisyReduction, 0, 4),
    ENTRY("LmrTableNoisy", lmrTableNoisy, 0, 1),
};
// Taken from the array itself, so adding or removing an entry needs no second edit.
const int SearchParamEntryCount = (int)(sizeof SearchParamEntries / sizeof SearchParamEntries[0]);

// The hundredths make the same doubles as the literals the table was first written with
// (0.75 and 2.25 are exact in binary), so the classical reductions are as they always were.
void deriveSearchParams(SearchParams* params)
{
    // Both are kept as integers in hundredths: 75 and 225 become 0.75 and 2.25. The entry's lower
    // bound of 100 keeps the divisor at 1.0 or more.
    const double base = params->lmrBase / 100.0, divisor = params->lmrDivisor / 100.0;
    // Index 0 on either side gives 0, which also keeps log(0), minus infinity, out of the
    // conversion to int. The cast drops the fraction: with 0.75 and 2.25, d = 10 and p = 20 give
    // 0.75 + 2.303 * 2.996 / 2.25 = 3.82, stored as 3. When d or p is 1 its logarithm is 0 and
    // only the base remains, here 0.75, stored as 0; a base of 100 or more would reduce even
    // there. Readers must keep both indices within 0 to 63.
    for (int d = 0; d < 64; d++)
        for (int p = 0; p < 64; p++)
            params->lmrReductions[d][p]
                = d && p ? (int)(base + std::log(d) * std::log(p) / divisor) : 0;
    // One flag sums up the weights, so it goes stale if a weight changes without a new call. The
    // continuation weight counts only while UnkeptSwitches is true; otherwise it cannot turn the
    // flag on by itself. The stand-pat and improving switches have no influence on it.
    params->useCorrection = params->correctionPawnWeight != 0 || params->correctionPieceWeight != 0
        || (UnkeptSwitches && params->correctionContinuationWeight != 0);
}

// Must run before the first search: until then both tables have zero reductions, and the network's
// correction switch is off despite its weight. A repeated call recomputes the derived fields from
// the current tunables and does not restore any defaults.
void initSearchParams()
{
    deriveSearchParams(&ClassicalSearchParams);
    deriveSearchParams(&NetworkSearchParams);
}

// Returns a pointer to the live table and not a copy, so a caller that keeps it sees later
// changes. Only the presence of a network matters, not which one it is.
const SearchParams* searchParamsFor(const Network* network)
{
    return network ? &NetworkSearchParams : &ClassicalSearchParams;
}

// The length is passed separately, so the name may be a slice of a longer text without a
// terminator of its own. The match is exact, including upper and lower case.
const SearchParamEntry* findSearchParamEntry(const char* name, int length)
{
    // Comparing the lengths first rules out prefixes. Without it, the 13 characters of
    // "LateMoveLimit" would match the entry LateMoveLimit1, although no entry has that name.
    for (const SearchParamEntry& entry : SearchParamEntries)
        if ((int)std::strlen(entry.name) == length && std::strncmp(entry.name, name, length) == 0)
            return &entry;
    // An unknown name is an ordinary outcome, which callers must check for before using the entry.
    return nullptr;
}

// Reads the constant and not the live table, so the answer stays the same after a tunable has been
// changed. It is the network's default: for CaptureHistoryDivisor it gives 16, where the classical
// table has 0.
int searchParamDefault(const SearchParamEntry* entry)
{
    return searchParamValue(&NetworkValues, entry);
}

// A twentieth of the entry's range, but at least one half. FutilityMargin, 0 to 300, gets 15. A
// switch from 0 to 1 would get 0.05 and is raised to 0.5, as is every range narrower than 10.
double searchParamStep(const SearchParamEntry* entry)
{
    // Dividing by 20.0 keeps the fraction; an integer division would turn a range of 30 into 1
    // instead of 1.5.
    return std::max((entry->max - entry->min) / 20.0, 0.5);
}
