#include "search/search.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "board/attacks.h"
#include "board/board.h"
#include "board/move.h"
#include "eval/evaluation.h"
#include "platform/clock.h"
#include "platform/output.h"
#include "search/correction.h"
#include "search/draw.h"
#include "search/material_scale.h"
#include "search/movepicker.h"
#include "search/see.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebase/tablebases.h"

namespace {

constexpr bool moveIsValid(uint16_t move) { return move != MOVE_NONE && move != MOVE_NULL; }

// Quiet: to an empty square or castling, and neither en passant nor a promotion.
bool moveIsQuiet(const Board* board, uint16_t move)
{
    const int type = moveType(move);
    if (type == MOVE_ENPASS || type == MOVE_PROMOTION) return false;
    return type == MOVE_CASTLE || board->pieceOn[moveTo(move)] == EMPTY;
}

bool boardHasNonPawnMaterial(const Board* board, int colour)
{
    const Bitboard kingsAndPawns = board->byType[KING] | board->byType[PAWN];
    return (board->byColour[colour] & ~kingsAndPawns) != 0;
}

int drawScore(const SearchThread* thread) { return 1 - (int)(thread->nodes & 2); }

// The table's value in place of the evaluation where its bound says the true value lies beyond
// the evaluation on the value's side; never a mate or tablebase score.
inline int tableValueOr(int eval, int ttValue, int ttBound)
{
    if (ttValue >= CorrectedEvalLimit || ttValue <= -CorrectedEvalLimit) return eval;
    return (ttBound & (ttValue > eval ? BoundLower : BoundUpper)) ? ttValue : eval;
}

// The evaluation of the position at height, from the side to move's view: the network's value,
// scaled by the material where the table says so, or the classical evaluation. Network is
// whether the thread evaluates with the network (see alphaBeta).
template <bool Network>
[[gnu::always_inline]] inline int evaluateNode(SearchThread* thread, int height)
{
    if constexpr (Network) {
        const int value
            = evaluateWithNetwork(&thread->evaluation, &thread->board, height, thread->contempt);
        if (thread->params.materialScaling)
            return scaledByMaterial(&thread->params, &thread->board, value);
        return value;
    } else
        return evaluateBoard(&thread->board, &thread->pawnKingCache, thread->contempt);
}

// The evaluation of the node, through the thread's cache (the entry holds the whole key and
// the contempt, so a hit is what the evaluation would say). After a null move the classical
// value is the parent's turned round with the tempo moved to the other side; the network has no
// such symmetry and is asked again. The network's value is cached as scaled. Inlined into both
// searches.
template <bool Network>
[[gnu::always_inline]] inline int staticEvaluation(SearchThread* thread, int height)
{
    if (!Network && thread->moveAtPly[height - 1] == MOVE_NULL)
        return 40 - thread->evalAtPly[height - 1];
    const uint64_t key    = thread->board.key;
    EvalCacheEntry* entry = &thread->evalCache.entries[key & (EVAL_CACHE_SIZE - 1)];
    if (entry->key == key && entry->contempt == thread->contempt) return entry->value;
    const int value = evaluateNode<Network>(thread, height);
    *entry          = { key, thread->contempt, value };
    return value;
}

// The evaluation at the deepest height, where nothing is searched further.
template <bool Network> int evaluationAtMaxPly(SearchThread* thread)
{
    return evaluateNode<Network>(thread, MaxPly);
}

// Asks for the child's table bucket and evaluation-cache slot once its move is about to be tried
// (in the full search, past the cheap pruning tests), so that the memory reads overlap the
// exchange test, the make and the child's first steps instead of stalling the child's probe.
inline void prefetchChild(SearchThread* thread, uint64_t key)
{
    prefetchTTEntry(key);
    __builtin_prefetch(&thread->evalCache.entries[key & (EVAL_CACHE_SIZE - 1)]);
}

// The node's correction entries. The table by the move that led here needs that move, read only
// where a build can switch the table on.
inline CorrectionSlots correctionSlotsAt(SearchThread* thread, int height)
{
    int piece = -1, to = 0;
    if constexpr (UnkeptSwitches) {
        const uint16_t previous = thread->moveAtPly[height - 1];
        if (moveIsValid(previous)) {
            piece = thread->pieceAtPly[height - 1];
            to    = moveTo(previous);
        }
    }
    return correctionSlots(&thread->correction, &thread->params, &thread->board, piece, to);
}

void updateHistoryEntry(const SearchParams* params, int16_t* entry, int delta)
{
    int value = *entry;
    value += params->historyScale * delta - value * std::abs(delta) / params->historyDivisor;
    *entry = (int16_t)value;
}

// After a cutoff by a quiet move: reward it and punish the quiet moves searched before it in
// every history, and remember it as a killer and as the counter to the previous move. Inlined:
// a call costs more than its loop at most cutoffs.
[[gnu::always_inline]] inline void updateHistoryHeuristics(
    SearchThread* thread, const uint16_t* quiets, int quietCount, int height, int depth)
{
    const Board* board         = &thread->board;
    const uint16_t bestMove    = quiets[quietCount - 1];
    const uint16_t counter     = thread->moveAtPly[height - 1];
    const uint16_t follow      = thread->moveAtPly[height - 2];
    const int counterPiece     = thread->pieceAtPly[height - 1];
    const int followPiece      = thread->pieceAtPly[height - 2];
    const SearchParams* params = &thread->params;
    const int bonus            = std::min(depth * depth, params->historyBonusMax);

    for (int i = 0; i < quietCount; i++) {
        const uint16_t move = quiets[i];
        const int delta     = move == bestMove ? bonus : -bonus;
        const int from = moveFrom(move), to = moveTo(move);
        const int type = pieceType(board->pieceOn[from]);

        updateHistoryEntry(params, &thread->history[board->sideToMove][from][to], delta);
        if (moveIsValid(counter))
            updateHistoryEntry(
                params, &thread->contHistory[0][counterPiece][moveTo(counter)][type][to], delta);
        if (moveIsValid(follow))
            updateHistoryEntry(
                params, &thread->contHistory[1][followPiece][moveTo(follow)][type][to], delta);
    }

    if (thread->killers[height][0] != bestMove) {
        thread->killers[height][1] = thread->killers[height][0];
        thread->killers[height][0] = bestMove;
    }

    if (moveIsValid(counter))
        thread->counterMoves[!board->sideToMove][counterPiece][moveTo(counter)] = bestMove;
}

// After a cutoff in the network's search: reward the noisy move that cut (none when a quiet
// move did) and punish the noisy moves searched before it.
void updateCaptureHistories(
    SearchThread* thread, const uint16_t* noisy, int noisyCount, uint16_t bestMove, int depth)
{
    const SearchParams* params = &thread->params;
    const int bonus            = std::min(depth * depth, params->historyBonusMax);
    for (int i = 0; i < noisyCount; i++)
        updateHistoryEntry(params, captureHistoryEntry(thread, &thread->board, noisy[i]),
            noisy[i] == bestMove ? bonus : -bonus);
}

bool moveExaminedByMultiPV(const SearchThread* thread, uint16_t move)
{
    for (int i = 0; i < thread->pvSlot; i++)
        if (thread->slotMoves[i] == move) return true;
    return false;
}

// Root moves left out: those of earlier MultiPV lines, and those outside a "searchmoves" list.
bool rootMoveSkipped(const SearchThread* thread, uint16_t move)
{
    const SearchLimits* limits = thread->limits;
    if (limits->searchMoveCount) {
        const uint16_t* end = limits->searchMoves + limits->searchMoveCount;
        if (std::find(limits->searchMoves, end, move) == end) return true;
    }
    return thread->pvSlot > 0 && moveExaminedByMultiPV(thread, move);
}

// A root searched with some of its moves left out has no value of its own for the table.
bool rootIsPartial(const SearchThread* thread)
{
    return thread->pvSlot > 0 || thread->limits->searchMoveCount > 0;
}

void reportCurrentMove(SearchThread* thread, uint16_t move, int depth, int played)
{
    if (thread->index != 0 || thread->limits->quiet
        || getRealTime() - thread->report->startTime <= 2500)
        return;
    char text[6];
    moveToString(move, thread->board.isChess960, text);
    printOutput(
        "info depth %d currmove %s currmovenumber %d\n", depth, text, thread->pvSlot + played);
}

void extendLine(PrincipalLine* line, uint16_t move, const PrincipalLine* child)
{
    line->moves[0] = move;
    for (int i = 0; i < child->length; i++) line->moves[i + 1] = child->moves[i];
    line->length = child->length + 1;
}

} // namespace

