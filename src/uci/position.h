#pragma once

// The "position" command: a start position or a FEN, then the moves played from it.

#include "uci/uci.h"

// "position startpos|fen <FEN> [moves m1 m2 ...]". An invalid FEN keeps the position as it was;
// a move that is not legal is skipped and said so, and the moves end at a word that is no move.
void uciPosition(UciState* state, const char* line);
