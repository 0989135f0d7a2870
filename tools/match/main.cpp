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

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/board.h"
#include "board/masks.h"
#include "engine_process.h"
#include "eval/psqt.h"
#include "game.h"
#include "openings.h"

namespace {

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
