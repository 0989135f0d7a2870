#pragma once

// The search's tuned numbers: margins, depths, reductions, history limits, windows and the time
// manager's factors, in one table per evaluation. The classical evaluation's table holds the
// values the search was tuned with; the network's starts as a copy and is the one tuning
// changes. A search reads the table chosen for it when it starts (SearchLimits::params, the
// threads' params), so that both evaluations share one search.
//
// A tune build (make TUNE=1, or the line below uncommented, for a branch tuned on OpenBench,
// which passes no make variables of its own) makes every entry of the network's table a UCI
// spin option of the entry's name. Other builds list no such option.

// #define TARNWICK_TUNE

#include <cstddef>

// The network search's switches that no match has kept (the table value as the evaluation,
// razoring, double extensions, the correction by the previous move, the time by the best
// move's share of the nodes, the reductions of losing captures and of quiet moves after a
// capture from the table; off in its table): only a tune build, where an option turns them on
// to be measured, compiles their tests in, so that other builds pay nothing for them.
#ifdef TARNWICK_TUNE
constexpr bool UnkeptSwitches = true;
#else
constexpr bool UnkeptSwitches = false;
#endif

struct Network;

struct SearchParams {
    // Quiet-move pruning at depth <= futilityDepth: futilityMargin per ply, and all quiet moves
    // skipped futilitySkipMargin beyond it; reverse futility at depth <= reverseFutilityDepth.
    int futilityMargin;
    int futilityDepth;
    int futilitySkipMargin;
    int reverseFutilityMargin;
    int reverseFutilityDepth;
    // The null move's reduction: base + d / depthDivisor + min(evalMax, (eval - beta) /
    // evalDivisor).
    int nullMoveBase;
    int nullMoveDepthDivisor;
    int nullMoveEvalMax;
    int nullMoveEvalDivisor;
    // By [improving]: quiet moves seen before the rest are skipped, by depth (depth 0 unused by
    // tuning: its 0 skips the quiets of a node in check at depth 0 once a move has scored), and
    // the history sums and depths under which quiet moves are pruned.
    int lateMoveLimits[2][9];
    int futilityHistoryLimit[2];
    int counterMovePruningDepth[2];
    int counterMoveHistoryLimit[2];
    int followUpMovePruningDepth[2];
    int followUpMoveHistoryLimit[2];
    // Late-move reductions: base + log(depth) * log(moves) / divisor, both in hundredths, and
    // the history term (+-2 from +-historyLimit on, else the sum / historyDivisor).
    int lmrBase;
    int lmrDivisor;
    int lmrHistoryLimit;
    int lmrHistoryDivisor;
    // Moves that lose more than seeQuietMargin * d (quiet) or seeNoisyMargin * d * d (noisy) at
    // depth <= seeDepth are not searched.
    int seeQuietMargin;
    int seeNoisyMargin;
    int seeDepth;
    // Probcut above probcutDepth, beta + probcutMargin, searched probcutReduction plies less.
    int probcutDepth;
    int probcutMargin;
    int probcutReduction;
    // The singular extension above singularDepth, for a table entry at least d - singularTTDepth
    // deep; its bound lies singularMargin hundredths of a pawn per ply under the table's value,
    // and the other moves' search stops past singularQuiets quiet and singularNoisy noisy moves.
    int singularDepth;
    int singularTTDepth;
    int singularMargin;
    int singularQuiets;
    int singularNoisy;
    // A quiet move among the first historyExtensionQuiets whose two continuation histories both
    // reach historyExtensionLimit is extended.
    int historyExtensionQuiets;
    int historyExtensionLimit;
    // History updates: a bonus of min(depth * depth, historyBonusMax), scaled by historyScale
    // and pulled back by value * |bonus| / historyDivisor.
    int historyBonusMax;
    int historyScale;
    int historyDivisor;
    // The quiescence search stands pat when even the best capture plus this cannot reach alpha.
    int qsearchDeltaMargin;
    // Aspiration windows from depth aspirationDepth + 1: aspirationWidth on each side, widened
    // by aspirationGrowth percent on every failure.
    int aspirationWidth;
    int aspirationDepth;
    int aspirationGrowth;
    // The time manager. With movestogo: target, soft and hard caps of time * factor / 100 /
    // (movestogo + offset). Without: time + incrementWeight * inc is the total, and the target,
    // soft and hard caps are total / divisor, factor * total / divisor.
    int timeTargetFactor;
    int timeTargetOffset;
    int timeSoftFactor;
    int timeSoftOffset;
    int timeHardFactor;
    int timeHardOffset;
    int timeIncrementWeight;
    int timeDivisor;
    int timeSoftShare;
    int timeHardShare;
    // After each depth: the target grows by timeDropFactor thousandths for each of the score
    // drops it passed, by the rise factors for rises, and a change of the best move makes the
    // line unstable for timeInstabilityDepths depths, each adding timeInstabilityFactor
    // thousandths of the target to the soft limit.
    int timeDropSmall;
    int timeDropMedium;
    int timeDropLarge;
    int timeDropFactor;
    int timeRiseSmall;
    int timeRiseLarge;
    int timeRiseSmallFactor;
    int timeRiseLargeFactor;
    int timeInstabilityDepths;
    int timeInstabilityFactor;
    // With timeNodeShareBase (0 is off), the soft limit is scaled after each depth by
    // (timeNodeShareBase - timeNodeShareFactor * share) / 1000, where share (0 to 1) is the
    // best move's part of the nodes the main thread searched at the root: a move that took
    // most of the effort ends the search sooner. Compiled into the tune build only until a
    // match keeps it.
    int timeNodeShareBase;
    int timeNodeShareFactor;

