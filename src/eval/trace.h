#pragma once

// The static evaluation taken apart for the "eval" command: every term for each colour, the
// phase, the scale factor and the blended result. It runs the stages of evaluateBoard on its own
// (with no pawn-king cache), so the evaluation the search calls does no extra work for it.

#include "eval/score.h"

struct Board;
struct Network;

enum EvalTerm {
    TERM_MATERIAL, // material and piece-square
    TERM_PAWNS, // pawn structure
    TERM_KNIGHTS,
    TERM_BISHOPS,
    TERM_ROOKS,
    TERM_QUEENS,
    TERM_KING_SAFETY, // king danger, defenders and the pawn shelter
    TERM_PASSED,
    TERM_THREATS,
    TERM_SPACE,
    TERM_CLOSEDNESS, // whole-board terms from here on: no value per colour
    TERM_COMPLEXITY,
    TERM_CONTEMPT,
    TERM_NB,
};

struct EvalTrace {
    PackedScore white[TERM_NB]; // each colour's own score (0 for the whole-board terms)
    PackedScore black[TERM_NB];
    PackedScore total[TERM_NB]; // White's score minus Black's
    PackedScore sum; // what is blended: the sum of the totals
    int phase; // 0 (every piece on) .. 256 (bare kings)
    int scaleFactor; // of 128, applied to the endgame half
    int blended; // White's view, before the tempo
    int tempo; // White's view: +Tempo when White is to move, -Tempo when Black is
    int finalValue; // White's view: what evaluateBoard gives, turned to White's side
    bool network; // the search evaluates with the network: finalValue is the network's
    int networkValue; // White's view: the network's own output, without contempt
};

// contempt is the packed score from White's side that the search would pass to evaluateBoard.
void traceEvaluation(const Board* board, PackedScore contempt, EvalTrace* trace);

// With the network on: its output, and the value the search starts from (the network's with the
// contempt) as the final one.
void traceNetwork(
    const Board* board, const Network* network, PackedScore contempt, EvalTrace* trace);

// The table of the "eval" command, ending in "Final evaluation: <n> (White's view)".
void printEvalTrace(const EvalTrace* trace);
