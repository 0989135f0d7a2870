/*
 * Answers one genfens command from start to end: it parses the words, loads the optional book,
 * draws the openings and prints each as soon as it is accepted. Parsing and book reading come
 * first and report their own errors, so a refused request leaves a running search and the
 * session's table untouched. After that the shared transposition table and the contempt globals
 * are borrowed for the balance searches and put back at the end. A single random stream, made from
 * the seed, feeds every draw.
 */
#include "uci/genfens.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "platform/output.h"
#include "search/driver.h"
#include "search/openings.h"
#include "search/thread.h"
#include "search/tt.h"
#include "uci/go.h"
#include "uci/uci.h"

namespace {

// The balance search runs in a small table of its own size, so that the openings of a seed do
// not depend on the Hash option; the option's table comes back afterwards (empty).
constexpr int GenfensHashMB = 2;
// Redraws of an opening that came out the same as an earlier one, before it is let through.
constexpr int DuplicateRedraws = 20;

struct GenfensRequest {
    uint64_t count           = 0;
    uint64_t seed            = 0;
    std::string book         = "None";
    OpeningSettings settings = DefaultOpeningSettings;
};

// The format must hold exactly one %s, which detail fills; text beyond 511 characters is cut.
void refuse(const char* format, const char* detail)
{
    char text[512];
    std::snprintf(text, sizeof(text), format, detail);
    printOutput("info string genfens: %s\n", text);
}

bool readUnsigned(const std::string& text, uint64_t high, uint64_t* value)
{
    // strtoull would skip blanks and accept a sign, turning "-1" into 18446744073709551615, so the
    // first character must be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end                  = nullptr;
    errno                      = 0;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    // With high at UINT64_MAX the range test can't fail, so errno is what catches an overflowing
    // seed. The *end test rejects trailing text such as "12x".
    if (errno || *end || n > high) return false;
    *value = n;
    return true;
}

// Parses the words after "genfens"; false after saying what is wrong.
bool parseRequest(const char* line, int chess960Option, GenfensRequest* request)
{
    std::vector<std::string> words;
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%s", line);
    for (char* word = std::strtok(buffer, " \t"); word; word = std::strtok(nullptr, " \t"))
        words.push_back(word);

    if (words.size() < 2 || !readUnsigned(words[1], 1000000000, &request->count)
        || request->count == 0) {
        refuse("%s", "the first argument must be the number of openings (1 or more)");
        return false;
    }
    // The session's option is the starting value; the words "chess960" and "frc" can only switch
    // it on.
    request->settings.chess960 = chess960Option;
    for (size_t i = 2; i < words.size(); i++) {
        const std::string& word = words[i];
        if (word == "chess960" || word == "frc") {
            request->settings.chess960 = 1;
            continue;
        }
        // Unknown words are refused before the value check, so a stray last word is reported as
        // unknown and not as lacking a value.
        if (word != "seed" && word != "book" && word != "plies" && word != "bound"
            && word != "nodes") {
            refuse("unknown word %s", word.c_str());
            return false;
        }
        if (i + 1 >= words.size()) {
            refuse("%s needs a value", word.c_str());
            return false;
        }
        const std::string& value = words[++i];
        uint64_t n               = 0;
        if (word == "book") {
            request->book = value;
            continue;
        }
        const uint64_t high = word == "seed" ? UINT64_MAX
            : word == "plies"                ? 100
            : word == "bound"                ? 32000
                                             : 100000000;
        // Zero is accepted for seed, plies and bound, but not for nodes.
        if (!readUnsigned(value, high, &n) || (word == "nodes" && n == 0)) {
            refuse("%s needs a number in range", word.c_str());
            return false;
        }
        if (word == "seed") request->seed = n;
        if (word == "plies") request->settings.randomPlies = (int)n;
        if (word == "bound") request->settings.bound = (int)n;
        if (word == "nodes") request->settings.nodes = n;
    }
    return true;
}

// A FEN from a book line: a FEN of its own, or an EPD line (four fields, then operations such
// as "hmvc 3; fmvn 12;" for the counters). Empty for a line without a position.
std::string fenFromBookLine(const char* line)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%s", line);
    buffer[std::strcspn(buffer, "\r\n")] = '\0';
    std::vector<std::string> words;
    // Semicolons separate words too, so "hmvc 3;" yields "hmvc" and "3", which passes isNumber.
    for (char* word = std::strtok(buffer, " \t;"); word; word = std::strtok(nullptr, " \t;"))
        words.push_back(word);
    if (words.size() < 4 || words[0][0] == '#') return "";

