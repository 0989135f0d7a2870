#pragma once

// Scores as chances: the win/draw/loss figures printed with UCI_ShowWDL. The models were fitted
// to the results of self-play games (measure/wdl_model.py): the win probability is a logistic
// function of the score whose centre and width depend on the material left on the board, and
// the loss probability is the win probability of the negated score. The classical evaluation
// and the network map scores to results differently, so each has a model of its own.

#include <atomic>

struct Board;

// 1 when info lines carry "wdl W D L" (the UCI_ShowWDL option).
extern std::atomic<int> SHOW_WDL;

// Per mille, for the side to move; the three add up to 1000.
struct WinDrawLoss {
    int win;
    int draw;
    int loss;
};

// The material counted by the model: pawn 1, knight and bishop 3, rook 5, queen 9, both sides.
int wdlMaterial(const Board* board);

// Whose scores are read.
enum WdlModel { WdlClassical, WdlNetwork };

// The chances of the side to move for a score in centipawns (mate and tablebase scores
// included, which are certain) with the given material on the board.
WinDrawLoss winDrawLoss(int score, int material, WdlModel model);

// Writes " wdl W D L" when UCI_ShowWDL is on, else nothing; text must hold 24 characters.
void formatWDL(WinDrawLoss wdl, char* text);
