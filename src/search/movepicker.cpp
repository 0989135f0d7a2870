#include "search/movepicker.h"

#include <algorithm>

#include "board/board.h"
#include "board/movegen.h"
#include "search/see.h"
#include "search/thread.h"

const int MVVLVAValues[8] = { 100, 450, 475, 700, 1300, 0, 0, 0 };

namespace {

constexpr bool moveIsValid(uint16_t move) { return move != MOVE_NONE && move != MOVE_NULL; }

bool isDuplicate(const MovePicker* picker, uint16_t move)
{
    return move == picker->tableMove || move == picker->killer1 || move == picker->killer2
        || move == picker->counterMove;
}

// Each entry of values holds its ordering value times 256 plus, in the low byte, 255 minus its
// index in the list. No two entries are then equal, and the largest one is the first entry of
// the highest ordering value, so that the selection is a plain maximum, which the compiler turns
// into a branch-free vector loop, and the index is read back from the winner. The ordering
// values are sums of three 16-bit histories at most, far within the 24 bits left for them.
constexpr int packValue(int value, int index) { return value * 256 + (255 - index); }
constexpr int packedIndex(int packed) { return 255 - (packed & 255); }
static_assert(MAX_MOVES <= 256, "a list index must fit the low byte of a packed value");

// The first entry with the highest value among values[start .. start + length - 1].
int bestIndex(const int* values, int start, int length)
{
    int best = values[start];
    for (int i = start + 1; i < start + length; i++) best = std::max(best, values[i]);
    return packedIndex(best);
}

// Moves the last entry into the slot of the one taken, with its index renewed.
void removeEntry(MovePicker* picker, int taken, int last)
{
    picker->moves[taken]  = picker->moves[last];
    picker->values[taken] = (picker->values[last] & ~255) | (255 - taken);
}

// With a capture history (the network's search), its value moves each capture within and past
// its class; the offset keeps every value above the mark of a failed exchange test.
void genNoisyMoves(MovePicker* picker, const Board* board)
{
    int count         = 0;
    const int divisor = picker->thread->params.captureHistoryDivisor;
    if (divisor) {
        const CaptureHistories histories
            = { picker->thread->captureHistory[board->sideToMove], divisor, CaptureOrderOffset };
        genCaptureHistoryNoisyMoves(
            board, MVVLVAValues, &histories, picker->moves, picker->values, &count);
    } else
        genValuedNoisyMoves(board, MVVLVAValues, picker->moves, picker->values, &count);
    for (int i = 0; i < count; i++) picker->values[i] = packValue(picker->values[i], i);
    picker->noisySize = picker->noisyLeft = count;
}

// Generates the quiet moves after the noisy ones with their history sums, read through the
// node's rows, which the search reads as well.
void genQuietMoves(MovePicker* picker, const Board* board)
{
    const int start = picker->noisySize;
    int count       = 0;
    genValuedQuietMoves(
        board, &picker->histories, picker->moves + start, picker->values + start, &count);
    for (int i = start; i < start + count; i++) picker->values[i] = packValue(picker->values[i], i);
    picker->quietLeft = count;
}

void initCommon(MovePicker* picker, SearchThread* thread, uint16_t tableMove, int height)
{
    const uint16_t previous = thread->moveAtPly[height - 1];

    picker->tableMove   = tableMove;
    picker->killer1     = thread->killers[height][0];
    picker->killer2     = thread->killers[height][1];
    picker->counterMove = moveIsValid(previous)
        ? thread->counterMoves[!thread->board.sideToMove][thread->pieceAtPly[height - 1]]
                              [moveTo(previous)]
        : MOVE_NONE;
    picker->histories   = quietHistoriesAt(thread, height);
    picker->height      = height;
    picker->noisyOnly   = 0;
    picker->threshold   = 0;
    picker->thread      = thread;
}

} // namespace

QuietHistories quietHistoriesAt(const SearchThread* thread, int height)
{
    const uint16_t counter = thread->moveAtPly[height - 1];
    const uint16_t follow  = thread->moveAtPly[height - 2];

    // Without a previous move its row reads as zeros, so that the readers need no test.
    static const int16_t NoRow[6][64] = {};
    QuietHistories rows;
    rows.butterfly = thread->history[thread->board.sideToMove];
    rows.counter   = moveIsValid(counter)
          ? thread->contHistory[0][thread->pieceAtPly[height - 1]][moveTo(counter)]
          : NoRow;
    rows.followUp  = moveIsValid(follow)
         ? thread->contHistory[1][thread->pieceAtPly[height - 2]][moveTo(follow)]
         : NoRow;
    return rows;
}

void initMovePicker(MovePicker* picker, SearchThread* thread, uint16_t tableMove, int height)
{
    initCommon(picker, thread, tableMove, height);
    picker->stage = PICK_TABLE_MOVE;
}

void initSingularMovePicker(
    MovePicker* picker, SearchThread* thread, uint16_t tableMove, int height)
{
    initCommon(picker, thread, tableMove, height);
    picker->stage = PICK_GEN_NOISY;
}

