#include "search/openings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "board/movegen.h"
#include "search/draw.h"
#include "search/driver.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"

Random randomStream(uint64_t seed, uint64_t stream)
{
    Random base         = { seed };
    const uint64_t root = nextRandom(&base);
    Random random       = { root ^ (stream * 0xD1B54A32D192ED03ull) };
    nextRandom(&random);
    return random;
}

void chess960StartFEN(int number, char* fen)
{
    // The usual numbering: the light-squared bishop, the dark-squared bishop, the queen on one
    // of the six squares left, the two knights on two of the five left (ten ways), and rook,
    // king, rook on the last three from the a-file on.
    static const int KnightPairs[10][2] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 4 }, { 1, 2 },
        { 1, 3 }, { 1, 4 }, { 2, 3 }, { 2, 4 }, { 3, 4 } };
    char rank[9]                        = "........";
    int n                               = ((number % 960) + 960) % 960;
    rank[2 * (n % 4) + 1]               = 'b';
    n /= 4;
    rank[2 * (n % 4)] = 'b';
    n /= 4;

    // Places piece on the index-th empty square.
    auto place = [&rank](int index, char piece) {
        for (int f = 0; f < 8; f++)
            if (rank[f] == '.' && index-- == 0) {
                rank[f] = piece;
                return;
            }
    };
    place(n % 6, 'q');
    n /= 6;
    // The second knight first: placing the first would shift the second's index.
    place(KnightPairs[n][1], 'n');
    place(KnightPairs[n][0], 'n');
    place(0, 'r');
    place(0, 'k');
    place(0, 'r');

    char white[9], castling[5];
    int rooks = 0;
    for (int f = 0; f < 8; f++) {
        white[f] = (char)(rank[f] - 'a' + 'A');
        if (rank[f] == 'r') rooks |= 1 << f;
    }
    white[8] = '\0';
    // The rights in the engine's own notation: the files of the rooks, the king side first.
    int length = 0;
    for (int colour = 0; colour < 2; colour++)
        for (int f = 7; f >= 0; f--)
            if (rooks & (1 << f)) castling[length++] = (char)((colour ? 'a' : 'A') + f);
    castling[length] = '\0';
    std::snprintf(fen, 128, "%s/pppppppp/8/8/8/8/PPPPPPPP/%s w %s - 0 1", rank, white, castling);
}

void forgetSearches(SearchThread* pool)
{
    resetThreadPool(pool);
    clearTT();
    // The age decides which entries are replaced first.
    Table.searchAge = 0;
}

namespace {

// The start position of one try.
void chooseStart(const char* const* starts, int startCount, const OpeningSettings* settings,
    Random* random, Board* board)
{
    if (startCount > 0)
        boardFromFEN(board, starts[randomBelow(random, (uint64_t)startCount)], settings->chess960);
    else if (settings->chess960) {
        char fen[128];
        chess960StartFEN((int)randomBelow(random, 960), fen);
        boardFromFEN(board, fen, 1);
    } else
        boardFromFEN(board, StartPosition, 0);
}

// Plays the random plies; false when the game ends on the way.
bool playRandomPlies(Board* board, int plies, Random* random)
{
    Move moves[MAX_MOVES];
    UndoRecord undo;
    for (int i = 0; i < plies; i++) {
        int count = 0;
        genAllLegalMoves(board, moves, &count);
        if (count == 0) return false;
        applyMove(board, moves[randomBelow(random, (uint64_t)count)], &undo);
        if (board->halfMoveClock == 0) board->keyHistoryLength = 0;
        if (boardIsDrawn(board, 0)) return false;
    }
    int count = 0;
    genAllLegalMoves(board, moves, &count);
    return count > 0;
}

} // namespace

int balancedOpening(SearchThread* pool, const Network* network, const char* const* starts,
    int startCount, const OpeningSettings* settings, Random* random, Board* out,
    OpeningResult* result)
{
    int found = 0, bestScore = 0, tries = 0;
    Board board;
    const int allowed = settings->tries > 0 ? settings->tries : 1;
    while (tries < allowed) {
        tries++;
        chooseStart(starts, startCount, settings, random, &board);
        if (!playRandomPlies(&board, settings->randomPlies, random)) continue;

        SearchLimits limits = {};
        limits.nodeLimit    = settings->nodes ? settings->nodes : 1;
        limits.pvCount      = 1;
        limits.quiet        = 1;
        limits.network      = network;
        limits.params       = searchParamsFor(network);
        forgetSearches(pool);
        uint16_t best, ponder;
        int score = NoScore;
        getBestMove(pool, &board, &limits, &best, &ponder, &score);
        // The tablebases answered: the position is decided unless they say draw.
        if (score == NoScore) score = MateScore;

        if (!found || std::abs(score) < std::abs(bestScore)) {
            std::memcpy(out, &board, sizeof(Board));
            bestScore = score;
        }
        found = 1;
        if (std::abs(score) <= settings->bound) break;
    }
    if (result) {
        result->score    = bestScore;
        result->balanced = found && std::abs(bestScore) <= settings->bound;
        result->tries    = tries;
    }
    return found;
}