uint64_t nextNodeCheck(const SearchThread* thread, uint64_t nodes)
{
    const uint64_t clock = (nodes + 1) | 1023; // the clock is read every 1024 nodes
    const uint64_t limit = thread->limits->nodeLimit;
    if (!limit) return clock;
    // With one thread the limit is met exactly. Several threads share it: each looks again
    // once it has searched its share of what is left.
    const uint64_t searched = thread->count == 1 ? nodes : nodesSearchedThreadPool(thread->pool);
    const uint64_t left     = limit > searched ? limit - searched : 0;
    return std::min(clock, nodes + std::max<uint64_t>(left / (uint64_t)thread->count, 1));
}

// The hard time limit and the node limit, from the second depth on. Kept out of line: the
// comparison in terminateSearchEarly is all that most nodes pay.
[[gnu::noinline]] static void checkSearchLimits(SearchThread* thread)
{
    const SearchLimits* limits = thread->limits;
    const uint64_t nodes       = thread->nodes;
    thread->nextCheck          = nextNodeCheck(thread, nodes);
    if (thread->depth <= 1) return; // depth 1 always completes: the search has a move to play

    const bool outOfTime = (nodes & 1023) == 1023 && (limits->useClock || limits->useMoveTime)
        && getRealTime() - thread->report->startTime >= thread->report->hardCap;
    const bool outOfNodes = limits->nodeLimit
        && (thread->count == 1 ? nodes : nodesSearchedThreadPool(thread->pool))
            >= limits->nodeLimit;
    const bool pondering = IS_PONDERING.load(std::memory_order_relaxed) != 0;
    if ((outOfTime && !pondering) || (outOfNodes && (!pondering || limits->limitedStrength)))
        abortSearch(&thread->abortPoint);
}

