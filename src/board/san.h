#pragma once

// Moves in standard algebraic notation (as PGN files hold them), read against the legal moves
// of a position.

#include "board/move.h"

struct Board;

// The legal move that the length characters at text name, or MOVE_NONE when they name none or
// more than one. Accepted: piece moves with any disambiguation ("Nbd7", "R1e2", "Qh4xe1"),
// pawn moves and captures ("e4", "exd5", en passant as "exd6" with or without "e.p."),
// promotions with or without '=' ("e8=Q", "bxa1N"), castling as O-O / O-O-O or 0-0 / 0-0-0
// (in Chess960 the king's move to the rook on its side), and any suffix of check, mate and
// annotation marks ("+", "#", "!", "?", "!?"). The capture mark is optional.
Move moveFromSAN(Board* board, const char* text, int length);
