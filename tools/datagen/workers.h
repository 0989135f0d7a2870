#pragma once

// The worker processes of a generation run. Each worker has its own one-thread search and
// table (the search keeps global state), plays the game numbers the parent sends it one at a
// time and sends back each game's records; the parent writes the games whole and in game
// order, so a seed gives the same file whatever the number of workers. SIGINT and SIGTERM stop
// the run between games, and a failed write (a full disk, a file size limit) cuts the output
// back to its last whole game.

#include <cstdint>

#include "datagen/selfplay.h"
#include "eval/nnue.h"
#include "progress.h"

// What each worker plays with.
struct WorkerSettings {
    SelfPlaySettings selfPlay;
    int hashMB;
    const Network* network; // the network the games evaluate with; nullptr: the classical one
};

// Starts the workers (threads of them) and appends their games to the output from the game
// the progress names, until the output holds target positions or a stop signal comes; the
// session's totals are counted in totals. Returns 0 then, 1 when a worker or a pipe failed,
// 2 when the output could not be written (it then holds the whole games written, and the
// progress file says so if it could be written), and -1 when the workers could not be started
// (nothing was played).
int generateGames(
    const WorkerSettings* settings, int threads, uint64_t target, Output* output, Totals* totals);

// The signal that stopped the run, or 0.
int stopSignal();
