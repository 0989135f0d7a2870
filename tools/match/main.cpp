// tarnwick-match: plays games between two engine processes over UCI and checks them.
//
// Every bestmove is checked against the legal moves of the driver's own board, and against the
// clock: a move that arrives after the mover's remaining time plus a tolerance is a time loss,
// and a bestmove that no request is waiting for (a second one for one "go", or a ponder search
// answering before "ponderhit" or "stop") counts as an illegal move.
// Games end by mate, stalemate, the fifty-move rule, threefold repetition, insufficient
// material or a cap on the number of plies. An engine that exits or stops answering is a
// crash and is started again for the next game. Prints one summary line and exits with
// status 1 when any game had a crash, an illegal move or a time loss.
//
//   tarnwick-match -e1 PATH [-e2 PATH] [-o1 Name=Value]... [-o2 Name=Value]... [-games N]
//                  [-tc BASE+INC] [-opening "startpos moves ..." | "fen ... moves ..."]...
//                  [-openings FILE] [-chess960] [-maxplies N] [-tolerance MS] [-v]
//                  [-randomplies N] [-seed N] [-record FILE]
//
// Times are in milliseconds. An engine given "-oK Ponder=true" is asked to ponder on the move
// it expects, and gets "ponderhit" or "stop" when the opponent has moved. Each opening is
// played with both colours. -openings adds one "fen" opening for every line of a file (the text
// before a ';', as in EPD; empty lines and lines starting with '#' are skipped). -chess960 plays
// Chess960: both engines get UCI_Chess960=true, and castling is the king taking its own rook.
// -randomplies N replaces the openings by random ones: N random legal moves from the start
// position (or from each given opening), a new one for every pair of games, drawn from -seed.
// -record FILE appends one line per move played to FILE, for fitting the engine's
// win/draw/loss model: the game's ply before the move, the material on the board (pawn 1,
// knight and bishop 3, rook 5, queen 9, both sides), the score of the mover's last info line
// ("cp N" or "mate N") and the game's result for the mover (1, 0.5 or 0).

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/board.h"
#include "board/masks.h"
#include "board/move.h"
#include "board/movegen.h"
#include "eval/psqt.h"

