/*
 * Plays one game from a random opening and turns its quiet, undecided positions into records. Each
 * turn of the loop first tests whether the game is over, then searches, perhaps keeps the
 * position, updates the adjudication streaks and plays the move. The result is known only when the
 * loop ends, so records are appended without it and filled in afterwards.
 */
#include "datagen/selfplay.h"

#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "board/movegen.h"
#include "search/draw.h"
#include "search/driver.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebase/tablebases.h"

namespace {

// Scores of this size or more announce a mate or a tablebase result rather than a judgement.
constexpr int DecidedScore = TablebaseWin - MaxPly;

bool isDecidedScore(int score) { return std::abs(score) >= DecidedScore; }

// The tablebases' verdict from white's view, or -1 when they do not know the position. The
// position is judged as if its fifty-move count were zero (it is, whenever the piece count
// has just come within the tables' reach); a win spoiled by the fifty-move rule is a draw.
int tablebaseVerdict(const Board* board)
{
    // More pieces than the loaded tables cover cannot be probed, so the board copy is spared.
    if (popcount(occupiedSquares(board)) > TB_LARGEST.load(std::memory_order_relaxed)) return -1;
    Board copy;
    std::memcpy(&copy, board, sizeof(Board));
    copy.halfMoveClock = 0;
    const unsigned wdl = tablebasesProbeWDL(&copy, MaxPly, 1);
    if (wdl == WDL_FAILED) return -1;
    const int forMover = wdl == WDL_WIN ? WhiteWins : wdl == WDL_LOSS ? WhiteLoses : GameDrawn;
    // The probe answers for the mover: a win with black to move is 2 - 2 = 0, WhiteLoses.
    return board->sideToMove == WHITE ? forMover : 2 - forMover;
}

} // namespace

bool moveIsNoisy(const Board* board, Move move)
{
    // Castling is the king taking its own rook: not a capture.
    if (moveType(move) == MOVE_CASTLE) return false;
    return board->pieceOn[moveTo(move)] != EMPTY || moveType(move) == MOVE_ENPASS
        || moveType(move) == MOVE_PROMOTION;
}

bool positionIsKept(const Board* board, Move move, int score)
{
    return !board->checkers && !moveIsNoisy(board, move) && !isDecidedScore(score);
}

GameSummary playSelfPlayGame(SearchThread* pool, const Network* network,
    const SelfPlaySettings* settings, uint64_t game, std::vector<TrainingRecord>* records)
{
    // The result starts as a draw, so the endings below that set only the end reason are draws.
    GameSummary summary = { GameDrawn, EndNoOpening, 0, 0 };
    // The vector may already hold other games' records; those from this index on belong to this
    // game.
    const size_t first  = records->size();

    Random random = randomStream(settings->seed, game);
    Board board;
    if (!balancedOpening(pool, network, nullptr, 0, &settings->opening, &random, &board, nullptr))
        return summary;

    // A new game: nothing of the opening's search is remembered.
    forgetSearches(pool);

    SearchLimits limits = {};
    limits.nodeLimit    = settings->nodes ? settings->nodes : 1;
    limits.pvCount      = 1;
    limits.quiet        = 1;
    limits.network      = network;
    limits.params       = searchParamsFor(network);

    int winStreak = 0, winSide = 0, drawStreak = 0;
    Move moves[MAX_MOVES];
    UndoRecord undo;
    while (true) {
        int count = 0;
        genAllLegalMoves(&board, moves, &count);
        // Tested before the fifty-move rule, so a mate delivered as the clock runs out still
        // counts as a mate.
        if (count == 0) {
            const bool mated    = board.checkers != 0;
            summary.end         = mated ? EndCheckmate : EndStalemate;
            summary.whiteResult = !mated    ? GameDrawn
                : board.sideToMove == WHITE ? WhiteLoses
                                            : WhiteWins;
            break;
        }
        if (boardDrawnByFiftyMoveRule(&board)) {
            summary.end = EndFiftyMoves;
            break;
        }
        if (boardDrawnByRepetition(&board, 0)) {
            summary.end = EndRepetition;
            break;
        }
        if (boardDrawnByInsufficientMaterial(&board)) {
            summary.end = EndMaterial;
            break;
        }
        // Tablebases hold no positions with castling rights, so these are not probed.
        if (settings->useTablebases && !board.castlingRooks) {
            const int verdict = tablebaseVerdict(&board);
            if (verdict >= 0) {
                summary.end         = EndTablebase;
                summary.whiteResult = verdict;
                break;
            }
        }
        if (summary.plies >= settings->maxPlies) {
            summary.end = EndPlyCap;
            break;
        }

        uint16_t best = MOVE_NONE, ponder = MOVE_NONE;
        int score = NoScore;
        getBestMove(pool, &board, &limits, &best, &ponder, &score);
        // Without a move from the search the first legal one is played; count is above zero here,
        // so it exists.
        if (best == MOVE_NONE) best = moves[0];

        // A move without a score makes no record and leaves both streaks as they were.
        if (score != NoScore) {
            summary.searched++;
            // plies counts the moves already played, so skipPlies = 8 passes over the positions at
            // plies 0 to 7.
            if (summary.plies >= settings->skipPlies && positionIsKept(&board, best, score)) {
                TrainingRecord record;
                encodeRecord(&board, score, &record);
                records->push_back(record);
            }

            // Adjudication, on white's view of the scores.
            const int white = board.sideToMove == WHITE ? score : -score;
            const int side  = white > 0 ? 1 : -1;
            if (std::abs(white) >= settings->winScore) {
                // A lead that changes sides starts again at 1: with winScore 2000, white-view
                // scores of 2100, 2300, -2050 give streaks 1, 2, 1.
                winStreak = side == winSide ? winStreak + 1 : 1;
                winSide   = side;
            } else
                winStreak = 0;
            drawStreak = std::abs(white) <= settings->drawScore ? drawStreak + 1 : 0;

            // Adjudication ends the game before the chosen move is played: the position counts in
            // searched and may have become a record, but plies does not grow.
            if (winStreak >= settings->winPlies) {
                summary.end         = EndWinAdjudicated;
                summary.whiteResult = winSide > 0 ? WhiteWins : WhiteLoses;
                break;
            }
            // The streak also builds up before drawMove, so a long level stretch can end the game
            // as soon as that move number is reached.
            if (drawStreak >= settings->drawPlies && board.fullMoveNumber >= settings->drawMove) {
                summary.end = EndDrawAdjudicated;
                break;
            }
        }

        applyMove(&board, best, &undo);
        // A capture or pawn move cannot be undone, so no earlier position can recur and the
        // repetition history starts afresh.
        if (board.halfMoveClock == 0) board.keyHistoryLength = 0;
        summary.plies++;
    }

    // Every way out of the loop comes through here, so no record of the game keeps the placeholder
    // result from encodeRecord.
    for (size_t i = first; i < records->size(); i++)
        setRecordResult(&(*records)[i], summary.whiteResult);
    return summary;
}