    // Correction history (the network only; 0 in the classical table): the weights, in
    // 256ths, with which the pawn-structure and the piece entries move the evaluation the
    // pruning reads; 0 and 0 keep the tables unused. The quiescence search stands pat on the
    // corrected evaluation when correctionStandPat is 1, and `improving` compares corrected
    // evaluations when correctionImproving is 1 (else both read the uncorrected one).
    int correctionPawnWeight;
    int correctionPieceWeight;
    // The weight of the correction history by the move that led to the node (its piece type and
    // destination): compiled into the tune build only, until a match keeps it; 0 is off.
    int correctionContinuationWeight;
    int correctionStandPat;
    int correctionImproving;
    // The network's value scaled by the material left when materialScaling is 1: value *
    // (materialScaleBase + non-pawn material / materialScaleDivisor) / 1024, the material in
    // the exchange values (8900 at the start).
    int materialScaling;
    int materialScaleBase;
    int materialScaleDivisor;
    // The network's search only (the classical search is compiled without them). Internal
    // iterative reduction: a node below the root that the table has no move for searches one
    // ply less from depth iirDepth on (at least 2; 0 is off). With singularReduction 1, a
    // singular test that fails with the table's value at or above beta searches the table
    // move one ply less. With tableValueEval 1, a table value whose bound says it is nearer
    // the truth than the (corrected) evaluation takes its place in the pruning and the
    // quiescence search's stand-pat. Razoring: at depth <= razorDepth, a node whose evaluation
    // lies razorMargin * depth under alpha asks the quiescence search, and returns what it
    // finds when that does not reach alpha either (razorDepth 0 is off).
    int iirDepth;
    int singularReduction;
    int tableValueEval;
    int razorDepth;
    int razorMargin;
    // Captures and promotions ordered by their exchange value plus their capture history /
    // captureHistoryDivisor (0: by the exchange value alone, and no capture history kept).
    int captureHistoryDivisor;
    // A table move at a node off the principal variation that the singular test finds
    // singular by more than doubleExtensionMargin is extended two plies, at most
    // doubleExtensionLimit times on a path (margin 0 is off).
    int doubleExtensionMargin;
    int doubleExtensionLimit;
    // Late-move reductions beyond the quiet moves: lmrNoisyReduction plies more for a capture
    // or promotion that loses material, played after the first move at depth 3 and more (0 is
    // off), and with lmrTableNoisy 1 a ply more for the quiet moves where the table's move is
    // a capture or promotion. Compiled into the tune build only until a match keeps them.
    int lmrNoisyReduction;
    int lmrTableNoisy;

    // Derived from the entries above by deriveSearchParams, not set by themselves: the
    // late-move reduction by [depth][moves played], and whether the correction history is
    // used at all (a weight is not 0).
    int lmrReductions[64][64];
    int useCorrection;
};

extern SearchParams ClassicalSearchParams;
extern SearchParams NetworkSearchParams;

// Fills the derived parts of both tables; called once at start-up.
void initSearchParams();
// Fills the derived parts of one table from its entries (after an entry changed).
void deriveSearchParams(SearchParams* params);

// The table a search uses: the network's when it evaluates with that network, the classical
// one when network is nullptr (UseNNUE off, or a limited strength, which plays the classical
// evaluation it was calibrated with).
const SearchParams* searchParamsFor(const Network* network);

// One tunable entry: its option name, where it sits in a table, and its range.
struct SearchParamEntry {
    const char* name;
    size_t offset;
    int min;
    int max;
};
extern const SearchParamEntry SearchParamEntries[];
extern const int SearchParamEntryCount;

inline int* searchParamField(SearchParams* params, const SearchParamEntry* entry)
{
    return (int*)((char*)params + entry->offset);
}
inline int searchParamValue(const SearchParams* params, const SearchParamEntry* entry)
{
    return *(const int*)((const char*)params + entry->offset);
}
// The entry of that name, or nullptr.
const SearchParamEntry* findSearchParamEntry(const char* name, int length);
// The entry's compiled-in value in the network's table (its UCI default).
int searchParamDefault(const SearchParamEntry* entry);
// OpenBench's SPSA step for the entry: a twentieth of its range, at least half a unit.
double searchParamStep(const SearchParamEntry* entry);