namespace {

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct Settings {
    std::string paths[2];
    std::vector<std::string> options[2];
    std::vector<std::string> openings;
    int games       = 2;
    int baseMs      = 2000;
    int incMs       = 20;
    int maxPlies    = 400;
    int toleranceMs = 100;
    bool verbose    = false;
    bool chess960   = false;
    int randomPlies = 0;
    uint64_t seed   = 1;
    std::string record; // file the positions and results are appended to
};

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

// One line of output, waiting until the given tick at most. Returns false on a timeout or
// when the engine has ended its output (then it is no longer alive).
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

// Reads until a line that starts with the prefix; false on a timeout or the end of output.
bool waitFor(Engine* e, const char* prefix, double deadline, std::string* line)
{
    std::string text;
    while (readLine(e, &text, deadline)) {
        const size_t score = text.find(" score ");
        if (text.compare(0, 5, "info ") == 0 && score != std::string::npos) {
            char type[8] = "";
            int value    = 0;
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

// Asks the engine for "readyok" and reads up to it; returns true (with the line) when a
// bestmove came first. Asked just before a request to the engine: at that point every answer it
// owed has been read, so such a line answers nothing (a second bestmove for one "go", or a
// ponder search that answered before "ponderhit" or "stop"). An engine answers in order, so
// whatever it wrote before taking in "isready" arrives before "readyok", however late it is
// written; without the wait a late one would be taken for the answer to the next request.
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
    e->pid      = -1;
    e->toEngine = e->fromEngine = -1;
    e->pending.clear();
    e->alive = false;
}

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
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execl(e->path.c_str(), e->path.c_str(), (char*)nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    e->pid        = pid;
    e->toEngine   = in[1];
    e->fromEngine = out[0];
    e->alive      = true;

    sendLine(e, "uci");
    if (!waitFor(e, "uciok", nowMs() + 5000, nullptr)) return false;
    for (const std::string& option : e->options) {
        const size_t eq = option.find('=');
        sendLine(e, "setoption name " + option.substr(0, eq) + " value " + option.substr(eq + 1));
    }
    sendLine(e, "isready");
    return waitFor(e, "readyok", nowMs() + 30000, nullptr);
}

// Chess960 for the driver's own board and move texts, set once from the arguments.
int Chess960 = 0;

// Sets up a position given as the text after "position"; false when a move is not legal.
bool setUpPosition(Board* board, const std::string& text, std::vector<std::string>* moves)
{
    size_t movesAt = text.find("moves");
    if (text.compare(0, 3, "fen") == 0) {
        std::string fen
            = text.substr(4, movesAt == std::string::npos ? std::string::npos : movesAt - 4);
        if (fenValidationError(fen.c_str())) return false;
        boardFromFEN(board, fen.c_str(), Chess960);
    } else
        boardFromFEN(board, StartPosition, Chess960);
    if (movesAt == std::string::npos) return true;

    char* copy = strdup(text.c_str() + movesAt + 5);
    char* save = nullptr;
    for (char* token = strtok_r(copy, " ", &save); token; token = strtok_r(nullptr, " ", &save)) {
        Move legal[MAX_MOVES];
        int count = 0;
        genAllLegalMoves(board, legal, &count);
        bool found = false;
        char str[6];
        for (int i = 0; i < count && !found; i++) {
            moveToString(legal[i], Chess960, str);
            if (std::strcmp(str, token) == 0) {
                UndoRecord undo;
                applyMove(board, legal[i], &undo);
                moves->push_back(token);
                found = true;
            }
        }
        if (!found) {
            std::free(copy);
            return false;
        }
    }
    std::free(copy);
    return true;
}

Move findLegal(Board* board, const std::string& text)
{
    Move legal[MAX_MOVES];
    int count = 0;
    genAllLegalMoves(board, legal, &count);
    char str[6];
    for (int i = 0; i < count; i++) {
        moveToString(legal[i], Chess960, str);
        if (text == str) return legal[i];
    }
    return MOVE_NONE;
}

bool insufficientMaterial(const Board* board)
{
    if (board->byType[PAWN] | board->byType[ROOK] | board->byType[QUEEN]) return false;
    return popcount(board->byType[KNIGHT] | board->byType[BISHOP]) <= 1;
}

struct Totals {
    int games      = 0;
    int crashes    = 0;
    int illegal    = 0;
    int badPonder  = 0;
    int timeLosses = 0;
    int wins[2]    = { 0, 0 };
    int draws      = 0;
};

enum Result { WhiteWins, BlackWins, Draw };

// One move of a game for the record: the ply, material and score before it, and its mover.
struct Sample {
    int ply; // from the move number of the board, so openings given as FEN count right
    int material;
    int mover;
    std::string score;
};

struct Game {
    std::string start; // the opening's text after "position"
    std::vector<std::string> moves;
    double clock[2]; // by colour
};

int materialOf(const Board* board)
{
    return popcount(board->byType[PAWN])
        + 3 * popcount(board->byType[KNIGHT] | board->byType[BISHOP])
        + 5 * popcount(board->byType[ROOK]) + 9 * popcount(board->byType[QUEEN]);
}

std::string positionCommand(const Game& game, const std::vector<std::string>& extra)
{
    std::string cmd = "position " + game.start;
    if (game.start.find("moves") == std::string::npos && (!game.moves.empty() || !extra.empty()))
        cmd += " moves";
    for (const std::string& m : game.moves) cmd += " " + m;
    for (const std::string& m : extra) cmd += " " + m;
    return cmd;
}

std::string goCommand(const Game& game, int incMs, const char* prefix)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s wtime %d btime %d winc %d binc %d", prefix,
        (int)game.clock[WHITE], (int)game.clock[BLACK], incMs, incMs);
    return text;
}

// Ends a ponder search whose answer is not wanted.
void cancelPonder(Engine* e, bool* pondering)
{
    if (!*pondering) return;
    *pondering = false;
    sendLine(e, "stop");
    waitFor(e, "bestmove", nowMs() + 5000, nullptr);
}

// Plays one game; engines[c] plays colour c. Returns the result and the reason in *why.
Result playGame(const Settings& s, Engine* engines[2], const std::string& opening, Totals* t,
    std::string* why, std::vector<Sample>* samples)
{
    Game game;
    samples->clear();
    game.start        = opening;
    game.clock[WHITE] = game.clock[BLACK] = s.baseMs;

    Board board;
    std::vector<std::string> openingMoves;
    setUpPosition(&board, opening, &openingMoves);
    std::vector<uint64_t> keys = { board.key };

    for (int c = 0; c < 2; c++) {
        sendLine(engines[c], "ucinewgame");
        sendLine(engines[c], "isready");
        if (!waitFor(engines[c], "readyok", nowMs() + 10000, nullptr)) {
            t->crashes++;
            *why = "engine " + std::to_string(engines[c]->index) + " did not get ready";
            return c == WHITE ? BlackWins : WhiteWins;
        }
    }

    bool pondering[2] = { false, false };
    std::string ponderGuess[2];

    for (int ply = 0;; ply++) {
        Move legal[MAX_MOVES];
        int count = 0;
        genAllLegalMoves(&board, legal, &count);
        const int side = board.sideToMove;
        if (count == 0) {
            for (int c = 0; c < 2; c++) cancelPonder(engines[c], &pondering[c]);
            if (board.checkers) {
                *why = "mate";
                return side == WHITE ? BlackWins : WhiteWins;
            }
            *why = "stalemate";
            return Draw;
        }
        int repeats = 0;
        for (size_t i = keys.size(); i-- > 0 && keys.size() - 1 - i <= (size_t)board.halfMoveClock;)
            repeats += keys[i] == board.key;
        const char* drawn = board.halfMoveClock >= 100 ? "fifty moves"
            : repeats >= 3                             ? "repetition"
            : insufficientMaterial(&board)             ? "insufficient material"
            : ply >= s.maxPlies                        ? "ply cap"
                                                       : nullptr;
        if (drawn) {
            for (int c = 0; c < 2; c++) cancelPonder(engines[c], &pondering[c]);
            *why = drawn;
            return Draw;
        }

        // Ask the side to move: release its ponder search if it guessed right, else a new go.
        Engine* e                  = engines[side];
        const std::string lastMove = game.moves.empty() ? "" : game.moves.back();
        std::string stray;
        if (strayBestmove(e, &stray)) {
            t->illegal++;
            *why = "engine " + std::to_string(e->index) + " sent \"" + stray
                + "\" without being asked" + (pondering[side] ? " (while pondering)" : "");
            pondering[side] = false; // that line was its answer
            cancelPonder(engines[!side], &pondering[!side]);
            return side == WHITE ? BlackWins : WhiteWins;
        }
        double started;
        e->lastScore.clear();
        if (pondering[side] && ponderGuess[side] == lastMove) {
            started = nowMs();
            sendLine(e, "ponderhit");
        } else {
            cancelPonder(e, &pondering[side]);
            sendLine(e, positionCommand(game, {}));
            started = nowMs();
            sendLine(e, goCommand(game, s.incMs, "go"));
        }
        pondering[side] = false;

        const double allowed = game.clock[side] + s.toleranceMs;
        std::string line;
        const bool answered = waitFor(e, "bestmove", started + allowed + 2000, &line);
        const double used   = nowMs() - started;
        if (!answered) {
            const bool crashed = !e->alive;
            (crashed ? t->crashes : t->timeLosses)++;
            *why = "engine " + std::to_string(e->index) + (crashed ? " crashed" : " hung");
            stopEngine(e);
            for (int c = 0; c < 2; c++) cancelPonder(engines[c], &pondering[c]);
            return side == WHITE ? BlackWins : WhiteWins;
        }
        if (used > allowed) {
            t->timeLosses++;
            char text[96];
            std::snprintf(text, sizeof text, "engine %d lost on time (%.0f ms used, %.0f left)",
                e->index, used, game.clock[side]);
            *why = text;
            cancelPonder(engines[!side], &pondering[!side]);
            return side == WHITE ? BlackWins : WhiteWins;
        }

        char best[16] = "", ponder[16] = "";
        std::sscanf(line.c_str(), "bestmove %15s ponder %15s", best, ponder);
        const Move move = findLegal(&board, best);
        if (move == MOVE_NONE) {
            t->illegal++;
            *why = "engine " + std::to_string(e->index) + " played the illegal move " + best
                + " after " + positionCommand(game, {});
            cancelPonder(engines[!side], &pondering[!side]);
            return side == WHITE ? BlackWins : WhiteWins;
        }
        game.clock[side] += s.incMs - used;
        if (!e->lastScore.empty())
            samples->push_back(
                { 2 * (board.fullMoveNumber - 1) + side, materialOf(&board), side, e->lastScore });

        UndoRecord undo;
        applyMove(&board, move, &undo);
        game.moves.push_back(best);
        if (board.halfMoveClock == 0) keys.clear();
        keys.push_back(board.key);

        // The expected reply must be legal too; a pondering engine then thinks on it.
        if (ponder[0]) {
            if (findLegal(&board, ponder) == MOVE_NONE) {
                t->badPonder++;
                std::fprintf(stderr, "engine %d: illegal ponder move %s after %s\n", e->index,
                    ponder, positionCommand(game, {}).c_str());
            } else if (e->ponder) {
                sendLine(e, positionCommand(game, { ponder }));
                sendLine(e, goCommand(game, s.incMs, "go ponder"));
                pondering[side]   = true;
                ponderGuess[side] = ponder;
            }
        }
        if (s.verbose) std::printf("%s%s", ply ? " " : "  ", best);
    }
}

// One "fen" opening per line of the file: the text before a ';', trimmed.
bool readOpenings(const char* path, std::vector<std::string>* openings)
{
    FILE* file = std::fopen(path, "r");
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, file)) {
        std::string text   = line;
        text               = text.substr(0, text.find_first_of(";\r\n"));
        const size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos || text[first] == '#') continue;
        text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
        openings->push_back("fen " + text);
    }
    std::fclose(file);
    return true;
}

