// The engine-facing tablebase operations and their gates.

#include "tablebase/tablebases.h"

#include <algorithm>
#include <cstdio>

#include "board/board.h"
#include "board/movegen.h"
#include "platform/output.h"
#include "search/wdl.h"
#include "tablebase/probe.h"
#include "tablebase/root.h"

std::atomic<int> TB_LARGEST { 0 };
std::atomic<int> TB_PROBE_LIMIT { 7 };
std::atomic<int> TB_PROBE_PIECES { 0 };
std::atomic<int> TB_PROBE_DEPTH { 0 };
std::atomic<int> TB_FIFTY_MOVE_RULE { 1 };

void tablebasesUpdateProbePieces()
{
    // The gate is the smaller of the two: tables up to 5 pieces under a limit of 7 give 5, and a
    // limit of 0 gives 0, which no board with two kings passes. Relaxed order is enough for a lone
    // number that publishes no other data.
    TB_PROBE_PIECES.store(std::min(TB_LARGEST.load(std::memory_order_relaxed),
                              TB_PROBE_LIMIT.load(std::memory_order_relaxed)),
        std::memory_order_relaxed);
}

// ProbePosition has no field for castling rights, so both callers refuse such boards first. The
// fifty-move counter and en passant square are left at 0, and a caller that needs them must fill
// them in afterwards.
static void board_to_probe_position(const Board* board, ProbePosition* pos)
{
    pos->white         = board->byColour[WHITE];
    pos->black         = board->byColour[BLACK];
    pos->kings         = board->byType[KING];
    pos->queens        = board->byType[QUEEN];
    pos->rooks         = board->byType[ROOK];
    pos->bishops       = board->byType[BISHOP];
    pos->knights       = board->byType[KNIGHT];
    pos->pawns         = board->byType[PAWN];
    pos->fifty_counter = 0;
    pos->ep_square     = 0;
    pos->white_to_move = board->sideToMove == WHITE;
}

unsigned tb_probe_wdl_impl(const ProbePosition* pos)
{
    int success;
    int v = probe_wdl(pos, &success);
    // Shifts the prober's -2..2 onto the answer codes 0..4, so -1 becomes WDL_BLESSED_LOSS.
    return success ? (unsigned)(v + 2) : WDL_FAILED;
}

unsigned tablebasesProbeWDL(const Board* board, int depth, int height)
{
    // The probe position built below carries neither a running clock nor an en passant square, so
    // a board with either would be answered as a different position.
    if (board->halfMoveClock != 0 || board->castlingRooks || board->enPassantSquare != -1
        || height == 0)
        return WDL_FAILED;
    int pieces  = popcount(occupiedSquares(board));
    int largest = TB_PROBE_PIECES.load(std::memory_order_relaxed);
    // With a largest count of 5, four pieces are probed at any depth, but five only from
    // TB_PROBE_DEPTH upwards.
    if (pieces > largest
        || (pieces == largest && depth < TB_PROBE_DEPTH.load(std::memory_order_relaxed)))
        return WDL_FAILED;

    ProbePosition pos;
    board_to_probe_position(board, &pos);
    unsigned wdl = tb_probe_wdl_impl(&pos);
    if (wdl != WDL_FAILED && !TB_FIFTY_MOVE_RULE.load(std::memory_order_relaxed))
        wdl = wdl < WDL_DRAW ? WDL_LOSS : wdl > WDL_DRAW ? WDL_WIN : WDL_DRAW;
    return wdl;
}

void uciReportTBRoot(const Board* board, unsigned result, Move move)
{
    int wdl   = (int)(result & TB_RESULT_WDL_MASK);
    int dtz   = (int)(result >> TB_RESULT_DTZ_SHIFT);
    // A shorter distance scores further from zero: a win with distance 12 gives 31859, a loss with
    // 12 gives -31859. Codes 1 to 3 all score 0.
    int score = wdl == (int)WDL_WIN ? 31871 - dtz : wdl == (int)WDL_LOSS ? dtz - 31871 : 0;
    char text[6], wdlText[24];
    moveToString(move, board->isChess960, text);
    // The table knows the outcome; a win or loss the fifty-move rule spoils is a draw.
    formatWDL(score > 0 ? WinDrawLoss { 1000, 0, 0 }
            : score < 0 ? WinDrawLoss { 0, 0, 1000 }
                        : WinDrawLoss { 0, 1000, 0 },
        wdlText);
    printOutput("info depth %d seldepth %d multipv 1 score cp %d%s time 0 nodes 0 tbhits 1 nps 0 "
                "hashfull %d pv %s\n",
        127, 127, score, wdlText, 0, text);
}

int tablebasesProbeDTZ(
    Board* board, Move* best, Move* ponder, const Move* allowed, int allowedCount, int report)
{
    if (board->castlingRooks
        || popcount(occupiedSquares(board)) > TB_PROBE_PIECES.load(std::memory_order_relaxed))
        return 0;

    ProbePosition pos;
    board_to_probe_position(board, &pos);
    // The byte keeps only the low eight bits, so the full clock is passed separately for the
    // comparison with 100.
    pos.fifty_counter = (uint8_t)(board->halfMoveClock & 0xff);
    // Square 0 is a corner and can never be an en passant target, which frees 0 to mean none.
    pos.ep_square     = board->enPassantSquare == -1 ? 0 : (uint8_t)board->enPassantSquare;

    unsigned result = tb_probe_root_impl(
        &pos, board->halfMoveClock, TB_FIFTY_MOVE_RULE.load(std::memory_order_relaxed));
    if (result == TB_RESULT_FAILED) return 0;

    int from      = (int)((result >> TB_RESULT_FROM_SHIFT) & 63);
    int to        = (int)((result >> TB_RESULT_TO_SHIFT) & 63);
    int promotion = (int)((result >> TB_RESULT_PROMOTES_SHIFT) & 7);
    Move move;
    if (result & TB_RESULT_EP_MASK)
        move = makeMove(from, board->enPassantSquare, MOVE_ENPASS);
    else if (promotion) {
        // Indexed by the prober's promotion code, which must be 1 to 4; code 0 took the other
        // branch.
        static const int Promotions[5]
            = { 0, PROMOTE_TO_QUEEN, PROMOTE_TO_ROOK, PROMOTE_TO_BISHOP, PROMOTE_TO_KNIGHT };
        move = makeMove(from, to, MOVE_PROMOTION | Promotions[promotion]);
    } else
        move = makeMove(from, to, MOVE_NORMAL);

    // The rebuilt move must equal a generated legal move exactly, flags included, before it is
    // handed out.
    Move moves[MAX_MOVES];
    int count = 0;
    genAllLegalMoves(board, moves, &count);
    bool found = false;
    for (int i = 0; i < count && !found; i++) found = moves[i] == move;
    if (!found) return 0;
    if (allowedCount > 0
        && std::find(allowed, allowed + allowedCount, move) == allowed + allowedCount)
        return 0;

    // Reported only after the last refusal, so a return of 0 leaves no line printed.
    if (report) uciReportTBRoot(board, result, move);
    *best   = move;
    *ponder = MOVE_NONE;
    return 1;
}
