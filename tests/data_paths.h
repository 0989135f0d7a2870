#pragma once

// Where the tests find their data. They run from the project root, and everything the default
// run needs is in tests/data: the perft suites, the OpenBench sample and the tablebases of up to
// four pieces. The five-piece tables are too large to keep in the repository; they are used where
// they are found, in the folder named by TARNWICK_SYZYGY_PATH or in ../shared/syzygy beside the
// repository, and the cases that need them are skipped with FivePieceSkip otherwise.

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string testDataPath(const std::string& name) { return "tests/data/" + name; }

inline const char* const StandardSuite   = "tests/data/perft/standard.epd";
inline const char* const Chess960Suite   = "tests/data/perft/chess960.epd";
inline const char* const OpenBenchSample = "tests/data/openbench/fastchess-datagen.pgn";

inline const char* const FivePieceSkip
    = "five-piece tables not found (set TARNWICK_SYZYGY_PATH): skipped";

// The folder of the five-piece test tables, or "" where there is none. A folder counts when it
// holds a five-piece table; the environment variable comes first.
inline std::string fivePieceTablesDir()
{
    const char* named = std::getenv("TARNWICK_SYZYGY_PATH");
    for (const std::string& dir :
        { std::string(named ? named : ""), std::string("../shared/syzygy") })
        if (!dir.empty() && std::filesystem::exists(dir + "/KRBvKR.rtbw")) return dir;
    return "";
}
