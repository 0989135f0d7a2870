#include "search/movepicker.h"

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

// The first entry with the highest value among values[start .. start + length - 1].
int bestIndex(const int* values, int start, int length)
{
    int best = start;
    for (int i = start + 1; i < start + length; i++)
        if (values[i] > values[best]) best = i;
    return best;
}

void scoreNoisyMoves(MovePicker* picker, const Board* board)
{
    for (int i = 0; i < picker->noisySize; i++) {
        const uint16_t move = picker->moves[i];
        if (moveType(move) == MOVE_ENPASS) {
            picker->values[i] = 100;
            continue;
        }
        int value = MVVLVAValues[pieceType(board->pieceOn[moveTo(move)])]
            - pieceType(board->pieceOn[moveFrom(move)]);
        if ((move & 0xF000) == 0xF000) value += 1300; // queen promotion
        picker->values[i] = value;
    }
}

// The history sum of every quiet move; the continuation rows of the two previous moves are
// looked up once for the whole list.
void scoreQuietMoves(MovePicker* picker)
{
    const SearchThread* thread = picker->thread;
    const Board* board         = &thread->board;
    const int height           = picker->height;
    const uint16_t counter     = thread->moveAtPly[height - 1];
    const uint16_t follow      = thread->moveAtPly[height - 2];

    // Without a previous move its row reads as zeros, so that the loop needs no test.
    static const int16_t NoRow[6][64] = {};
    const int16_t(*counterRow)[64]    = moveIsValid(counter)
           ? thread->contHistory[0][thread->pieceAtPly[height - 1]][moveTo(counter)]
           : NoRow;
    const int16_t(*followRow)[64]     = moveIsValid(follow)
            ? thread->contHistory[1][thread->pieceAtPly[height - 2]][moveTo(follow)]
            : NoRow;
    const int16_t(*history)[64]       = thread->history[board->sideToMove];

    for (int i = picker->noisySize; i < picker->noisySize + picker->quietLeft; i++) {
        const uint16_t move = picker->moves[i];
        const int from = moveFrom(move), to = moveTo(move);
        const int type    = pieceType(board->pieceOn[from]);
        picker->values[i] = history[from][to] + counterRow[type][to] + followRow[type][to];
    }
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
    picker->height      = height;
    picker->noisyOnly   = 0;
    picker->threshold   = 0;
    picker->thread      = thread;
}

} // namespace

void getHistoryScores(
    const SearchThread* thread, uint16_t move, int height, int* hist, int* cmHist, int* fmHist)
{
    const int from = moveFrom(move), to = moveTo(move);
    const int type = pieceType(thread->board.pieceOn[from]);

    *hist = thread->history[thread->board.sideToMove][from][to];

    const uint16_t counter = thread->moveAtPly[height - 1];
    *cmHist                = moveIsValid(counter)
                       ? thread->contHistory[0][thread->pieceAtPly[height - 1]][moveTo(counter)][type][to]
                       : 0;

    const uint16_t follow = thread->moveAtPly[height - 2];
    *fmHist               = moveIsValid(follow)
                      ? thread->contHistory[1][thread->pieceAtPly[height - 2]][moveTo(follow)][type][to]
                      : 0;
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

uint16_t selectNextMove(MovePicker* picker, Board* board, int skipQuiets)
{
    switch (picker->stage) {
        case PICK_TABLE_MOVE:
            picker->stage = PICK_GEN_NOISY;
            if (moveIsPseudoLegal(board, picker->tableMove)) return picker->tableMove;
            [[fallthrough]];

        case PICK_GEN_NOISY:
            picker->noisyLeft = 0;
            genAllNoisyMoves(board, picker->moves, &picker->noisyLeft);
            picker->noisySize = picker->noisyLeft;
            scoreNoisyMoves(picker, board);
            picker->stage = PICK_GOOD_NOISY;
            [[fallthrough]];

        case PICK_GOOD_NOISY:
            // Best first; a move that fails the exchange test stays behind as a losing move.
            while (picker->noisyLeft) {
                const int best = bestIndex(picker->values, 0, picker->noisyLeft);
                if (picker->values[best] < 0) break;

                const uint16_t move = picker->moves[best];
                if (!staticExchangeEvaluation(board, move, picker->threshold)) {
                    picker->values[best] = -1;
                    continue;
                }

                picker->noisyLeft--;
                picker->moves[best]  = picker->moves[picker->noisyLeft];
                picker->values[best] = picker->values[picker->noisyLeft];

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
            picker->quietLeft = 0;
            genAllQuietMoves(board, picker->moves + picker->noisySize, &picker->quietLeft);
            scoreQuietMoves(picker);
            picker->stage = PICK_QUIET;
            [[fallthrough]];

        case PICK_QUIET:
            while (!skipQuiets && picker->quietLeft) {
                const int best = bestIndex(picker->values, picker->noisySize, picker->quietLeft);
                const uint16_t move = picker->moves[best];

                picker->quietLeft--;
                const int last       = picker->noisySize + picker->quietLeft;
                picker->moves[best]  = picker->moves[last];
                picker->values[best] = picker->values[last];

                if (!isDuplicate(picker, move)) return move;
            }
            break;

        case PICK_BAD_NOISY:
            break;

        default:
            return MOVE_NONE;
    }

    // The losing captures, in list order (entry 0, then the former last entry, ...).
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
