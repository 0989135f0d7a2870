#pragma once

// Shared helpers of the tablebase tests: probe positions from FEN text and the real table
// files (read in place): the five-piece test tables where they are found, else the repository's
// own tables of three and four pieces.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdlib.h>
#include <string>

#include <gtest/gtest.h>

#include "../data_paths.h"
#include "board/attacks.h"
#include "tablebase/registry.h"
#include "tablebase/tablebases.h"

// The repository's tables: 35 materials of up to four pieces, each with both files.
inline const std::string SmallTablesDir = testDataPath("syzygy");
inline const std::string FivePieceDir   = fivePieceTablesDir();
inline const bool HaveFivePieces        = !FivePieceDir.empty();

// The folder the tests register, how many tables it holds and the most pieces they have (the
// five-piece set has 76 tables; KBBvKN and KRNvKB lack their distance-to-zero files).
inline const std::string TB_DIR = HaveFivePieces ? FivePieceDir : SmallTablesDir;
inline const int TB_DIR_TABLES  = HaveFivePieces ? 76 : 35;
inline const int TB_DIR_PIECES  = HaveFivePieces ? 5 : 4;

// The pieces on the board of a FEN.
inline int piecesOfFEN(const std::string& fen)
{
    int n = 0;
    for (size_t i = 0; i < fen.size() && fen[i] != ' '; i++)
        n += std::isalpha((unsigned char)fen[i]) != 0;
    return n;
}

// Board part, side to move and en passant square of a FEN; the counters are left at 0.
inline ProbePosition probePositionFromFEN(const std::string& fen)
{
    ProbePosition pos {};
    size_t i = 0;
    int rank = 7, file = 0;
    for (; i < fen.size() && fen[i] != ' '; i++) {
        char c = fen[i];
        if (c == '/') {
            rank--;
            file = 0;
        } else if (c >= '1' && c <= '8')
            file += c - '0';
        else {
            uint64_t bit = 1ull << (8 * rank + file++);
            (c >= 'a' ? pos.black : pos.white) |= bit;
            switch (c | 0x20) {
                case 'k':
                    pos.kings |= bit;
                    break;
                case 'q':
                    pos.queens |= bit;
                    break;
                case 'r':
                    pos.rooks |= bit;
                    break;
                case 'b':
                    pos.bishops |= bit;
                    break;
                case 'n':
                    pos.knights |= bit;
                    break;
                case 'p':
                    pos.pawns |= bit;
                    break;
            }
        }
    }
    pos.white_to_move = fen.compare(i + 1, 1, "w") == 0;
    size_t ep         = fen.find(' ', i + 3) + 1;
    if (fen[ep] != '-') pos.ep_square = (uint8_t)(fen[ep] - 'a' + 8 * (fen[ep + 1] - '1'));
    return pos;
}

// (Re)initialises the tablebases from a SyzygyPath text and returns what was printed.
inline std::string CurrentTables = "\x01"; // the path of the last useTables

inline std::string useTables(const std::string& path)
{
    initAttacks();
    testing::internal::CaptureStdout();
    tb_init_impl(path.c_str());
    CurrentTables = path;
    return testing::internal::GetCapturedStdout();
}

// The test tables, registered again only when another set was registered since.
inline void registerSharedTables()
{
    if (CurrentTables != TB_DIR) useTables(TB_DIR);
}

// A scratch directory under /tmp, removed with everything in it when the object goes.
struct ScratchDir {
    std::string path;
    ScratchDir()
    {
        char name[] = "/tmp/tarnwick-tb-XXXXXX";
        path        = mkdtemp(name) ? name : "";
    }
    ~ScratchDir()
    {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Writes bytes to a file (creating or replacing it).
inline void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

inline std::string readFile(const std::string& path)
{
    std::string bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}
