// tarnwick-datagen: self-play training data, and training data from PGN files.
//
// The options and the program: the worker processes that play the games are in workers.cpp,
// the progress file that lets the same command resume a stopped run in progress.cpp.

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "datagen/pgn.h"
#include "datagen/record.h"
#include "datagen/selfplay.h"
#include "eval/nnue.h"
#include "progress.h"
#include "search/driver.h"
#include "tablebase/tablebases.h"
#include "uci/uci.h"
#include "workers.h"

namespace {

const char* const Usage
    = "usage: tarnwick-datagen -o OUT.bin [options]     self-play training data\n"
      "       tarnwick-datagen pgn GAMES.pgn [MORE.pgn ...] OUT.bin\n"
      "                                                 training data from PGN games\n"
      "\n"
      "Self-play options (defaults in brackets):\n"
      "  -o FILE          the output, 32-byte records (required)\n"
      "  -positions N     stop once this run has written N positions [1000000]\n"
      "  -threads T       worker processes, one game each at a time [1]\n"
      "  -nodes N         nodes searched per move [5000]\n"
      "  -seed S          the seed: game g depends on (S, g) only [1]\n"
      "  -randomplies K   random legal plies of each opening [8]\n"
      "  -bound CP        an opening is kept when a short search scores it within +-CP [150]\n"
      "  -chess960        Chess960 games, from random start positions\n"
      "  -syzygy PATH     end games with the tablebases' verdict (directories separated by ';')\n"
      "  -hash MB         each worker's hash table [16]\n"
      "  -nnue FILE       evaluate with this network (builtin: the one built in) [classical]\n"
      "  -append          start a new run at the end of an existing output\n"
      "  -h               this text\n"
      "\n"
      "FILE.progress records the settings and the games done: run the same command again to\n"
      "resume a stopped run; with other settings (a new seed) add -append to add a run to the\n"
      "end of the file. The file then holds whole games only.\n";

// The self-play settings as parsed. The defaults are repeated in brackets in Usage, so a change
// here needs one there too.
struct Options {
    std::string output;
    uint64_t positions = 1000000;
    int threads        = 1;
    uint64_t nodes     = 5000;
    uint64_t seed      = 1;
    int randomPlies    = 8;
    int bound          = 150;
    int chess960       = 0;
    std::string syzygy;
    int hashMB = 16;
    int append = 0;
    std::string network; // empty: the classical evaluation
};

// Reads a whole decimal number within low and high, both included. On failure it returns false and
// leaves *value as it was; a missing argument (null) fails as well.
bool readNumber(const char* text, uint64_t low, uint64_t high, uint64_t* value)
{
    if (!text || !*text) return false;
    char* end                  = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno                      = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    // *end refuses trailing text such as "12x". The minus sign needs its own test because strtoull
    // accepts it and wraps: "-1" would become the largest value.
    if (errno || *end || text[0] == '-' || n < low || n > high) return false;
    *value = n;
    return true;
}

// Parses the self-play arguments; false after printing what is wrong.
bool parseOptions(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const char* next      = i + 1 < argc ? argv[i + 1] : nullptr;
        uint64_t n            = 0;
        // Reads the value after the current option into n and steps i past it, so that the loop
        // does not take the value for an option. On failure it prints the allowed range, and the
        // caller only has to return false.
        auto number           = [&](uint64_t low, uint64_t high) {
            if (!readNumber(next, low, high, &n)) {
                std::fprintf(stderr,
                              "tarnwick-datagen: %s needs a number from %" PRIu64 " to %" PRIu64 "\n",
                              arg.c_str(), low, high);
                return false;
            }
            i++;
            return true;
        };
        // The options that take text need a following argument. A final "-o" without one matches
        // no branch and ends in the last else, which reports it as incomplete.
        if (arg == "-o" && next) {
            options->output = next;
            i++;
        } else if (arg == "-syzygy" && next) {
            options->syzygy = next;
            i++;
        } else if (arg == "-nnue" && next) {
            options->network = next;
            i++;
        } else if (arg == "-positions") {
            // The limit is 2^58 - 1, so the size in bytes of that many 32-byte records still fits
            // a signed 64-bit integer.
            if (!number(1, UINT64_MAX / 64)) return false;
            options->positions = n;
        } else if (arg == "-threads") {
            if (!number(1, 1024)) return false;
            options->threads = (int)n;
        } else if (arg == "-nodes") {
            if (!number(1, 1000000000)) return false;
            options->nodes = n;
        } else if (arg == "-seed") {
            if (!number(0, UINT64_MAX)) return false;
            options->seed = n;
        } else if (arg == "-randomplies") {
            if (!number(0, 100)) return false;
            options->randomPlies = (int)n;
        } else if (arg == "-bound") {
            if (!number(0, 100000)) return false;
            options->bound = (int)n;
        } else if (arg == "-hash") {
            if (!number(2, 65536)) return false;
            options->hashMB = (int)n;
        } else if (arg == "-chess960")
            options->chess960 = 1;
        else if (arg == "-append")
            options->append = 1;
        else {
            std::fprintf(stderr, "tarnwick-datagen: unknown or incomplete argument %s\n%s",
                arg.c_str(), Usage);
            return false;
        }
    }
    if (options->output.empty()) {
        std::fprintf(stderr, "tarnwick-datagen: -o OUT.bin is required\n%s", Usage);
        return false;
    }
    return true;
}

