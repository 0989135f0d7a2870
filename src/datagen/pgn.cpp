#include "datagen/pgn.h"

#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <set>

#include "board/board.h"
#include "board/movegen.h"
#include "board/san.h"
#include "datagen/selfplay.h"
#include "search/tt.h"

namespace {

// The plies of a game whose positions are never kept, as in self-play.
constexpr int SkippedPlies = 8;

// A score comment: "+0.35/12 ...", "-1.20/9 ...", "+M5/30 ...", "-M2/127 ..." (pawns, the
// mover's view). Mates come back beyond the decided-score limit. False when the comment does
// not begin with a score (a book move, a note).
bool scoreOfComment(const std::string& comment, int* score)
{
    const char* at = comment.c_str();
    while (*at == ' ') at++;
    int sign = 1;
    if (*at == '+' || *at == '-') sign = *at++ == '-' ? -1 : 1;
    if (*at == 'M') {
        at++;
        if (!std::isdigit((unsigned char)*at)) return false;
        while (std::isdigit((unsigned char)*at)) at++;
        if (*at != '/') return false;
        *score = sign * MateScore;
        return true;
    }
    if (!std::isdigit((unsigned char)*at)) return false;
    long whole = 0, hundredths = 0;
    while (std::isdigit((unsigned char)*at)) whole = std::min(whole * 10 + (*at++ - '0'), 100000L);
    if (*at == '.') {
        at++;
        for (int digits = 0; std::isdigit((unsigned char)*at); digits++, at++)
            if (digits < 2) hundredths += (*at - '0') * (digits == 0 ? 10 : 1);
    }
    if (*at != '/') return false;
    *score = sign * (int)std::min(whole * 100 + hundredths, 30000L);
    return true;
}

// Where the next line that begins with '[' (a tag pair, so a new game) starts, after at: the
// position of its '['; text.size() when there is none.
size_t nextTagLine(const std::string& text, size_t at)
{
    const size_t found = text.find("\n[", at);
    return found == std::string::npos ? text.size() : found + 1;
}

int resultOfText(const std::string& text)
{
    return text == "1-0"    ? WhiteWins
        : text == "0-1"     ? WhiteLoses
        : text == "1/2-1/2" ? GameDrawn
                            : -1;
}

// One game being read.
struct Game {
    int startLine = 0;
    std::string fen;
    std::string variant;
    std::string result;
    bool started   = false; // the movetext has begun: the board is set up
    bool afterTags = false; // something other than a tag pair has been read
    int tagLines   = 0;
    std::set<std::string> tagNames;
    bool damaged = false;
    Board board;
    int plies     = 0;
    Move lastMove = MOVE_NONE; // the move the next comment belongs to
    Board beforeLast; // the position before it
    std::vector<TrainingRecord> records;
};

} // namespace

