/*
 * Wraps the inlined draw tests as ordinary functions that add no logic, so both kinds of caller
 * get the same answers.
 */
#include "search/draw.h"

int boardDrawnByFiftyMoveRule(const Board* board) { return drawnByFiftyMoveRule(board); }
int boardDrawnByRepetition(const Board* board, int height)
{
    return drawnByRepetition(board, height);
}
int boardDrawnByInsufficientMaterial(const Board* board)
{
    return drawnByInsufficientMaterial(board);
}
int boardIsDrawn(const Board* board, int height) { return drawnAtNode(board, height); }
