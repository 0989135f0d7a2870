#pragma once

// The engine's UCI options: the list "uci" prints and the "setoption" command that sets them.

#include "uci/uci.h"

// The "option name ..." lines of the reply to "uci" (tune builds add the network table's
// entries).
void printUciOptions();

// "spsa": the network table's entries in OpenBench's SPSA input form, one a line.
void printSpsaInputs();

// "setoption name <name> [value <value>]". Names are taken in any case; a value that does not
// fit the option keeps it as it is, and every line is answered on an "info string" line.
void uciSetOption(UciState* state, const char* line);
