/*
 * Runs a chess engine as a child process and talks UCI with it over two pipes. startEngine forks
 * it and completes the handshake, sendLine and readLine carry single lines, and waitFor and
 * strayBestmove build on them. Bytes read but not yet handed out stay in pending, and alive turns
 * false at the first failed write or read. Deadlines are absolute times on the clock of nowMs.
 */
#include "engine_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// A pipe may take only part of the text, so the rest is sent in further writes. Failure is not
// returned; it shows in alive, and later calls do nothing.
void sendLine(Engine* e, const std::string& line)
{
    if (!e->alive) return;
    std::string text = line + "\n";
    const char* p    = text.data();
    size_t left      = text.size();
    while (left > 0) {
        ssize_t n = write(e->toEngine, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            e->alive = false;
            return;
        }
        p += n;
        left -= (size_t)n;
    }
}

// Complete lines already in pending are returned first, even when the deadline has passed or the
// engine has died. A last piece without a newline is not returned.
bool readLine(Engine* e, std::string* line, double deadline)
{
    while (true) {
        size_t end = e->pending.find('\n');
        if (end != std::string::npos) {
            *line = e->pending.substr(0, end);
            if (!line->empty() && line->back() == '\r') line->pop_back();
            e->pending.erase(0, end + 1);
            return true;
        }
        if (!e->alive) return false;
        const double left = deadline - nowMs();
        if (left <= 0) return false;
        pollfd fd = { e->fromEngine, POLLIN, 0 };
        // Adding 1 rounds the wait up: with 0.4 ms left, a timeout of 0 would make the loop spin
        // until the deadline.
        int ready = poll(&fd, 1, (int)left + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue; // the deadline check above ends the wait
        char buffer[4096];
        ssize_t n = read(e->fromEngine, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            e->alive = false;
            continue; // what is pending may still hold lines
        }
        e->pending.append(buffer, (size_t)n);
    }
}

// Lines before the match are dropped, apart from the score they may carry. line may be null when
// only the arrival matters.
bool waitFor(Engine* e, const char* prefix, double deadline, std::string* line)
{
    std::string text;
    while (readLine(e, &text, deadline)) {
        const size_t score = text.find(" score ");
        if (text.compare(0, 5, "info ") == 0 && score != std::string::npos) {
            char type[8] = "";
            int value    = 0;
            // From "info depth 12 score cp 34" this keeps "cp 34", and a later score replaces it.
            // The width 7 leaves room for the terminating zero in type.
            if (std::sscanf(text.c_str() + score, " score %7s %d", type, &value) == 2)
                e->lastScore = std::string(type) + " " + std::to_string(value);
        }
        if (text.compare(0, std::strlen(prefix), prefix) == 0) {
            if (line) *line = text;
            return true;
        }
    }
    return false;
}

// An engine answers isready after what it has already sent, so reading up to readyok clears
// leftover output. The first bestmove found is kept; stray is untouched if there is none.
bool strayBestmove(Engine* e, std::string* stray)
{
    sendLine(e, "isready");
    const double deadline = nowMs() + 10000;
    bool found            = false;
    std::string line;
    while (readLine(e, &line, deadline) && line != "readyok")
        if (!found && line.compare(0, 8, "bestmove") == 0) {
            *stray = line;
            found  = true;
        }
    return found;
}

void stopEngine(Engine* e)
{
    if (e->pid > 0) {
        sendLine(e, "quit");
        // Give it a moment to leave by itself, then make sure.
        const double deadline = nowMs() + 2000;
        int status;
        // waitpid gives 0 while the engine still runs. The wait after SIGKILL collects its exit
        // status, so no zombie remains.
        while (waitpid(e->pid, &status, WNOHANG) == 0) {
            if (nowMs() > deadline) {
                kill(e->pid, SIGKILL);
                waitpid(e->pid, &status, 0);
                break;
            }
            usleep(5000);
        }
    }
    if (e->toEngine >= 0) close(e->toEngine);
    if (e->fromEngine >= 0) close(e->fromEngine);
    // Resetting everything lets this be called twice, and keeps old output from being read as that
    // of an engine started later.
    e->pid      = -1;
    e->toEngine = e->fromEngine = -1;
    e->pending.clear();
    e->alive = false;
}

// in and out are named from the engine's side. When the handshake fails, the process and pipes
// remain in e, and stopEngine releases them.
bool startEngine(Engine* e)
{
    int in[2], out[2];
    if (pipe(in) != 0) return false;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        return false;
    }
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execl(e->path.c_str(), e->path.c_str(), (char*)nullptr);
        // Reached only if execl fails. The pipe then closes, and the parent's wait for uciok ends
        // early.
        _exit(127);
    }
    close(in[0]);
    // While the parent held this write end, the engine's exit would not show as end of file.
    close(out[1]);
    e->pid        = pid;
    e->toEngine   = in[1];
    e->fromEngine = out[0];
    e->alive      = true;

    sendLine(e, "uci");
    if (!waitFor(e, "uciok", nowMs() + 5000, nullptr)) return false;
    for (const std::string& option : e->options) {
        // Split at the first equals sign: "Hash=64" becomes "setoption name Hash value 64".
        const size_t eq = option.find('=');
        sendLine(e, "setoption name " + option.substr(0, eq) + " value " + option.substr(eq + 1));
    }
    sendLine(e, "isready");
    return waitFor(e, "readyok", nowMs() + 30000, nullptr);
}