    std::string halfMoves = "0", fullMoves = "1";
    const auto isNumber = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    // Two numbers in fifth and sixth place mean a full FEN. With "hmvc 3; fmvn 12;" the fifth word
    // is no number, so the loop below finds 3 and 12; a counter not given stays at 0 or 1.
    if (words.size() >= 6 && isNumber(words[4]) && isNumber(words[5])) {
        halfMoves = words[4];
        fullMoves = words[5];
    } else
        for (size_t i = 4; i + 1 < words.size(); i++) {
            if (words[i] == "hmvc" && isNumber(words[i + 1])) halfMoves = words[i + 1];
            if (words[i] == "fmvn" && isNumber(words[i + 1])) fullMoves = words[i + 1];
        }
    const std::string fen = words[0] + " " + words[1] + " " + words[2] + " " + words[3] + " "
        + halfMoves + " " + fullMoves;
    return fenValidationError(fen.c_str()) ? "" : fen;
}

bool readBook(const std::string& path, std::vector<std::string>* fens)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        refuse("cannot read the book %s", path.c_str());
        return false;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, file)) {
        const std::string fen = fenFromBookLine(line);
        if (!fen.empty()) fens->push_back(fen);
    }
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed || fens->empty()) {
        refuse("the book %s holds no position", path.c_str());
        return false;
    }
    return true;
}

} // namespace

void uciGenfens(UciState* state, const char* line)
{
    GenfensRequest request;
    if (!parseRequest(line, state->chess960, &request)) return;
    std::vector<std::string> book;
    if (request.book != "None" && request.book != "none" && !readBook(request.book, &book)) return;
    std::vector<const char*> starts;
    // These pointers refer to the strings in book, which must stay unchanged until the last draw.
    for (const std::string& fen : book) starts.push_back(fen.c_str());

    // A running search uses the table and contempt values changed below, so it has to end first.
    if (goRunning()) stopGo();
    SearchThread* pool = createThreadPool(1);
    if (!pool) {
        refuse("%s", "cannot allocate a search thread");
        return;
    }
    const int hashMB     = hashSizeMBTT();
    const int penalty    = ContemptDrawPenalty;
    const int complexity = ContemptComplexity;
    // Contempt is zeroed so that the session's settings don't tilt the balance scores.
    ContemptDrawPenalty = ContemptComplexity = 0;
    initTT(GenfensHashMB);

    Random random = randomStream(request.seed, 0);
    std::set<std::string> printed;
    for (uint64_t i = 0; i < request.count; i++) {
        std::string fen;
        // One draw plus up to 20 redraws. Each continues the same random stream, so a redraw can
        // differ; the last is printed even if it repeats, which keeps the number of lines equal to
        // count.
        for (int redraw = 0; redraw <= DuplicateRedraws; redraw++) {
            Board board;
            // When no balanced opening is found, the first book position or the standard start
            // stands in. It goes through the duplicate test as well, so a second failure leads to
            // a redraw.
            if (!balancedOpening(pool, sessionNetwork(state), starts.data(), (int)starts.size(),
                    &request.settings, &random, &board, nullptr))
                boardFromFEN(
                    &board, starts.empty() ? StartPosition : starts[0], request.settings.chess960);
            char text[128];
            boardToFEN(&board, text);
            fen = text;
            if (!printed.count(fen)) break;
        }
        printed.insert(fen);
        printOutput("info string genfens %s\n", fen.c_str());
    }

    ContemptDrawPenalty = penalty;
    ContemptComplexity  = complexity;
    initTT((uint64_t)hashMB);
    deleteThreadPool(pool);
}
