/*
 * Referees one game on a local board while two engine processes supply the moves. Each turn of the
 * main loop first looks for a finished game, then puts the position to the side to move, checks
 * its answer against the clock and the legal moves, and only then applies it. A ponder search may
 * stay open on either side between turns, so exits from the loop close those still running.
 * Otherwise an old answer could reach the next game.
 */
#include "game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/move.h"
#include "board/movegen.h"

int Chess960 = 0;

// Each move is matched against the legal moves of the position reached so far, so order matters.
// On a bad move the board and list keep the moves already applied.
bool setUpPosition(Board* board, const std::string& text, std::vector<std::string>* moves)
{
    size_t movesAt = text.find("moves");
    if (text.compare(0, 3, "fen") == 0) {
        // Skips "fen " (4 characters) and stops at "moves": with "moves" at index 30, 26
        // characters are taken.
        std::string fen
            = text.substr(4, movesAt == std::string::npos ? std::string::npos : movesAt - 4);
        if (fenValidationError(fen.c_str())) return false;
        boardFromFEN(board, fen.c_str(), Chess960);
    } else
        boardFromFEN(board, StartPosition, Chess960);
    if (movesAt == std::string::npos) return true;

    // strtok_r writes into its input, so it gets a private copy, starting after the 5 letters of
    // "moves".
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

namespace {

// Compares spelled-out moves, so the promotion letter and castling form must match exactly; text
// such as "(none)" gives MOVE_NONE.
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

// True with at most one minor piece on the whole board; bishop against bishop is played on.
bool insufficientMaterial(const Board* board)
{
    if (board->byType[PAWN] | board->byType[ROOK] | board->byType[QUEEN]) return false;
    return popcount(board->byType[KNIGHT] | board->byType[BISHOP]) <= 1;
}

struct Game {
    std::string start; // the opening's text after "position"
    std::vector<std::string> moves;
    double clock[2]; // by colour
};

// Both sides together: the usual starting set gives 16 + 3*8 + 5*4 + 9*2 = 78.
int materialOf(const Board* board)
{
    return popcount(board->byType[PAWN])
        + 3 * popcount(board->byType[KNIGHT] | board->byType[BISHOP])
        + 5 * popcount(board->byType[ROOK]) + 9 * popcount(board->byType[QUEEN]);
}

// The opening's own moves are already inside start, so game.moves holds just those played since,
// and "moves" is added only if start lacks it.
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
    // "stop" makes the engine send a bestmove, which must be read here or it would pass for the
    // answer to a later request.
    sendLine(e, "stop");
    waitFor(e, "bestmove", nowMs() + 5000, nullptr);
}

} // namespace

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

    // Waiting for "readyok" keeps the time spent on "ucinewgame" off the first move's clock.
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
        // Tested before the draw rules, so a mate delivered on the hundredth quiet ply still wins.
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
        // Walks back from the newest key, which counts itself, over at most halfMoveClock plies.
        // With 9 keys and a clock of 8, matches at indices 8, 4 and 0 give 3, a repetition.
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
        // Timing starts just before "ponderhit" or "go", so syncing and stopping a wrong ponder
        // search cost the mover nothing.
        double started;
        // Without this, a move that came with no score would be recorded with an older one.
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
        // Waits 2 seconds past the limit to tell late from hung: with 500 ms left and a tolerance
        // of 100, an answer at 700 ms is late, while silence until 2600 ms is a hang.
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

        // ponder stays empty when the line names no expected reply; the width 15 leaves room for
        // the terminator.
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
        // Must run before applyMove, since ply and material describe the position before the move:
        // move number 12 with side 1 gives ply 23.
        if (!e->lastScore.empty())
            samples->push_back(
                { 2 * (board.fullMoveNumber - 1) + side, materialOf(&board), side, e->lastScore });

        UndoRecord undo;
        applyMove(&board, move, &undo);
        game.moves.push_back(best);
        // After a capture or pawn move no earlier position can recur, so their keys are dropped.
        if (board.halfMoveClock == 0) keys.clear();
        keys.push_back(board.key);

        // The expected reply must be legal too; a pondering engine then thinks on it.
        if (ponder[0]) {
            if (findLegal(&board, ponder) == MOVE_NONE) {
                // A bad ponder move is counted but does not end the game; the engine simply gets
                // no ponder search.
                t->badPonder++;
                std::fprintf(stderr, "engine %d: illegal ponder move %s after %s\n", e->index,
                    ponder, positionCommand(game, {}).c_str());
            } else if (e->ponder) {
                // The position sent already includes the guessed reply, which is why a right guess
                // later needs only "ponderhit".
                sendLine(e, positionCommand(game, { ponder }));
                sendLine(e, goCommand(game, s.incMs, "go ponder"));
                pondering[side]   = true;
                ponderGuess[side] = ponder;
            }
        }
        if (s.verbose) std::printf("%s%s", ply ? " " : "  ", best);
    }
}
