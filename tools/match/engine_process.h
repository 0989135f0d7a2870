#pragma once

// One engine child process, spoken to in UCI lines over a pair of pipes.

#include <sys/types.h>

#include <string>
#include <vector>

double nowMs();

struct Engine {
    int index = 0;
    std::string path;
    std::vector<std::string> options;
    bool ponder    = false;
    pid_t pid      = -1;
    int toEngine   = -1;
    int fromEngine = -1;
    std::string pending; // output read but not yet split into lines
    std::string lastScore; // "cp N" or "mate N" of the latest info line with a score
    bool alive = false;
};

void sendLine(Engine* e, const std::string& line);

// One line of output, waiting until the given tick at most. Returns false on a timeout or
// when the engine has ended its output (then it is no longer alive).
bool readLine(Engine* e, std::string* line, double deadline);

// Reads until a line that starts with the prefix; false on a timeout or the end of output.
bool waitFor(Engine* e, const char* prefix, double deadline, std::string* line);

// Asks the engine for "readyok" and reads up to it; returns true (with the line) when a
// bestmove came first. Asked just before a request to the engine: at that point every answer it
// owed has been read, so such a line answers nothing (a second bestmove for one "go", or a
// ponder search that answered before "ponderhit" or "stop"). An engine answers in order, so
// whatever it wrote before taking in "isready" arrives before "readyok", however late it is
// written; without the wait a late one would be taken for the answer to the next request.
bool strayBestmove(Engine* e, std::string* stray);

void stopEngine(Engine* e);

bool startEngine(Engine* e);
