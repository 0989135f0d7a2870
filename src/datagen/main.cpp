// tarnwick-datagen: self-play training data, and training data from PGN files.
//
// Generation runs worker processes (each with its own one-thread search and table, since the
// search keeps global state) and hands them game numbers one at a time; the parent writes the
// games whole and in game order, so a seed gives the same file whatever the number of workers.
// A small text file beside the output (OUT.progress) records the settings and how far the run
// got, so that the same command resumes it exactly where it stopped.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datagen/pgn.h"
#include "datagen/record.h"
#include "datagen/selfplay.h"
#include "eval/nnue.h"
#include "search/driver.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebase/tablebases.h"
#include "uci/uci.h"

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

struct Options {
    std::string output;
    // The target of the whole run, not of one session: a resumed run counts the positions it
    // already has towards it.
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
    // Borrowed from the unique_ptr in runGenerator, which outlives the workers; null means no
    // network was asked for.
    const Network* loaded = nullptr; // that network, once read
};

// Accepts a whole decimal number within low..high and leaves value untouched otherwise, so a
// caller's default survives a bad argument.
bool readNumber(const char* text, uint64_t low, uint64_t high, uint64_t* value)
{
    if (!text || !*text) return false;
    char* end                  = nullptr;
    // strtoull reports overflow only through errno and does not clear it on success, so an old
    // error would otherwise reject a good number.
    errno                      = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    // The minus sign is refused by hand because strtoull accepts "-1" and wraps it to a huge
    // value; *end catches trailing text such as "5k".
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
        // Reads the argument after the current one into n and steps i over it, but only on
        // success. The caller then narrows n, which the range given here has already made fit its
        // type.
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
        // An option that needs a value but is the last argument matches no branch here and ends in
        // the final else, which is why that message says "incomplete".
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
            // The upper bound keeps the target in bytes, at 32 for each record, within 64 bits.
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
    // Threads, positions and the output name are left out, so a run may be resumed with more
    // workers or a higher target. The two paths are appended as strings afterwards, since their
    // length has no bound that would suit this buffer.
    char text[256];
    std::snprintf(text, sizeof text,
        "seed %" PRIu64 " nodes %" PRIu64 " randomplies %d bound %d chess960 %d hash %d syzygy ",
        options->seed, options->nodes, options->randomPlies, options->bound, options->chess960,
        options->hashMB);
    return text + (options->syzygy.empty() ? std::string("-") : options->syzygy)
        + (options->network.empty() ? std::string() : " nnue " + options->network);
}

// The state of a run, as the progress file keeps it.
struct Progress {
    std::string settings;
    uint64_t base      = 0; // where the run's data begins in the output
    uint64_t games     = 0; // games 0 .. games-1 are written
    // One record for each position, so bytes must equal positions times RecordSize; readProgress
    // refuses a file where it does not.
    uint64_t positions = 0;
    uint64_t bytes     = 0; // the run's bytes after base
};

// False for a missing file as well as for a damaged one, and progress may be partly filled by
// then. The caller tells the two cases apart by testing whether the path exists.
bool readProgress(const std::string& path, Progress* progress)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    char line[4096];
    bool headed = false, complete = false;
    // One bit for each required line: 1 + 2 + 4 + 8 + 16 = 31 when all five were seen, in whatever
    // order they came.
    int fields = 0;
    while (std::fgets(line, sizeof line, file)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        unsigned long long value         = 0;
        if (std::strcmp(line, "tarnwick-datagen progress 1") == 0)
            headed = true;
        else if (std::strncmp(line, "settings ", 9) == 0)
            progress->settings = line + 9, fields |= 1;
        else if (std::sscanf(line, "base %llu", &value) == 1)
            progress->base = value, fields |= 2;
        else if (std::sscanf(line, "games %llu", &value) == 1)
            progress->games = value, fields |= 4;
        else if (std::sscanf(line, "positions %llu", &value) == 1)
            progress->positions = value, fields |= 8;
        else if (std::sscanf(line, "bytes %llu", &value) == 1)
            progress->bytes = value, fields |= 16;
        else if (std::strcmp(line, "end") == 0)
            complete = true;
    }
    std::fclose(file);
    // The header, the closing "end" and all five fields are needed, so a file cut off part way is
    // not taken for a shorter run.
    return headed && complete && fields == 31 && progress->bytes % RecordSize == 0
        && progress->bytes / RecordSize == progress->positions;
}