void terminateSearchEarly(SearchThread* thread)
{
    if (thread->nodes >= thread->nextCheck) checkSearchLimits(thread);
}

int moveBestCaseValue(const Board* board)
{
    const int us           = board->sideToMove;
    const Bitboard enemy   = board->byColour[!us];
    const Bitboard seventh = Ranks[us == WHITE ? 6 : 1];

    int value = SEEPieceValues[PAWN];
    if (enemy & board->byType[QUEEN])
        value = SEEPieceValues[QUEEN];
    else if (enemy & board->byType[ROOK])
        value = SEEPieceValues[ROOK];
    else if (enemy & board->byType[BISHOP])
        value = SEEPieceValues[BISHOP];
    else if (enemy & board->byType[KNIGHT])
        value = SEEPieceValues[KNIGHT];

    if (board->byColour[us] & board->byType[PAWN] & seventh) value += 1200; // a promotion
    return value;
}

namespace {

template <bool Network>
int quiescence(SearchThread* thread, PrincipalLine* line, int alpha, int beta, int height)
{
    Board* const board = &thread->board;
    PrincipalLine lineChild;

    line->length = 0;

    thread->seldepth = std::max(thread->seldepth, height);
    countNode(thread);

    if (ABORT_SIGNAL.load(std::memory_order_relaxed)) abortSearch(&thread->abortPoint);
    terminateSearchEarly(thread);

    if (drawnAtNode(board, height)) return drawScore(thread);
    if (height >= MaxPly) return evaluationAtMaxPly<Network>(thread);

    uint16_t ttMove;
    int ttEval = 0, ttValue = 0, ttDepth = 0, ttBound = BoundNone;
    const bool ttHit = getTTEntry(board->key, &ttMove, &ttEval, &ttValue, &ttDepth, &ttBound);
    if (ttHit) {
        ttValue = valueFromTT(ttValue, height);
        if (ttBound == BoundExact || (ttBound == BoundLower && ttValue >= beta)
            || (ttBound == BoundUpper && ttValue <= alpha))
            return ttValue;
    }

    // The correction history moves the stand-pat value only where the table says so.
    int eval = ttHit && ttEval != NoScore ? ttEval : staticEvaluation<Network>(thread, height);
    if constexpr (Network)
        if (thread->params.useCorrection && thread->params.correctionStandPat)
            eval = correctedEvaluation(correctionSlotsAt(thread, height), &thread->params, eval);
    thread->evalAtPly[height] = eval;
    if constexpr (Network)
        if (UnkeptSwitches && thread->params.tableValueEval && ttHit)
            eval = tableValueOr(eval, ttValue, ttBound);

    int best = eval;
    alpha    = std::max(alpha, eval);
    if (alpha >= beta) return eval;

    // Not even the best capture plus a pawn reaches alpha.
    const int margin = alpha - eval - thread->params.qsearchDeltaMargin;
    if (margin > moveBestCaseValue(board)) return eval;

    MovePicker picker;
    initNoisyMovePicker(&picker, thread, std::max(1, margin));

    uint16_t move;
    while ((move = selectNextMove(&picker, board, 1)) != MOVE_NONE) {
        prefetchChild(thread, keyAfterMove(board, move));
        if (!apply(thread, board, move, height)) continue;
        const int value = -quiescence<Network>(thread, &lineChild, -beta, -alpha, height + 1);
        revert(thread, board, move, height);

        if (value > best) {
            best = value;
            if (value > alpha) {
                alpha = value;
                extendLine(line, move, &lineChild);
            }
        }
        if (alpha >= beta) return best;
    }
    return best;
}

template <bool Network>
int alphaBeta(
    SearchThread* thread, PrincipalLine* line, int alpha, int beta, int depth, int height);

// A child node: with no depth left and no check to answer it is the quiescence search, entered
// directly rather than through search's own test, which would first pay for search's larger frame.
template <bool Network>
inline int searchChild(
    SearchThread* thread, PrincipalLine* line, int alpha, int beta, int depth, int height)
{
    if (depth <= 0 && !thread->board.checkers)
        return quiescence<Network>(thread, line, alpha, beta, height);
    return alphaBeta<Network>(thread, line, alpha, beta, depth, height);
}

// The search of a node. Network: the thread evaluates with the network and prunes by the
// network's table, with the features only that table has; the classical search is compiled
// without them.
template <bool Network>
int alphaBeta(SearchThread* thread, PrincipalLine* line, int alpha, int beta, int depth, int height)
{
    Board* const board = &thread->board;
    const bool inCheck = board->checkers != 0;

    if (depth <= 0 && !inCheck) return quiescence<Network>(thread, line, alpha, beta, height);

    const bool isRoot          = height == 0;
    const bool nonPV           = alpha == beta - 1;
    int d                      = std::max(depth, 0);
    const uint64_t key         = board->key;
    const SearchParams* params = &thread->params;
    PrincipalLine lineChild;

    prefetchTTEntry(key);
    line->length = 0;

    thread->seldepth = isRoot ? 0 : std::max(thread->seldepth, height);
    countNode(thread);

    if (ABORT_SIGNAL.load(std::memory_order_relaxed)) abortSearch(&thread->abortPoint);
    terminateSearchEarly(thread);

    if (!isRoot) {
        if (drawnAtNode(board, height)) return drawScore(thread);
        if (height >= MaxPly) return evaluationAtMaxPly<Network>(thread);

        // Mate distance: no line from here can beat a mate found nearer the root.
        const int rAlpha = std::max(alpha, height - MateScore);
        const int rBeta  = std::min(beta, MateScore - height - 1);
        if (rAlpha >= rBeta) return rAlpha;
    }

    uint16_t ttMove = MOVE_NONE;
    int ttEval = 0, ttValue = 0, ttDepth = 0, ttBound = BoundNone;
    const bool ttHit = getTTEntry(key, &ttMove, &ttEval, &ttValue, &ttDepth, &ttBound);
    if (ttHit) {
        ttValue = valueFromTT(ttValue, height);
        if (ttDepth >= d && (depth <= 0 || nonPV)) {
            if (ttBound == BoundExact || (ttBound == BoundLower && ttValue >= beta)
                || (ttBound == BoundUpper && ttValue <= alpha))
                return ttValue;
        }
    }

    // In-search tablebase probe; the gate refuses the root and most positions cheaply. A win or
    // loss that does not cut still bounds a PV node: the least it can score, or the most.
    int tbFloor = -MateScore, tbCeiling = MateScore;
    const unsigned wdl = tablebasesProbeWDL(board, d, height);
    if (wdl != WDL_FAILED) {
        countTbhit(thread);
        const int value = wdl == WDL_LOSS ? height - TablebaseWin
            : wdl == WDL_WIN              ? TablebaseWin - height
                                          : 0;
        const int bound = wdl == WDL_LOSS ? BoundUpper : wdl == WDL_WIN ? BoundLower : BoundExact;
        if (bound == BoundExact || (bound == BoundLower && value >= beta)
            || (bound == BoundUpper && value <= alpha)) {
            storeTTEntry(key, MOVE_NONE, value, NoScore, MaxPly - 1, bound);
            return value;
        }
        ttBound = bound;
        if (!nonPV && bound == BoundLower) {
            tbFloor = value;
            alpha   = std::max(alpha, value);
        } else if (!nonPV)
            tbCeiling = value;
    }

    // The table keeps the evaluation as it is (rawEval); the pruning below reads it corrected
    // by what the searches of similar positions found, and `improving` compares whichever of
    // the two the search's table chooses.
    const int rawEval
        = ttHit && ttEval != NoScore ? ttEval : staticEvaluation<Network>(thread, height);
    int eval = rawEval, improvingEval = rawEval;
    CorrectionSlots correction {};
    if constexpr (Network) {
        if (params->useCorrection) {
            correction = correctionSlotsAt(thread, height);
            eval       = correctedEvaluation(correction, params, rawEval);
            if (params->correctionImproving) improvingEval = eval;
        }
        // Internal iterative reduction: a node with no table move to try first is searched a
        // ply less.
        if (params->iirDepth && !isRoot && depth >= params->iirDepth && depth > 1
            && ttMove == MOVE_NONE) {
            depth--;
            d--;
        }
    }
    thread->evalAtPly[height] = improvingEval;
    if constexpr (Network)
        if (UnkeptSwitches && params->tableValueEval && ttHit && wdl == WDL_FAILED)
            eval = tableValueOr(eval, ttValue, ttBound);

    const int futilityMargin = params->futilityMargin * d;
    const int improving      = height >= 2 && thread->evalAtPly[height - 2] < improvingEval;

    thread->killers[height + 1][0] = thread->killers[height + 1][1] = MOVE_NONE;

    if (!inCheck && nonPV) {
        // Reverse futility: the static evaluation beats beta by a depth-scaled margin.
        if (depth <= params->reverseFutilityDepth
            && eval - params->reverseFutilityMargin * d > beta)
            return eval;

        // Razoring: so far under alpha that only a capture could help; the quiescence search
        // says whether one does.
        if constexpr (Network)
            if (UnkeptSwitches && depth <= params->razorDepth
                && eval + params->razorMargin * d < alpha && alpha > -CorrectedEvalLimit) {
                const int value = quiescence<Network>(thread, &lineChild, alpha, beta, height);
                if (value <= alpha) return value;
                thread->evalAtPly[height] = improvingEval; // the quiescence search wrote its own
            }

        // Null move: give the opponent a free move; if that still fails high, so would we.
        if (eval >= beta && depth > 1 && thread->moveAtPly[height - 1] != MOVE_NULL
            && thread->moveAtPly[height - 2] != MOVE_NULL
            && boardHasNonPawnMaterial(board, board->sideToMove)
            && !(ttHit && (ttBound & BoundUpper) && ttValue < beta)) {
            const int R = params->nullMoveBase + d / params->nullMoveDepthDivisor
                + std::min(params->nullMoveEvalMax, (eval - beta) / params->nullMoveEvalDivisor);
            apply(thread, board, MOVE_NULL, height);
            const int value
                = -searchChild<Network>(thread, &lineChild, -beta, -beta + 1, d - R, height + 1);
            revert(thread, board, MOVE_NULL, height);
            if (value >= beta) return beta;
        }
    }

    // Probcut: a capture that beats beta by a margin in a shallower search cuts here.
    if (depth > params->probcutDepth && nonPV && -TablebaseWin <= beta && beta <= TablebaseWin
        && eval + moveBestCaseValue(board) >= beta + params->probcutMargin) {
        const int rBeta = std::min(beta + params->probcutMargin, (int)TablebaseWin);
        MovePicker picker;
        initNoisyMovePicker(&picker, thread, rBeta - eval);
        uint16_t move;
        while ((move = selectNextMove(&picker, board, 1)) != MOVE_NONE) {
            if (!apply(thread, board, move, height)) continue;
            const int value = -searchChild<Network>(
                thread, &lineChild, -rBeta, -rBeta + 1, d - params->probcutReduction, height + 1);
            revert(thread, board, move, height);
            if (value >= rBeta) return value;
        }
    }

    MovePicker picker;
    initMovePicker(&picker, thread, ttMove, height);

    uint16_t quietsTried[MAX_MOVES];
    uint16_t noisyTried[Network ? MAX_MOVES : 1]; // for the capture history
    int quietCount = 0, quietsSeen = 0, played = 0, skipQuiets = 0, noisyCount = 0;
    int best           = -MateScore;
    uint16_t bestMove  = MOVE_NONE;
    const int oldAlpha = alpha;
    // A capture or promotion from the table: the quiet moves after it are likelier to fail.
    bool ttMoveNoisy = false;
    if constexpr (Network)
        if (UnkeptSwitches && params->lmrTableNoisy && moveIsValid(ttMove))
            ttMoveNoisy = !moveIsQuiet(board, ttMove);

    uint16_t move;
    while ((move = selectNextMove(&picker, board, skipQuiets)) != MOVE_NONE) {
        if (isRoot && rootMoveSkipped(thread, move)) continue;

        const bool isQuiet = moveIsQuiet(board, move);
        int hist = 0, cmHist = 0, fmHist = 0;
        if (isQuiet) {
            historyScores(&picker.histories, board, move, &hist, &cmHist, &fmHist);
            quietsSeen++;
        }

        // Quiet-move pruning, once some move has scored above a mated score.
        if (isQuiet && best > -MateBoundary) {
            if (depth <= params->futilityDepth) {
                if (eval + futilityMargin <= alpha
                    && hist + cmHist + fmHist < params->futilityHistoryLimit[improving])
                    skipQuiets = 1;
                if (quietsSeen >= params->lateMoveLimits[improving][d]
                    || eval + futilityMargin + params->futilitySkipMargin < alpha)
                    skipQuiets = 1;
            }
            if (d <= params->counterMovePruningDepth[improving]
                && cmHist < params->counterMoveHistoryLimit[improving])
                continue;
            if (d <= params->followUpMovePruningDepth[improving]
                && fmHist < params->followUpMoveHistoryLimit[improving])
                continue;
        }

        prefetchChild(thread, keyAfterMove(board, move));
        if (depth <= params->seeDepth && best > -MateBoundary && picker.stage > PICK_GOOD_NOISY
            && !staticExchangeEvaluation(board, move,
                isQuiet ? -params->seeQuietMargin * d : -params->seeNoisyMargin * d * d))
            continue;

        if (!apply(thread, board, move, height)) continue;
        played++;
        if (isQuiet) quietsTried[quietCount++] = move;
        if constexpr (Network)
            if (!isQuiet) noisyTried[noisyCount++] = move;

        if (isRoot) reportCurrentMove(thread, move, d, played);
#ifdef TARNWICK_TUNE
        const uint64_t nodesBefore = thread->nodes;
#endif

        int R = 1;
        if (played > 1 && depth > 2 && isQuiet) {
            const int historySum  = hist + cmHist + fmHist;
            const int historyTerm = historySum <= -params->lmrHistoryLimit ? -2
                : historySum >= params->lmrHistoryLimit                    ? 2
                                                        : historySum / params->lmrHistoryDivisor;
            R                     = params->lmrReductions[std::min(d, 63)][std::min(played, 63)];
            R += !improving;
            R += nonPV;
            R += inCheck && thread->pieceAtPly[height] == KING;
            R -= picker.stage <= PICK_GEN_QUIET;
            R -= historyTerm;
            if constexpr (Network) R += ttMoveNoisy;
            R = std::max(R, 1);
            if (R >= d) R = d - 1;
        }
        // Late captures that lose material, reduced too (the network's search, while its
        // table asks for it).
        if constexpr (Network)
            if (UnkeptSwitches && params->lmrNoisyReduction && played > 1 && depth > 2 && !isQuiet
                && picker.stage > PICK_GOOD_NOISY)
                R = std::min(1 + params->lmrNoisyReduction, d - 1);

        int newDepth = d, doubled = 0;
        if (inCheck)
            newDepth = isRoot ? d : d + 1;
        else if (isQuiet && quietsSeen <= params->historyExtensionQuiets
            && cmHist >= params->historyExtensionLimit && fmHist >= params->historyExtensionLimit)
            newDepth = isRoot ? d : d + 1;
        else if (!isRoot && depth > params->singularDepth && move == ttMove
            && ttDepth >= d - params->singularTTDepth && (ttBound & BoundLower)) {
            // Singular test: is the table move much better than every other move?
            const int rBeta = std::max(ttValue - d * params->singularMargin / 100, -MateScore);
            revert(thread, board, move, height);

            MovePicker singular;
            initSingularMovePicker(&singular, thread, ttMove, height);
            int singularSkip = 0, noisySearched = 0, quietSearched = 0, v = -MateScore;
            uint16_t other;
            while ((other = selectNextMove(&singular, board, singularSkip)) != MOVE_NONE) {
                const bool otherQuiet = moveIsQuiet(board, other);
                if (!apply(thread, board, other, height)) continue;
                v = -searchChild<Network>(
                    thread, &lineChild, -rBeta - 1, -rBeta, d / 2 - 1, height + 1);
                revert(thread, board, other, height);
                if (v > rBeta) break;
                if (otherQuiet)
                    quietSearched++;
                else
                    noisySearched++;
                singularSkip = quietSearched > params->singularQuiets;
                if (noisySearched > params->singularNoisy && quietSearched > params->singularQuiets)
                    break;
            }

            // Replay the table move without a legality test: it was legal a moment ago.
            thread->moveAtPly[height]  = ttMove;
            thread->pieceAtPly[height] = pieceType(board->pieceOn[moveFrom(ttMove)]);
            applyMove(board, ttMove, &thread->undoAtPly[height]);

            if (v < rBeta || beta > rBeta) {
                newDepth = d + (rBeta >= v ? 1 : 0);
                if constexpr (Network)
                    if (UnkeptSwitches && params->doubleExtensionMargin && nonPV
                        && v < rBeta - params->doubleExtensionMargin
                        && thread->doubleExtensions[height] < params->doubleExtensionLimit) {
                        newDepth = d + 2;
                        doubled  = 1;
                    }
                // Not singular, and the table's value still beats beta: another move is nearly
                // as good, and the table move is searched a ply less.
                if constexpr (Network)
                    if (v > rBeta && ttValue >= beta && params->singularReduction) newDepth = d - 1;
            } else {
                // Multi-cut: another move also beats beta.
                revert(thread, board, ttMove, height);
                return rBeta;
            }
        }

        if constexpr (Network)
            if (UnkeptSwitches && params->doubleExtensionMargin)
                thread->doubleExtensions[height + 1] = thread->doubleExtensions[height] + doubled;

        // Principal-variation search: reduced and null-window first, full window at PV nodes.
        const int a = alpha;
        int value   = -MateScore;
        if (R != 1) {
            value = -searchChild<Network>(thread, &lineChild, -a - 1, -a, newDepth - R, height + 1);
            if (value > a)
                value = -searchChild<Network>(
                    thread, &lineChild, -a - 1, -a, newDepth - 1, height + 1);
        } else if (nonPV || played != 1)
            value = -searchChild<Network>(thread, &lineChild, -a - 1, -a, newDepth - 1, height + 1);

        if (!nonPV && (played == 1 || value > a))
            value = -searchChild<Network>(thread, &lineChild, -beta, -a, newDepth - 1, height + 1);

        revert(thread, board, move, height);
#ifdef TARNWICK_TUNE
        if (isRoot && thread->index == 0 && params->timeNodeShareBase) {
            const uint64_t spent = thread->nodes - nodesBefore;
            thread->report->rootMoveNodes[moveFrom(move)][moveTo(move)] += spent;
            thread->report->rootNodes += spent;
        }
#endif

        if (value > best) {
            best     = value;
            bestMove = move;
            if (value > alpha) {
                extendLine(line, move, &lineChild);
                if (value >= beta) {
                    prefetchTTEntry(key);
                    if (isQuiet)
                        updateHistoryHeuristics(thread, quietsTried, quietCount, height, d);
                    if constexpr (Network)
                        if (params->captureHistoryDivisor)
                            updateCaptureHistories(
                                thread, noisyTried, noisyCount, isQuiet ? MOVE_NONE : move, d);
                    if (!(isRoot && rootIsPartial(thread))) {
                        storeTTEntry(
                            key, bestMove, valueToTT(best, height), rawEval, d, BoundLower);
                        if constexpr (Network)
                            if (params->useCorrection && isQuiet && !inCheck)
                                updateCorrectionHistory(correction, rawEval, best, BoundLower, d);
                    }
                    return best;
                }
                alpha = value;
            }
        }
    }

    if (played == 0) return inCheck ? height - MateScore : 0;
    if (isRoot && rootIsPartial(thread)) return best;

    int bound = best > oldAlpha ? BoundExact : BoundUpper;
    if (best < tbFloor) {
        best  = tbFloor;
        bound = BoundLower;
    } else if (best > tbCeiling) {
        best  = tbCeiling;
        bound = BoundUpper;
    }
    storeTTEntry(key, bestMove, valueToTT(best, height), rawEval, d, bound);
    if constexpr (Network)
        if (params->useCorrection && !inCheck
            && (bestMove == MOVE_NONE || moveIsQuiet(board, bestMove)))
            updateCorrectionHistory(correction, rawEval, best, bound, d);
    return best;
}

} // namespace

int search(SearchThread* thread, PrincipalLine* line, int alpha, int beta, int depth, int height)
{
    if (evaluatesWithNetwork(&thread->evaluation))
        return alphaBeta<true>(thread, line, alpha, beta, depth, height);
    return alphaBeta<false>(thread, line, alpha, beta, depth, height);
}

int qsearch(SearchThread* thread, PrincipalLine* line, int alpha, int beta, int height)
{
    if (evaluatesWithNetwork(&thread->evaluation))
        return quiescence<true>(thread, line, alpha, beta, height);
    return quiescence<false>(thread, line, alpha, beta, height);
}