// What decides the data: a run may only be resumed with the same.
std::string settingsLine(const Options* options)
{
    // Holds only the numbers and their labels, which fit at full length. The paths are added as
    // strings afterwards, so a long one is not cut off.
    char text[256];
    std::snprintf(text, sizeof text,
        "seed %" PRIu64 " nodes %" PRIu64 " randomplies %d bound %d chess960 %d hash %d syzygy ",
        options->seed, options->nodes, options->randomPlies, options->bound, options->chess960,
        options->hashMB);
    // The defaults give "seed 1 nodes 5000 randomplies 8 bound 150 chess960 0 hash 16 syzygy -".
    // The network is named only when one is set. The thread count and the number of positions are
    // left out, so changing them does not change the line.
    return text + (options->syzygy.empty() ? std::string("-") : options->syzygy)
        + (options->network.empty() ? std::string() : " nnue " + options->network);
}

// The settings of a worker's games: the defaults, with what the options change.
WorkerSettings workerSettings(const Options* options)
{
    // The network stays null here; runGenerator fills it in once it is loaded.
    WorkerSettings settings               = { DefaultSelfPlaySettings, options->hashMB, nullptr };
    settings.selfPlay.seed                = options->seed;
    settings.selfPlay.nodes               = options->nodes;
    settings.selfPlay.opening.randomPlies = options->randomPlies;
    settings.selfPlay.opening.bound       = options->bound;
    settings.selfPlay.opening.chess960    = options->chess960;
    // The search that judges an opening gets the same node count as a move of the game.
    settings.selfPlay.opening.nodes       = options->nodes;
    settings.selfPlay.useTablebases       = !options->syzygy.empty();
    return settings;
}

// Runs self-play from opening the output to the closing report and returns the exit code of the
// program. The output comes first, so a refused run ends before any table or network is loaded.
int runGenerator(const Options* options)
{
    const RunRequest request
        = { options->output, settingsLine(options), options->positions, options->append != 0 };
    Output output;
    const int refused = openOutput(&request, &output);
    // A negative value means that the run may go on; any other is the exit code.
    if (refused >= 0) return refused;
    const int fd = output.fd;

    // Everything the workers share is set up once, before they are started.
    initTables();
    // These are globals, so they have to be set before the fork for the workers to see them.
    ContemptDrawPenalty = 0;
    ContemptComplexity  = 0;
    std::unique_ptr<Network> network; // read before the workers are forked: they inherit it
    if (!options->network.empty()) {
        network = std::make_unique<Network>();
        char reason[128];
        if (options->network == "builtin")
            loadNetwork(network.get(), EmbeddedNetworkData, EmbeddedNetworkSize);
        else if (!loadNetworkFile(network.get(), options->network.c_str(), reason, sizeof reason)) {
            std::fprintf(stderr, "tarnwick-datagen: %s: %s\n", options->network.c_str(), reason);
            close(fd);
            return 1;
        }
    }
    if (!options->syzygy.empty()) {
        tb_init_impl(options->syzygy.c_str());
        // Text still buffered at the fork would be copied into each worker and could be printed
        // more than once.
        std::fflush(stdout);
        // Finding no tables only gives a warning, and the games are played all the same.
        if (TB_LARGEST.load() == 0)
            std::fprintf(
                stderr, "tarnwick-datagen: no tablebases found in %s\n", options->syzygy.c_str());
    }

    WorkerSettings settings = workerSettings(options);
    // The settings hold a plain pointer, so the network has to live until generateGames returns.
    settings.network        = network.get();
    Totals totals;
    int status = generateGames(&settings, options->threads, options->positions, &output, &totals);
    // A negative status ends the run here, without closeOutput or the totals. Any other status
    // goes through closeOutput, whose result becomes the exit code.
    if (status < 0) {
        close(fd);
        return 1;
    }
    status = closeOutput(&output, status);
    printProgress(options->positions, &output.saved, &totals, true);
    printSessionTotals(&totals);
    // Only a stop that also closed without error gets this message and its own exit code; after a
    // failure the failure's code is returned instead.
    if (stopSignal() && status == 0) {
        std::fprintf(stderr,
            "stopped: %s holds %" PRIu64 " whole games; run the same command to go on\n",
            options->output.c_str(), output.saved.games);
        return 130;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::printf("%s", Usage);
        return 0;
    }
    // The word pgn counts only as the first argument; anywhere else parseOptions sees it and
    // refuses it as unknown.
    if (argc > 1 && std::strcmp(argv[1], "pgn") == 0) {
        // Four is the program name, pgn, one input and the output.
        if (argc < 4) {
            std::fprintf(
                stderr, "tarnwick-datagen: pgn needs input files and an output\n%s", Usage);
            return 1;
        }
        initTables();
        // The inputs start at argv[2] and the last argument is the output. With "pgn a.pgn b.pgn
        // out.bin" argc is 5, so 2 files are read and argv[4] is written.
        return convertPgnFiles((const char* const*)argv + 2, argc - 3, argv[argc - 1]);
    }
    Options options;
    if (!parseOptions(argc, argv, &options)) return 1;
    return runGenerator(&options);
}