// Replaces the progress file in one step (a new file renamed over the old one), so that it is
// always either the old record or the new one.
bool writeProgress(const std::string& path, const Progress* progress)
{
    const std::string temporary = path + ".tmp";
    FILE* file                  = std::fopen(temporary.c_str(), "w");
    if (!file) return false;
    std::fprintf(file,
        "tarnwick-datagen progress 1\nsettings %s\nbase %" PRIu64 "\ngames %" PRIu64
        "\npositions %" PRIu64 "\nbytes %" PRIu64 "\nend\n",
        progress->settings.c_str(), progress->base, progress->games, progress->positions,
        progress->bytes);
    // Buffered data may fail to reach the disk as late as the flush or the close, so both are
    // checked before the rename. On failure only the temporary file is removed and the old record
    // stays in place.
    const bool written = std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Written by the signal handler and polled by the main loop, hence the volatile sig_atomic_t; zero
// means that no stop was asked for.
volatile sig_atomic_t StopRequested = 0;

void onStopSignal(int signal) { StopRequested = signal; }

// Reads exactly size bytes, since a pipe may hand over a large message in pieces. The end of the
// stream gives false too, even in the middle of a message; that is how a worker learns to quit and
// the parent learns that a worker died.
bool readAll(int fd, void* data, size_t size)
{
    uint8_t* at = (uint8_t*)data;
    while (size) {
        const ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= (size_t)n;
    }
    return true;
}

// Writes all of size or returns false with errno set for the caller's message. Part of the data
// may be out by then, which is why runGenerator cuts the output back after a failure.
bool writeAll(int fd, const void* data, size_t size)
{
    const uint8_t* at = (const uint8_t*)data;
    while (size) {
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for the message.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        at += n;
        size -= (size_t)n;
    }
    return true;
}

// What a worker sends for each game, followed by its records.
struct GameMessage {
    uint64_t game;
    // The number of records that follow on the pipe, which the parent needs to size its buffer.
    // The struct travels as raw bytes, which works because both ends are forks of one program and
    // share its layout.
    uint32_t count;
    int32_t whiteResult;
    int32_t end;
    int32_t searched;
};

struct Worker {
    // The -1 values mark a worker that has not been started; startWorker and stopWorkers skip
    // them, so a half-started set can be cleaned up.
    pid_t pid    = -1;
    int commands = -1; // parent to worker: game numbers
    int results  = -1; // worker to parent: GameMessage and records
    bool busy    = false;
};

// The body of a worker process: plays the games it is given until its command pipe closes.
[[noreturn]] void workerMain(const Options* options, int commands, int results)
{
    // An interrupt typed at a terminal goes to the whole process group, and a worker would
    // otherwise also carry the parent's handler over the fork.
    signal(SIGINT, SIG_IGN); // the parent stops the workers itself
    signal(SIGTERM, SIG_IGN);
    // Results go through their own pipe, so whatever the engine code prints to standard output can
    // be discarded.
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);

    setThreadsTT(1);
    initTT((uint64_t)options->hashMB);
    // Leaving by _exit here and below skips the exit handlers and the stdio buffers that the fork
    // copied from the parent.
    SearchThread* pool = createThreadPool(1);
    if (!pool) _exit(3);

    SelfPlaySettings settings    = DefaultSelfPlaySettings;
    settings.seed                = options->seed;
    settings.nodes               = options->nodes;
    settings.opening.randomPlies = options->randomPlies;
    settings.opening.bound       = options->bound;
    settings.opening.chess960    = options->chess960;
    settings.opening.nodes       = options->nodes;
    settings.useTablebases       = !options->syzygy.empty();

    std::vector<TrainingRecord> records;
    records.reserve(1024);
    uint64_t game;
    // Blocks until the parent sends a game number. The loop ends when the command pipe closes,
    // which also happens when the parent dies.
    while (readAll(commands, &game, sizeof game)) {
        records.clear();
        const GameSummary summary
            = playSelfPlayGame(pool, options->loaded, &settings, game, &records);
        GameMessage message = { game, (uint32_t)records.size(), summary.whiteResult, summary.end,
            summary.searched };
        // The header goes first and then the records, the order in which the parent reads them. If
        // the parent is slow the write simply blocks, as the pipe holds only a limited amount.
        if (!writeAll(results, &message, sizeof message)
            || !writeAll(results, records.data(), records.size() * sizeof(TrainingRecord)))
            _exit(4);
    }
    _exit(0);
}

