#pragma once

// "genfens N seed S book <None|FILE> [words]": N balanced random openings as
// "info string genfens <FEN>" lines, for the data-generation workers of testing frameworks.

struct UciState;

void uciGenfens(UciState* state, const char* line);