// A random opening: the given one followed by random legal moves. The position it reaches
// still has a legal move; false when none could be found in a few attempts.
bool randomOpening(const std::string& base, int plies, uint64_t* state, std::string* opening)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        Board board;
        std::vector<std::string> moves;
        setUpPosition(&board, base, &moves);
        std::string text = base + (base.find("moves") == std::string::npos ? " moves" : "");
        bool playable    = true;
        for (int ply = 0; ply <= plies && playable; ply++) {
            Move legal[MAX_MOVES];
            int count = 0;
            genAllLegalMoves(&board, legal, &count);
            playable = count > 0;
            if (!playable || ply == plies) break;
            // splitmix64
            uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
            z          = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z          = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            const Move move = legal[z % (uint64_t)count];
            char str[6];
            moveToString(move, Chess960, str);
            UndoRecord undo;
            applyMove(&board, move, &undo);
            text += std::string(" ") + str;
        }
        if (playable) {
            *opening = text;
            return true;
        }
    }
    return false;
}

void usage()
{
    std::fprintf(stderr,
        "usage: tarnwick-match -e1 PATH [-e2 PATH] [-o1 Name=Value]... [-o2 Name=Value]...\n"
        "       [-games N] [-tc BASE+INC] [-opening TEXT]... [-openings FILE] [-chess960]\n"
        "       [-maxplies N] [-tolerance MS] [-v] [-randomplies N] [-seed N] [-record FILE]\n");
}