void convertPgnText(const std::string& text, const char* name, std::vector<TrainingRecord>* records,
    PgnTotals* totals, FILE* errors)
{
    size_t at = 0;
    int line  = 1;
    Game game;
    bool inGame = false;

    auto fail = [&](int where, const std::string& what) {
        if (!game.damaged)
            std::fprintf(errors, "%s:%d: %s: game skipped\n", name, where, what.c_str());
        game.damaged = true;
    };
    // Sets up the board when the first move comes.
    auto start = [&]() {
        if (game.started) return;
        game.started        = true;
        std::string variant = game.variant;
        for (char& c : variant) c = (char)std::tolower((unsigned char)c);
        const int chess960 = variant.find("960") != std::string::npos
            || variant.find("fischer") != std::string::npos || variant == "frc";
        if (!game.fen.empty() && fenValidationError(game.fen.c_str())) {
            fail(game.startLine,
                "unusable FEN tag (" + std::string(fenValidationError(game.fen.c_str())) + ")");
            return;
        }
        boardFromFEN(&game.board, game.fen.empty() ? StartPosition : game.fen.c_str(), chess960);
    };
    auto finish = [&](const std::string& token, int where) {
        totals->games++;
        std::string result = game.result;
        if (resultOfText(result) < 0) result = token;
        const int white = resultOfText(result);
        if (!game.damaged && white < 0) fail(where, "no result");
        if (game.damaged)
            totals->skipped++;
        else {
            for (TrainingRecord& record : game.records) {
                setRecordResult(&record, white);
                records->push_back(record);
            }
            totals->positions += game.records.size();
        }
        game   = Game();
        inGame = false;
    };
    // The move before the comment (or the next move) becomes a record when it passes.
    auto closeMove = [&](bool hasScore, int score) {
        if (game.lastMove == MOVE_NONE) return;
        if (hasScore && game.plies - 1 >= SkippedPlies
            && positionIsKept(&game.beforeLast, game.lastMove, score)) {
            TrainingRecord record;
            encodeRecord(&game.beforeLast, score, &record);
            game.records.push_back(record);
        }
        game.lastMove = MOVE_NONE;
    };

    while (at < text.size()) {
        const char c = text[at];
        if (c == '\n') {
            line++;
            at++;
            continue;
        }
        if (std::isspace((unsigned char)c)) {
            at++;
            continue;
        }
        if (!inGame) {
            inGame         = true;
            game.startLine = line;
        }
        if (c == '[') {
            // A tag pair: [Name "Value"] on one line.
            const size_t end = text.find('\n', at);
            const std::string tag
                = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const size_t space = tag.find(' '), open = tag.find('"'), close = tag.rfind('"');
            const std::string key = tag.substr(1, space == std::string::npos ? 0 : space - 1);
            // A tag after anything else, a second Event tag (the first of every game) or a
            // repeated one begins the next game: the one before was cut short (no result, or
            // not even moves), and takes nothing of the next with it.
            if (game.afterTags
                || (game.tagLines > 0 && (key == "Event" || game.tagNames.count(key)))) {
                closeMove(false, 0);
                if (!game.damaged) fail(line, game.started ? "no result" : "no moves");
                finish("", line);
                continue;
            }
            at = end == std::string::npos ? text.size() : end;
            game.tagLines++;
            if (space == std::string::npos || open == std::string::npos || close <= open) {
                fail(line, "unreadable tag");
                continue;
            }
            game.tagNames.insert(key);
            const std::string value = tag.substr(open + 1, close - open - 1);
            if (key == "FEN") game.fen = value;
            if (key == "Variant") game.variant = value;
            if (key == "Result") game.result = value;
            continue;
        }
        game.afterTags = true;
        if (c == '{') {
            // A comment left open (a game cut short inside one) ends at the next tag line, so
            // that it takes none of the next game with it.
            const size_t end = text.find('}', at), next = nextTagLine(text, at);
            if (next < end) {
                fail(line, "unterminated comment");
                for (; at < next; at++) line += text[at] == '\n';
                continue;
            }
            const std::string comment
                = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            for (char k : comment) line += k == '\n';
            at                = end == std::string::npos ? text.size() : end + 1;
            int score         = 0;
            const bool scored = scoreOfComment(comment, &score);
            closeMove(scored, score);
            continue;
        }
        if (c == ';') {
            while (at < text.size() && text[at] != '\n') at++;
            continue;
        }
        if (c == '(') {
            // Variations are passed over whole; one left open ends at the next tag line.
            const size_t next = nextTagLine(text, at);
            int depth         = 0;
            for (; at < next; at++) {
                if (text[at] == '\n') line++;
                if (text[at] == '(') depth++;
                if (text[at] == ')' && --depth == 0) break;
            }
            if (at == next)
                fail(line, "unterminated variation");
            else
                at++;
            continue;
        }

        size_t end = at;
        while (end < text.size() && !std::isspace((unsigned char)text[end])
            && !std::strchr("{}();[", text[end]))
            end++;
        std::string token = text.substr(at, end - at);
        at                = end == at ? at + 1 : end;
        if (token.empty()) {
            fail(line, std::string("unexpected '") + c + "'");
            continue;
        }

        if (token == "1-0" || token == "0-1" || token == "1/2-1/2" || token == "*") {
            closeMove(false, 0);
            finish(token, line);
            continue;
        }
        if (token[0] == '$') continue; // a numeric annotation
        // A move number: "12." or "12..." possibly joined to the move ("12.e4").
        size_t digits = 0;
        while (digits < token.size() && std::isdigit((unsigned char)token[digits])) digits++;
        if (digits > 0 && digits < token.size() && token[digits] == '.') {
            size_t dots = digits;
            while (dots < token.size() && token[dots] == '.') dots++;
            token = token.substr(dots);
            if (token.empty()) continue;
        }

        closeMove(false, 0);
        start();
        if (game.damaged) continue;
        const Move move = moveFromSAN(&game.board, token.c_str(), (int)token.size());
        if (move == MOVE_NONE) {
            fail(line, "illegal or unreadable move " + token);
            continue;
        }
        std::memcpy(&game.beforeLast, &game.board, sizeof(Board));
        UndoRecord undo;
        applyMove(&game.board, move, &undo);
        if (game.board.halfMoveClock == 0) game.board.keyHistoryLength = 0;
        game.lastMove = move;
        game.plies++;
    }
    if (inGame) {
        closeMove(false, 0);
        finish("", line);
    }
}

int convertPgnFiles(const char* const* inputs, int count, const char* output)
{
    std::vector<TrainingRecord> records;
    PgnTotals totals;
    for (int i = 0; i < count; i++) {
        FILE* file = std::fopen(inputs[i], "rb");
        if (!file) {
            std::fprintf(stderr, "tarnwick-datagen: cannot read %s\n", inputs[i]);
            return 1;
        }
        std::string text;
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        const bool failed = std::ferror(file);
        std::fclose(file);
        if (failed) {
            std::fprintf(stderr, "tarnwick-datagen: cannot read %s\n", inputs[i]);
            return 1;
        }
        convertPgnText(text, inputs[i], &records, &totals, stderr);
    }

    FILE* out          = std::fopen(output, "wb");
    const bool written = out
        && std::fwrite(records.data(), sizeof(TrainingRecord), records.size(), out)
            == records.size();
    if (!out || std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "tarnwick-datagen: cannot write %s\n", output);
        return 1;
    }
    std::printf("%" PRIu64 " games read, %" PRIu64 " skipped, %" PRIu64 " positions written\n",
        totals.games, totals.skipped, totals.positions);
    return 0;
}
