/*
 * Produces opening texts in the form setUpPosition reads, either from file lines or by extending a
 * base with random legal moves. The base must already be known to set up, as the result is not
 * checked here. The generator state belongs to the caller and moves on with each draw, so one seed
 * repeats the same series.
 */
#include "openings.h"

#include <cstdio>

#include "board/move.h"
#include "board/movegen.h"
#include "game.h"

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
        // With no ';' or line end found, substr gets npos and keeps the whole line.
        text               = text.substr(0, text.find_first_of(";\r\n"));
        const size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos || text[first] == '#') continue;
        text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
        openings->push_back("fen " + text);
    }
    std::fclose(file);
    return true;
}

bool randomOpening(const std::string& base, int plies, uint64_t* state, std::string* opening)
{
    // A retry restarts from the base but not the generator, so it draws different moves.
    for (int attempt = 0; attempt < 100; attempt++) {
        Board board;
        std::vector<std::string> moves;
        setUpPosition(&board, base, &moves);
        std::string text = base + (base.find("moves") == std::string::npos ? " moves" : "");
        bool playable    = true;
        // Runs one turn more than plies: with 2, turns 0 and 1 play moves and turn 2 only checks
        // that a legal move remains.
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
            // count is above zero here; z = 45 with 20 moves picks index 5.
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