bool parseArguments(int argc, char** argv, Settings* s)
{
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "-v" || arg == "-chess960") {
            (arg == "-v" ? s->verbose : s->chess960) = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (arg == "-e1")
            s->paths[0] = value;
        else if (arg == "-e2")
            s->paths[1] = value;
        else if (arg == "-o1" || arg == "-o2") {
            if (!std::strchr(value, '=')) return false;
            s->options[arg == "-o2"].push_back(value);
        } else if (arg == "-games")
            s->games = std::atoi(value);
        else if (arg == "-tc") {
            if (std::sscanf(value, "%d+%d", &s->baseMs, &s->incMs) < 1) return false;
        } else if (arg == "-opening")
            s->openings.push_back(value);
        else if (arg == "-openings") {
            if (!readOpenings(value, &s->openings)) return false;
        } else if (arg == "-maxplies")
            s->maxPlies = std::atoi(value);
        else if (arg == "-tolerance")
            s->toleranceMs = std::atoi(value);
        else if (arg == "-randomplies")
            s->randomPlies = std::atoi(value);
        else if (arg == "-seed")
            s->seed = std::strtoull(value, nullptr, 10);
        else if (arg == "-record")
            s->record = value;
        else
            return false;
    }
    if (s->paths[0].empty()) return false;
    if (s->paths[1].empty()) s->paths[1] = s->paths[0];
    if (s->openings.empty()) s->openings.push_back("startpos");
    return s->games > 0 && s->baseMs > 0;
}

} // namespace

