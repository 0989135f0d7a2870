// The engine-facing tablebase operations and their gates.

#include "tablebase/tablebases.h"

#include "board/board.h"

std::atomic<int> TB_LARGEST { 0 };
std::atomic<int> TB_PROBE_DEPTH { 0 };

void tb_init_impl(const char* path) {
    // Registration of table files follows; until then the set stays empty.
    TB_LARGEST.store(0, std::memory_order_relaxed);
    (void)path;
}

unsigned tablebasesProbeWDL(const Board* board, int depth, int height) {
    if (board->halfMoveClock != 0 || board->castlingRooks || board->enPassantSquare != -1
        || height == 0)
        return WDL_FAILED;
    int pieces  = popcount(occupiedSquares(board));
    int largest = TB_LARGEST.load(std::memory_order_relaxed);
    if (pieces > largest || (pieces == largest && depth < TB_PROBE_DEPTH.load(std::memory_order_relaxed)))
        return WDL_FAILED;
    return WDL_FAILED;
}

int tablebasesProbeDTZ(Board* board, Move* best, Move* ponder) {
    if (board->castlingRooks || popcount(occupiedSquares(board)) > TB_LARGEST.load(std::memory_order_relaxed))
        return 0;
    (void)best;
    (void)ponder;
    return 0;
}