// Forks one worker and fills in the parent's side of it. The child never returns from here,
// because workerMain does not return; others is the whole list, including the entry being started,
// whose ends are still -1.
bool startWorker(const Options* options, Worker* worker, const std::vector<Worker>& others)
{
    int toWorker[2], fromWorker[2];
    if (pipe(toWorker) != 0) return false;
    if (pipe(fromWorker) != 0) {
        close(toWorker[0]);
        close(toWorker[1]);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Only its own pipe ends: the others' stay with the parent, so that each worker sees
        // its command pipe close when the parent goes.
        for (const Worker& other : others) {
            if (other.commands >= 0) close(other.commands);
            if (other.results >= 0) close(other.results);
        }
        // The child must drop its own copy of the write end, or its read of the command pipe would
        // never see the end of the stream.
        close(toWorker[1]);
        close(fromWorker[0]);
        workerMain(options, toWorker[0], fromWorker[1]);
    }
    // The parent drops the worker's ends for the same reason: with its own copy of the results
    // write end open, a dead worker would look like a slow one.
    close(toWorker[0]);
    close(fromWorker[1]);
    worker->pid      = pid;
    worker->commands = toWorker[1];
    worker->results  = fromWorker[0];
    return true;
}

// Ends the workers at once, without waiting for the games in play. SIGKILL is needed because they
// ignore SIGINT and SIGTERM. All are killed before the first wait, so that the waits are short,
// and waiting leaves no zombies behind.
void stopWorkers(std::vector<Worker>* workers)
{
    for (Worker& worker : *workers) {
        if (worker.commands >= 0) close(worker.commands);
        if (worker.results >= 0) close(worker.results);
        if (worker.pid > 0) kill(worker.pid, SIGKILL);
    }
    for (Worker& worker : *workers)
        if (worker.pid > 0) waitpid(worker.pid, nullptr, 0);
}