void initNoisyMovePicker(MovePicker* picker, SearchThread* thread, int threshold)
{
    picker->stage       = PICK_GEN_NOISY;
    picker->height      = 0;
    picker->tableMove   = MOVE_NONE;
    picker->killer1     = MOVE_NONE;
    picker->killer2     = MOVE_NONE;
    picker->counterMove = MOVE_NONE;
    picker->noisyOnly   = 1;
    picker->threshold   = threshold;
    picker->thread      = thread;
}

namespace {

// The losing captures, in list order (entry 0, then the former last entry, ...).
uint16_t nextBadNoisy(MovePicker* picker)
{
    picker->stage = PICK_BAD_NOISY;
    while (picker->noisyLeft && !picker->noisyOnly) {
        const uint16_t move = picker->moves[0];
        picker->noisyLeft--;
        picker->moves[0] = picker->moves[picker->noisyLeft];
        if (!isDuplicate(picker, move)) return move;
    }
    picker->stage = PICK_DONE;
    return MOVE_NONE;
}

uint16_t nextQuiet(MovePicker* picker, int skipQuiets)
{
    while (!skipQuiets && picker->quietLeft) {
        const int best      = bestIndex(picker->values, picker->noisySize, picker->quietLeft);
        const uint16_t move = picker->moves[best];

        picker->quietLeft--;
        removeEntry(picker, best, picker->noisySize + picker->quietLeft);

        if (!isDuplicate(picker, move)) return move;
    }
    return nextBadNoisy(picker);
}

// Every stage but the quiet moves: the stages that call out (generation, the exchange test, the
// pseudo-legality test) and so save registers.
[[gnu::noinline]] uint16_t nextStagedMove(MovePicker* picker, Board* board, int skipQuiets)
{
    switch (picker->stage) {
        case PICK_TABLE_MOVE:
            picker->stage = PICK_GEN_NOISY;
            if (moveIsPseudoLegal(board, picker->tableMove)) return picker->tableMove;
            [[fallthrough]];

        case PICK_GEN_NOISY:
            genNoisyMoves(picker, board);
            picker->stage = PICK_GOOD_NOISY;
            [[fallthrough]];

        case PICK_GOOD_NOISY:
            // Best first; a move that fails the exchange test stays behind as a losing move.
            while (picker->noisyLeft) {
                const int best = bestIndex(picker->values, 0, picker->noisyLeft);
                if (picker->values[best] < 0) break;

                const uint16_t move = picker->moves[best];
                if (!staticExchangeEvaluation(board, move, picker->threshold)) {
                    picker->values[best] = packValue(-1, best);
                    continue;
                }

                picker->noisyLeft--;
                removeEntry(picker, best, picker->noisyLeft);

                if (move == picker->tableMove) continue;
                if (move == picker->killer1) picker->killer1 = MOVE_NONE;
                if (move == picker->killer2) picker->killer2 = MOVE_NONE;
                if (move == picker->counterMove) picker->counterMove = MOVE_NONE;
                return move;
            }

            if (skipQuiets) break;
            picker->stage = PICK_KILLER_2;
            if (picker->killer1 != picker->tableMove && moveIsPseudoLegal(board, picker->killer1))
                return picker->killer1;
            goto killer2;

        case PICK_KILLER_1:
            picker->stage = PICK_KILLER_2;
            if (skipQuiets) break;
            if (picker->killer1 != picker->tableMove && moveIsPseudoLegal(board, picker->killer1))
                return picker->killer1;
            [[fallthrough]];

        case PICK_KILLER_2:
        killer2:
            picker->stage = PICK_COUNTER;
            if (skipQuiets) break;
            if (picker->killer2 != picker->tableMove && moveIsPseudoLegal(board, picker->killer2))
                return picker->killer2;
            [[fallthrough]];

        case PICK_COUNTER:
            picker->stage = PICK_GEN_QUIET;
            if (skipQuiets) break;
            if (picker->counterMove != picker->tableMove && picker->counterMove != picker->killer1
                && picker->counterMove != picker->killer2
                && moveIsPseudoLegal(board, picker->counterMove))
                return picker->counterMove;
            [[fallthrough]];

        case PICK_GEN_QUIET:
            if (skipQuiets) break;
            genQuietMoves(picker, board);
            picker->stage = PICK_QUIET;
            [[fallthrough]];

        case PICK_QUIET:
            return nextQuiet(picker, skipQuiets);

        case PICK_BAD_NOISY:
            break;

        default:
            return MOVE_NONE;
    }

    return nextBadNoisy(picker);
}

} // namespace

// Picking the next quiet move is the most frequent call and calls nothing, so it is kept apart
// from the other stages and needs to save no registers.
uint16_t selectNextMove(MovePicker* picker, Board* board, int skipQuiets)
{
    if (picker->stage == PICK_QUIET) return nextQuiet(picker, skipQuiets);
    return nextStagedMove(picker, board, skipQuiets);
}
