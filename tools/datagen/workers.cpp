/*
 * Plays games in forked worker processes and writes them to one file in order of game number. The
 * parent sends each worker a game number through one pipe and reads back a GameMessage and its
 * records through another. Games that arrive early wait in a map until all the games before them
 * are written. The output, its progress and the totals are changed by the parent alone, so no
 * locking is needed. Every way out of the main loop ends in stopWorkers, and the final progress
 * record is left to closeOutput.
 */
#include "workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "datagen/record.h"
#include "search/thread.h"
#include "search/tt.h"

namespace {

// Written by the signal handler and read by the main loop, hence volatile sig_atomic_t. The
// handler does nothing but store the signal number, which is nonzero and so also serves as the
// flag.
volatile sig_atomic_t StopRequested = 0;

void onStopSignal(int signal) { StopRequested = signal; }

// A pipe may deliver a message in pieces, so reading goes on until size bytes have come. End of
// file counts as failure, even after part of the data.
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

// A size of 0 succeeds without a write, which covers a game that yielded no records.
bool writeAll(int fd, const void* data, size_t size)
{
    const uint8_t* at = (const uint8_t*)data;
    while (size) {
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 leaves errno unset, and the callers report errno, so it gets
            // a value here.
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
    uint32_t count;
    int32_t whiteResult;
    int32_t end;
    int32_t searched;
};

struct Worker {
    pid_t pid    = -1;
    int commands = -1; // parent to worker: game numbers
    int results  = -1; // worker to parent: GameMessage and records
    bool busy    = false;
};

// The body of a worker process: plays the games it is given until its command pipe closes.
[[noreturn]] void workerMain(const WorkerSettings* settings, int commands, int results)
{
    // Ctrl-C in a terminal reaches the whole foreground process group, so without this the workers
    // would act on it as well as the parent.
    signal(SIGINT, SIG_IGN); // the parent stops the workers itself
    signal(SIGTERM, SIG_IGN);
    const int devNull = open("/dev/null", O_WRONLY);
    // Anything the search prints to standard output is discarded.
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);

    // The table and the thread are created after the fork, so each worker has its own; the network
    // pointer stays valid because the child has a copy of the parent's memory.
    setThreadsTT(1);
    initTT((uint64_t)settings->hashMB);
    SearchThread* pool = createThreadPool(1);
    if (!pool) _exit(3);

    std::vector<TrainingRecord> records;
    records.reserve(1024);
    uint64_t game;
    while (readAll(commands, &game, sizeof game)) {
        records.clear();
        const GameSummary summary
            = playSelfPlayGame(pool, settings->network, &settings->selfPlay, game, &records);
        GameMessage message = { game, (uint32_t)records.size(), summary.whiteResult, summary.end,
            summary.searched };
        // The message goes first because its count tells the parent how many records to read. If
        // the parent has gone, the write fails and the worker ends.
        if (!writeAll(results, &message, sizeof message)
            || !writeAll(results, records.data(), records.size() * sizeof(TrainingRecord)))
            _exit(4);
    }
    _exit(0);
}

// On failure worker keeps its -1 values, which stopWorkers passes over. others may contain worker
// itself, as its descriptors are still -1 when the child looks through them.
bool startWorker(const WorkerSettings* settings, Worker* worker, const std::vector<Worker>& others)
{
    int toWorker[2], fromWorker[2];
    if (pipe(toWorker) != 0) return false;
    if (pipe(fromWorker) != 0) {
        close(toWorker[0]);
        close(toWorker[1]);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(toWorker[0]);
        close(toWorker[1]);
        close(fromWorker[0]);
        close(fromWorker[1]);
        return false;
    }
    if (pid == 0) {
        // Only its own pipe ends: the others' stay with the parent, so that each worker sees
        // its command pipe close when the parent goes.
        for (const Worker& other : others) {
            if (other.commands >= 0) close(other.commands);
            if (other.results >= 0) close(other.results);
        }
        close(toWorker[1]);
        close(fromWorker[0]);
        workerMain(settings, toWorker[0], fromWorker[1]);
    }
    // The parent must give up its copies of the child's ends; otherwise it would hold the write
    // end of the results pipe itself and never see end of file when the worker dies.
    close(toWorker[0]);
    close(fromWorker[1]);
    worker->pid      = pid;
    worker->commands = toWorker[1];
    worker->results  = fromWorker[0];
    return true;
}

// SIGKILL is needed since the workers ignore SIGTERM and would notice a closed pipe only after
// their current game. All are killed before the first wait, so none holds up the others. Games
// still in play are lost, but they were not counted and a resumed run plays them again.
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

void catchStopSignals()
{
    // Writing to a worker that has died then fails with EPIPE, which assign reports, instead of
    // killing the parent.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN); // a file size limit then fails the write with EFBIG
    struct sigaction action;
    // Zeroed flags leave out SA_RESTART, so a signal interrupts a blocking call with EINTR.
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// After a failed write: back to the last whole game, and the progress file saying so; if that
// cannot be written either, back to what it says. Prints what the file holds now.
void cutBackToWholeGames(Output* output, int error)
{
    bool truncated
        = ftruncate(output->fd, (off_t)(output->progress.base + output->progress.bytes)) == 0;
    if (truncated && writeProgress(output->progressPath, &output->progress))
        output->saved = output->progress;
    else
        truncated = ftruncate(output->fd, (off_t)(output->saved.base + output->saved.bytes)) == 0;
    std::fprintf(stderr,
        "\ntarnwick-datagen: cannot write %s: %s; %s %" PRIu64 " games (%" PRIu64 " positions)%s\n",
        output->path.c_str(), std::strerror(error),
        truncated ? "it holds the whole games written:" : "could not cut it back to",
        output->saved.games, output->saved.positions,
        truncated ? "; make room and run the same command to go on" : "");
}

} // namespace

int stopSignal() { return StopRequested; }

int generateGames(
    const WorkerSettings* settings, int threads, uint64_t target, Output* output, Totals* totals)
{
    catchStopSignals();

    // All elements exist before the first fork, so the pointers and references to them stay valid.
    std::vector<Worker> workers((size_t)threads);
    for (Worker& worker : workers)
        if (!startWorker(settings, &worker, workers)) {
            std::fprintf(
                stderr, "tarnwick-datagen: cannot start a worker: %s\n", std::strerror(errno));
            stopWorkers(&workers);
            return -1;
        }

    Progress& progress = output->progress;
    // Numbers are handed out from the first unwritten game, so a resumed run repeats no game and
    // leaves no gap.
    uint64_t nextGame  = progress.games;
    std::map<uint64_t, std::vector<TrainingRecord>> finished; // games done out of order
    std::map<uint64_t, GameMessage> summaries;
    totals->started   = nowSeconds();
    double lastReport = totals->started, lastSave = totals->started;
    int status = 0;

    // nextGame moves on only when the number was sent whole. Each worker has one game at a time
    // and gets the next after its result is read.
    auto assign = [&](Worker* worker) {
        if (!writeAll(worker->commands, &nextGame, sizeof nextGame)) return false;
        nextGame++;
        worker->busy = true;
        return true;
    };
    for (Worker& worker : workers)
        if (!assign(&worker)) status = 1;

    std::vector<pollfd> polled(workers.size());
    // A stop signal leaves status at 0, just like reaching the target.
    while (status == 0 && !StopRequested && progress.positions < target) {
        for (size_t i = 0; i < workers.size(); i++) polled[i] = { workers[i].results, POLLIN, 0 };
        // The half-second limit keeps the saves and reports below going while no game ends.
        const int ready = poll(polled.data(), polled.size(), 500);
        if (ready < 0 && errno != EINTR) {
            status = 1;
            break;
        }

        for (size_t i = 0; ready > 0 && i < workers.size() && status == 0; i++) {
            // A hangup is read too: results still in the pipe come out first, and after them the
            // read fails and shows that the worker is gone.
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Worker* worker = &workers[i];
            GameMessage message;
            std::vector<TrainingRecord> records;
            bool received = readAll(worker->results, &message, sizeof message);
            if (received) {
                records.resize(message.count);
                received = readAll(
                    worker->results, records.data(), records.size() * sizeof(TrainingRecord));
            }
            if (!received) {
                // Once a stop has been asked for, a lost worker is no error.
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
        while (status == 0 && progress.positions < target && !finished.empty()
            && finished.begin()->first == progress.games) {
            // With three workers on games 10, 11 and 12, an early 12 waits in the map. Game 10 is
            // written when it comes, and 11 then releases both 11 and 12. The target is checked
            // before each game, so the file ends with the same game however many workers there
            // are, and may hold somewhat more than target.
            std::vector<TrainingRecord>& records = finished.begin()->second;
            const size_t bytes                   = records.size() * sizeof(TrainingRecord);
            if (!writeAll(output->fd, records.data(), bytes)) {
                cutBackToWholeGames(output, errno);
                status = 2;
                break;
            }
            const GameMessage& summary = summaries[progress.games];
            totals->searched += (uint64_t)summary.searched;
            totals->kept += records.size();
            totals->games++;
            totals->results[summary.whiteResult]++;
            // The counts move only after the whole game is in the file, so base + bytes is a game
            // boundary whenever the state is saved or cut back to.
            progress.bytes += bytes;
            progress.positions += records.size();
            progress.games++;
            // The game number has already gone up, hence the minus 1. summary refers into this map
            // and must not be used after this.
            summaries.erase(progress.games - 1);
            finished.erase(finished.begin());
        }

        const double now = nowSeconds();
        // Saving about once a second keeps the cost low; after an abrupt end, the games since the
        // last save are played again. A failed save leaves saved alone and is tried again a second
        // later.
        if (status == 0 && now - lastSave >= 1.0) {
            if (writeProgress(output->progressPath, &progress)) output->saved = progress;
            lastSave = now;
        }
        if (now - lastReport >= (isatty(STDERR_FILENO) ? 2.0 : 30.0)) {
            printProgress(target, &progress, totals, false);
            lastReport = now;
        }
    }

    stopWorkers(&workers);
    return status;
}