// Counts from an arbitrary start but never jumps with the wall clock, so only differences between
// two calls mean anything.
double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Hours, minutes and seconds: 3725 gives "1:02:05". Negative times count as zero, and text must
// have room for 32 characters.
void formatDuration(double seconds, char* text)
{
    const long long s = seconds > 0 ? (long long)seconds : 0;
    std::snprintf(text, 32, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

// Counts for this session only, unlike Progress, which covers the run across all its sessions. The
// results array is indexed by whiteResult.
struct Totals {
    uint64_t searched = 0; // positions searched in the games written this session
    uint64_t kept     = 0;
    uint64_t games    = 0;
    uint64_t results[3] {};
};

// The share done comes from the whole run but the speed from this session alone. A run at 500000
// of 1000000 positions that now writes 1000 a second shows 50.0% and 0:08:20 left. On a terminal
// the carriage return rewrites one line; elsewhere each report gets its own.
void printProgress(const Options* options, const Progress* progress, const Totals* totals,
    double started, bool last)
{
    const double elapsed = nowSeconds() - started;
    const double rate    = elapsed > 0 ? (double)totals->kept / elapsed : 0;
    const double percent = 100.0 * (double)progress->positions / (double)options->positions;
    // The last game is written whole and may pass the target, so the unsigned difference has to be
    // guarded.
    const uint64_t left
        = options->positions > progress->positions ? options->positions - progress->positions : 0;
    char eta[32];
    formatDuration(rate > 0 ? (double)left / rate : 0, eta);
    std::fprintf(stderr,
        "%sgames %" PRIu64 "  positions %" PRIu64 " (%.1f%%)  %.0f positions/s  left %s   %s",
        isatty(STDERR_FILENO) ? "\r" : "", progress->games, progress->positions, percent, rate, eta,
        last || !isatty(STDERR_FILENO) ? "\n" : "");
    std::fflush(stderr);
}

// Runs a whole session: decides where the output continues, cuts it there, sets up the shared
// state, forks the workers, writes their games in order and saves the progress at the end. Returns
// 0 when the target is reached, 2 when the output could not be written, 130 after a stop signal
// and 1 for other errors.
int runGenerator(Options* options)
{
    const std::string progressPath = options->output + ".progress";
    const std::string settings     = settingsLine(options);

    // Where this run starts: a resumed run where it stopped, a new one at the end of the file.
    Progress progress;
    Progress recorded;
    const bool hasProgress = readProgress(progressPath, &recorded);
    struct stat info;
    const bool exists   = stat(options->output.c_str(), &info) == 0;
    const uint64_t size = exists ? (uint64_t)info.st_size : 0;
    // A progress file that exists but does not parse stops the run, since treating it as absent
    // would overwrite the only record of where the data ends.
    if (!hasProgress && access(progressPath.c_str(), F_OK) == 0) {
        std::fprintf(stderr, "tarnwick-datagen: %s is damaged; remove it to start afresh\n",
            progressPath.c_str());
        return 1;
    }
    if (hasProgress && recorded.settings == settings) {
        // A file longer than recorded is fine, because progress is saved less often than games are
        // written and the extra tail is cut off below. A shorter one has lost data that the record
        // counts.
        if (size < recorded.base + recorded.bytes) {
            std::fprintf(stderr,
                "tarnwick-datagen: %s is shorter (%" PRIu64 " bytes) than %s records (%" PRIu64
                "): cannot resume\n",
                options->output.c_str(), size, progressPath.c_str(),
                recorded.base + recorded.bytes);
            return 1;
        }
        progress = recorded;
        if (progress.positions >= options->positions) {
            std::fprintf(stderr,
                "tarnwick-datagen: %s already holds the %" PRIu64 " positions of this run\n",
                options->output.c_str(), progress.positions);
            return 0;
        }
        std::fprintf(stderr, "resuming at game %" PRIu64 " (%" PRIu64 " positions written)\n",
            progress.games, progress.positions);
    } else if (hasProgress && !options->append) {
        std::fprintf(stderr,
            "tarnwick-datagen: %s records a run with other settings:\n  recorded: %s\n  asked:    "
            "%s\nrun the recorded settings to resume it, or add -append to start a new run after "
            "its data\n",
            progressPath.c_str(), recorded.settings.c_str(), settings.c_str());
        return 1;
    } else if (!hasProgress && size > 0 && !options->append) {
        std::fprintf(stderr,
            "tarnwick-datagen: %s exists: add -append to add a run to its end, or choose another "
            "file\n",
            options->output.c_str());
        return 1;
    } else {
        // A new run after whatever whole records the file holds (a recorded run's tail past
        // its last whole game is dropped).
        const uint64_t end = hasProgress ? recorded.base + recorded.bytes : size;
        // With 32-byte records a file of 100 bytes is refused, as 4 bytes would be left over and
        // every later record would be out of step.
        if (end % RecordSize != 0 || end > size) {
            std::fprintf(stderr,
                "tarnwick-datagen: %s is %" PRIu64 " bytes, not whole %d-byte records\n",
                options->output.c_str(), size, RecordSize);
            return 1;
        }
        // Games, positions and bytes stay at zero: the new run numbers its games from 0 and counts
        // its own data from base.
        progress.base = end;
    }
    progress.settings = settings;

    // Opened without O_TRUNC, because the data before the chosen end must survive.
    const int fd = open(options->output.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "tarnwick-datagen: cannot open %s: %s\n", options->output.c_str(),
            std::strerror(errno));
        return 1;
    }
    const uint64_t end = progress.base + progress.bytes;
    // The file is cut, positioned and recorded before any game is played, so even a run stopped at
    // once can be resumed.
    if (ftruncate(fd, (off_t)end) != 0 || lseek(fd, (off_t)end, SEEK_SET) < 0
        || !writeProgress(progressPath, &progress)) {
        std::fprintf(stderr, "tarnwick-datagen: cannot prepare %s: %s\n", options->output.c_str(),
            std::strerror(errno));
        close(fd);
        return 1;
    }
    // progress runs ahead of saved between two saves. Whenever the two cannot be brought together
    // the output is cut back to saved, so that the file matches its record.
    Progress saved = progress; // what the progress file says

    // Everything the workers share is set up once, before they are started.
    initTables();
    // Cleared before the fork, so that every worker inherits both as zero.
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
        // The address stays valid in the workers, because a fork keeps the layout of memory.
        options->loaded = network.get();
    }
    if (!options->syzygy.empty()) {
        tb_init_impl(options->syzygy.c_str());
        // Text still in the buffer at a fork would be copied into every worker, so it is written
        // out first.
        std::fflush(stdout);
        // Finding no tablebases gives a warning only; the run goes on.
        if (TB_LARGEST.load() == 0)
            std::fprintf(
                stderr, "tarnwick-datagen: no tablebases found in %s\n", options->syzygy.c_str());
    }

    // Writing to a worker that has died then fails with EPIPE, which assign reports, instead of
    // ending the parent.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN); // a file size limit then fails the write with EFBIG
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Sized once and never grown, since workers are passed around by pointer and matched by index
    // with polled.
    std::vector<Worker> workers((size_t)options->threads);
    for (Worker& worker : workers)
        if (!startWorker(options, &worker, workers)) {
            std::fprintf(
                stderr, "tarnwick-datagen: cannot start a worker: %s\n", std::strerror(errno));
            stopWorkers(&workers);
            close(fd);
            return 1;
        }

    // Starts at the first game that is not in the file. Games that an earlier session had finished
    // but not written are played again, with the same result, as a game depends only on the seed
    // and its number.
    uint64_t nextGame = progress.games;
    // If game 7 arrives while game 6 is still being played, it waits here; once 6 comes in, both
    // are written in one go.
    std::map<uint64_t, std::vector<TrainingRecord>> finished; // games done out of order
    std::map<uint64_t, GameMessage> summaries;
    Totals totals;
    const double started = nowSeconds();
    double lastReport = started, lastSave = started;
    int status = 0;

    // Each worker holds one game at a time and gets the next as soon as its result is read.
    // nextGame advances only if the number was sent, so no number is skipped; a gap would hold up
    // the writing for good.
    auto assign = [&](Worker* worker) {
        if (!writeAll(worker->commands, &nextGame, sizeof nextGame)) return false;
        nextGame++;
        worker->busy = true;
        return true;
    };
    for (Worker& worker : workers)
        if (!assign(&worker)) status = 1;

    std::vector<pollfd> polled(workers.size());
    // Games go on until the target is met or passed.
    while (status == 0 && !StopRequested && progress.positions < options->positions) {
        for (size_t i = 0; i < workers.size(); i++) polled[i] = { workers[i].results, POLLIN, 0 };
        // A signal interrupts the wait with EINTR and the loop condition then sees it. The
        // half-second limit covers a signal that lands just before the call, and also keeps the
        // reports going.
        const int ready = poll(polled.data(), polled.size(), 500);
        if (ready < 0 && errno != EINTR) {
            status = 1;
            break;
        }

        for (size_t i = 0; ready > 0 && i < workers.size() && status == 0; i++) {
            // A dead worker shows as POLLHUP, perhaps without POLLIN; reading from it then fails,
            // which is how its loss is noticed.
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Worker* worker = &workers[i];
            GameMessage message;
            std::vector<TrainingRecord> records;
            // These reads block until the game is complete, which is short because the worker
            // sends a game only once it is finished.
            bool received = readAll(worker->results, &message, sizeof message);
            if (received) {
                records.resize(message.count);
                received = readAll(
                    worker->results, records.data(), records.size() * sizeof(TrainingRecord));
            }
            if (!received) {
                // After a stop request a broken pipe is no surprise, so nothing is reported and
                // the loop just ends.
                if (!StopRequested) {
                    std::fprintf(stderr, "\ntarnwick-datagen: worker %d stopped unexpectedly\n",
                        (int)worker->pid);
                    status = 1;
                }
                break;
            }
            summaries[message.game] = message;
            finished[message.game]  = std::move(records);
            if (!assign(worker)) status = 1;
        }

        // The games that continue the file, in order.
        while (status == 0 && progress.positions < options->positions && !finished.empty()
            && finished.begin()->first == progress.games) {
            // The map is sorted, so its first entry is the lowest game waiting. The target is
            // tested before each game in game order, so the run ends with the same game however
            // many workers there are.
            std::vector<TrainingRecord>& records = finished.begin()->second;
            // Counted with sizeof(TrainingRecord), while readProgress checks against RecordSize:
            // the two must stay equal or no run could be resumed.
            const size_t bytes                   = records.size() * sizeof(TrainingRecord);
            if (!writeAll(fd, records.data(), bytes)) {
                // Kept aside because the calls below may overwrite errno before the message is
                // printed.
                const int error = errno;
                // Back to the last whole game, and the progress file saying so; if that
                // cannot be written either, back to what it says.
                bool truncated = ftruncate(fd, (off_t)(progress.base + progress.bytes)) == 0;
                if (truncated && writeProgress(progressPath, &progress))
                    saved = progress;
                else
                    truncated = ftruncate(fd, (off_t)(saved.base + saved.bytes)) == 0;
                std::fprintf(stderr,
                    "\ntarnwick-datagen: cannot write %s: %s; %s %" PRIu64 " games (%" PRIu64
                    " positions)%s\n",
                    options->output.c_str(), std::strerror(error),
                    truncated ? "it holds the whole games written:" : "could not cut it back to",
                    saved.games, saved.positions,
                    truncated ? "; make room and run the same command to go on" : "");
                // Status 2 tells the code after the loop that the file and its record have been
                // dealt with here.
                status = 2;
                break;
            }
            const GameMessage& summary = summaries[progress.games];
            totals.searched += (uint64_t)summary.searched;
            totals.kept += records.size();
            totals.games++;
            totals.results[summary.whiteResult]++;
            // Progress moves only after the whole game is written, so base + bytes is always the
            // end of a whole game and a valid place to cut.
            progress.bytes += bytes;
            progress.positions += records.size();
            progress.games++;
            // The counter has already moved on, hence the minus one. This must follow the last use
            // of summary, which refers into the map.
            summaries.erase(progress.games - 1);
            finished.erase(finished.begin());
        }

        const double now = nowSeconds();
        // Saved at most once a second rather than for each game. After a crash the games written
        // since the last save are cut off and played again. A failed save is not fatal, as the
        // next one covers it.
        if (status == 0 && now - lastSave >= 1.0) {
            if (writeProgress(progressPath, &progress)) saved = progress;
            lastSave = now;
        }
        // A terminal line is rewritten every 2 seconds; a log gets a new line only every 30.
        if (now - lastReport >= (isatty(STDERR_FILENO) ? 2.0 : 30.0)) {
            printProgress(options, &progress, &totals, started, false);
            lastReport = now;
        }
    }

    // Games still in play or waiting for an earlier one are dropped here; a resumed run plays them
    // again.
    stopWorkers(&workers);
    if (status != 2) {
        if (writeProgress(progressPath, &progress))
            saved = progress;
        else {
            std::fprintf(stderr, "tarnwick-datagen: cannot write %s: %s\n", progressPath.c_str(),
                std::strerror(errno));
            // The record could not be brought up to date, so the data is cut back to what the last
            // good record says.
            if (ftruncate(fd, (off_t)(saved.base + saved.bytes)) != 0) status = 1;
            status = status ? status : 1;
        }
    }
    close(fd);
    // Shows saved rather than progress, because that is what a resumed run will start from.
    printProgress(options, &saved, &totals, started, true);
    if (totals.games)
        std::fprintf(stderr,
            "%" PRIu64 " games this session (white %" PRIu64 ", draws %" PRIu64 ", black %" PRIu64
            "), %" PRIu64 " of %" PRIu64 " positions searched kept (%.1f%%)\n",
            totals.games, totals.results[WhiteWins], totals.results[GameDrawn],
            totals.results[WhiteLoses], totals.kept, totals.searched,
            totals.searched ? 100.0 * (double)totals.kept / (double)totals.searched : 0.0);
    if (StopRequested && status == 0) {
        std::fprintf(stderr,
            "stopped: %s holds %" PRIu64 " whole games; run the same command to go on\n",
            options->output.c_str(), saved.games);
        // The status shells use for a process ended by an interrupt, 128 + 2; SIGTERM gets the
        // same one here.
        return 130;
    }
    return status;
}

} // namespace

// Chooses between the help text, the PGN conversion and self-play, which is the default when the
// first argument is neither of the others.
int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::printf("%s", Usage);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "pgn") == 0) {
        if (argc < 4) {
            std::fprintf(
                stderr, "tarnwick-datagen: pgn needs input files and an output\n%s", Usage);
            return 1;
        }
        initTables();
        // For "pgn a.pgn b.pgn out.bin" argc is 5: the inputs start at argv[2], there are 5 - 3 =
        // 2 of them, and argv[4] is the output.
        return convertPgnFiles((const char* const*)argv + 2, argc - 3, argv[argc - 1]);
    }
    Options options;
    if (!parseOptions(argc, argv, &options)) return 1;
    return runGenerator(&options);
}
