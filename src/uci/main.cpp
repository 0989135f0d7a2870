/*
 * Program entry point, which hands its arguments and exit status to uciMain.
 */
#include "uci/uci.h"

int main(int argc, char** argv) { return uciMain(argc, argv); }