int main(int argc, char** argv)
{
    Settings s;
    if (!parseArguments(argc, argv, &s)) {
        usage();
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    initAttacks();
    initMasks();
    buildPSQT();
    initZobrist();
    Chess960 = s.chess960;

    for (const std::string& opening : s.openings) {
        Board board;
        std::vector<std::string> moves;
        if (!setUpPosition(&board, opening, &moves)) {
            std::fprintf(stderr, "not a playable opening: %s\n", opening.c_str());
            return 2;
        }
    }

    if (s.randomPlies > 0) {
        std::vector<std::string> bases = s.openings, random;
        uint64_t state                 = s.seed;
        for (int g = 0; g < s.games; g += 2) {
            std::string opening;
            if (!randomOpening(bases[(g / 2) % bases.size()], s.randomPlies, &state, &opening)) {
                std::fprintf(stderr, "no random opening from %s\n", bases[0].c_str());
                return 2;
            }
            random.push_back(opening);
        }
        s.openings = random;
    }

    FILE* record = nullptr;
    if (!s.record.empty() && !(record = std::fopen(s.record.c_str(), "a"))) {
        std::fprintf(stderr, "cannot write %s\n", s.record.c_str());
        return 2;
    }

    Engine engines[2];
    for (int k = 0; k < 2; k++) {
        engines[k].index   = k + 1;
        engines[k].path    = s.paths[k];
        engines[k].options = s.options[k];
        if (s.chess960) engines[k].options.push_back("UCI_Chess960=true");
        for (const std::string& o : s.options[k])
            if (o == "Ponder=true") engines[k].ponder = true;
    }

    Totals t;
    for (int g = 0; g < s.games; g++) {
        Engine* seats[2] = { &engines[g % 2], &engines[1 - g % 2] }; // by colour
        bool ready       = true;
        for (Engine* e : seats)
            if (!e->alive) {
                stopEngine(e);
                if (!startEngine(e)) {
                    std::fprintf(
                        stderr, "engine %d (%s) does not start\n", e->index, e->path.c_str());
                    t.crashes++;
                    ready = false;
                }
            }
        if (!ready) break;

        const std::string& opening = s.openings[(g / 2) % s.openings.size()];
        if (s.verbose) std::printf("game %d: %s\n", g + 1, opening.c_str());
        std::string why;
        std::vector<Sample> samples;
        const Result result = playGame(s, seats, opening, &t, &why, &samples);
        t.games++;
        if (record) {
            for (const Sample& sample : samples) {
                const char* points = result == Draw                    ? "0.5"
                    : (result == WhiteWins) == (sample.mover == WHITE) ? "1"
                                                                       : "0";
                std::fprintf(record, "%d\t%d\t%s\t%s\n", sample.ply, sample.material,
                    sample.score.c_str(), points);
            }
            std::fflush(record);
        }
        if (result == Draw)
            t.draws++;
        else
            t.wins[seats[result == WhiteWins ? WHITE : BLACK]->index - 1]++;
        std::printf("%sgame %d: engine %d white, %s (%s)\n", s.verbose ? "\n" : "", g + 1,
            seats[WHITE]->index,
            result == WhiteWins       ? "1-0"
                : result == BlackWins ? "0-1"
                                      : "1/2-1/2",
            why.c_str());
        std::fflush(stdout);
    }
    for (Engine& e : engines) stopEngine(&e);
    if (record) std::fclose(record);

    std::printf("games %d engine1 +%d =%d -%d crashes %d illegal %d badponder %d timelosses %d\n",
        t.games, t.wins[0], t.draws, t.wins[1], t.crashes, t.illegal, t.badPonder, t.timeLosses);
    return t.crashes || t.illegal || t.badPonder || t.timeLosses || t.games < s.games ? 1 : 0;
}
