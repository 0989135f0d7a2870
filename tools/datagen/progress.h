#pragma once

// The resume record of a generation run. OUT.progress, beside the output, names the settings
// that decide the data, where the run's data begin in the file, and how many whole games,
// positions and bytes of it are written; the same command reads it to go on exactly where the
// run stopped. Also the line that shows how far a run has got.

#include <cstdint>
#include <string>

// The state of a run, as the progress file keeps it.
struct Progress {
    std::string settings;
    uint64_t base      = 0; // where the run's data begins in the output
    uint64_t games     = 0; // games 0 .. games-1 are written
    uint64_t positions = 0;
    uint64_t bytes     = 0; // the run's bytes after base
};

// The output of a run: the data file, open at the end of its last whole game, and the state of
// the run in memory and in the progress file.
struct Output {
    std::string path;
    std::string progressPath;
    int fd = -1;
    Progress progress; // what the file holds
    Progress saved; // what the progress file says
};

// What a run is asked for.
struct RunRequest {
    std::string output;
    std::string settings; // the line that decides the data
    uint64_t positions; // the run stops once it holds this many
    bool append; // a new run may start after the data of another
};

// What this session has done, for the progress line and the summary at the end.
struct Totals {
    double started    = 0; // when the workers started (nowSeconds)
    uint64_t searched = 0; // positions searched in the games written this session
    uint64_t kept     = 0;
    uint64_t games    = 0;
    uint64_t results[3] {};
};

// False when the file is missing, incomplete or disagrees with itself.
bool readProgress(const std::string& path, Progress* progress);
bool writeProgress(const std::string& path, const Progress* progress);

// Decides where the run starts (a recorded run with the same settings where it stopped, a new
// one at the end of the file's whole records), opens the output there and records it. Returns
// -1 when the run goes on, otherwise the program's exit status after saying why: 0 when the run
// is already complete, 1 when the files refuse it.
int openOutput(const RunRequest* request, Output* output);
// Records the run's final state and closes the output. status is the generation's (2: a write
// failed and the files were already put back); returns the program's.
int closeOutput(Output* output, int status);

double nowSeconds();
// The progress line on standard error: rewritten in place on a terminal, a line each time
// otherwise; last ends it.
void printProgress(uint64_t target, const Progress* progress, const Totals* totals, bool last);
// The session's games, results and kept positions, when it wrote any.
void printSessionTotals(const Totals* totals);
