#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tablebase/probe.h"
#include "tb_fixture.h"

namespace {

struct ListedProbe {
    std::string fen;
    int wdl;
    int dtz;
};

std::vector<ListedProbe> readProbeList()
{
    std::vector<ListedProbe> list;
    std::ifstream in(testDataPath("syzygy/probes.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ListedProbe p;
        std::getline(fields, p.fen, '\t');
        fields >> p.wdl >> p.dtz;
        if (!p.fen.empty()) list.push_back(p);
    }
    return list;
}

// The listed positions the registered tables answer: without the five-piece set, those of up to
// four pieces.
std::vector<ListedProbe> answeredByTheTables(std::vector<ListedProbe> list)
{
    std::erase_if(list, [](const ListedProbe& p) { return piecesOfFEN(p.fen) > TB_DIR_PIECES; });
    return list;
}

TEST(TablebaseProbe, EveryListedPositionGivesItsWdlAndDtz)
{
    registerSharedTables();
    std::vector<ListedProbe> listed = readProbeList();
    ASSERT_GT(listed.size(), 800u);
    const std::vector<ListedProbe> list = answeredByTheTables(listed);
    ASSERT_GT(list.size(), 500u);
    int wrong = 0;
    for (const ListedProbe& p : list) {
        ProbePosition pos = probePositionFromFEN(p.fen);
        int success       = 0;
        int wdl           = probe_wdl(&pos, &success);
        EXPECT_NE(success, 0) << p.fen;
        EXPECT_EQ(wdl, p.wdl) << p.fen;
        int dtz = probe_dtz(&pos, &success);
        EXPECT_NE(success, 0) << p.fen;
        EXPECT_EQ(dtz, p.dtz) << p.fen;
        wrong += wdl != p.wdl || dtz != p.dtz;
        if (wrong > 20) break;
    }
    if (list.size() < listed.size()) GTEST_SKIP() << FivePieceSkip;
}

// Search threads load tables on their first probe, all at once: every thread gets the listed
// values while the loads race.
TEST(TablebaseProbe, ThreadsLoadingTogetherAgree)
{
    std::vector<ListedProbe> list = answeredByTheTables(readProbeList());
    useTables(TB_DIR); // nothing loaded yet
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&list, &wrong, t] {
            for (size_t i = 0; i < list.size(); i++) {
                const ListedProbe& p = list[(i * 7 + t * 211) % list.size()];
                ProbePosition pos    = probePositionFromFEN(p.fen);
                int success;
                int wdl = probe_wdl(&pos, &success);
                if (!success || wdl != p.wdl) wrong++;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

int sign(int v) { return (v > 0) - (v < 0); }

// A random legal position of the material of a table name (first side White unless swapped),
// pawns on ranks 2 to 7, the side not to move not in check.
ProbePosition randomPosition(const char* name, bool swapSides, uint64_t* seed)
{
    auto next = [seed](int n) {
        *seed = *seed * 6364136223846793005ull + 1442695040888963407ull;
        return (int)((*seed >> 33) % (uint64_t)n);
    };
    int counts[16];
    count_name(name, counts);
    for (;;) {
        ProbePosition pos {};
        uint64_t occupied = 0;
        for (int code = 1; code < 16; code++)
            for (int n = 0; n < counts[code]; n++) {
                int sq;
                do sq = (code & 7) == TB_PAWN ? 8 + next(48) : next(64);
                while (occupied & (1ull << sq));
                uint64_t bit = 1ull << sq;
                occupied |= bit;
                ((code < 8) != swapSides ? pos.white : pos.black) |= bit;
                uint64_t* sets[7] = { nullptr, &pos.pawns, &pos.knights, &pos.bishops, &pos.rooks,
                    &pos.queens, &pos.kings };
                *sets[code & 7] |= bit;
            }
        pos.white_to_move  = (uint8_t)next(2);
        ProbePosition them = pos;
        them.white_to_move = !pos.white_to_move;
        if (!tb_in_check(&them)) return pos;
    }
}

// Without a reference: the value of every position is the best of its children's values
// (captures and promotions lead into smaller tables; mates and stalemates are scored as such),
// and the distance-to-zero value has the sign of the win/draw/loss value.
TEST(TablebaseProbe, ValuesAgreeWithTheirChildren)
{
    registerSharedTables();
    static char names[TB_CANDIDATES][16];
    int count     = list_candidate_names(names);
    uint64_t seed = 12345;
    int tables = 0, checked = 0, dtzChecked = 0;
    for (int t = 0; t < count; t++) {
        if (!find_table(calc_key_from_name(names[t], 0))) continue;
        tables++;
        bool hasDtz = open_tb(names[t], ".rtbz");
        for (int i = 0; i < 100; i++) {
            ProbePosition pos = randomPosition(names[t], i & 1, &seed);
            int success;
            int wdl = probe_wdl(&pos, &success);
            // Only a promotion into a table that is not here may fail a probe.
            bool promotes = (pos.pawns & pos.white & 0x00ff000000000000ull)
                || (pos.pawns & pos.black & 0xff00ull);
            if (!success) {
                EXPECT_TRUE(promotes) << names[t];
                continue;
            }

            ProbeMove moves[TB_MAX_MOVES];
            ProbeMove* end = gen_moves(&pos, moves);
            int best = -3, failed = 0;
            for (ProbeMove* m = moves; m < end; m++) {
                ProbePosition next;
                if (!do_move(&next, &pos, *m)) continue;
                int v = -probe_wdl(&next, &success);
                failed += success == 0; // a promotion into a table that is not here
                best = std::max(best, sign(v));
            }
            if (failed) continue;
            if (best == -3) best = tb_in_check(&pos) ? -1 : 0;
            EXPECT_EQ(sign(wdl), best) << names[t] << " " << pos.white << " " << pos.black;
            checked++;

            if (hasDtz) {
                int dtz = probe_dtz(&pos, &success);
                EXPECT_TRUE(success || promotes) << names[t];
                if (success) {
                    EXPECT_EQ(sign(dtz), sign(wdl)) << names[t];
                    dtzChecked++;
                }
            }
        }
    }
    EXPECT_EQ(tables, TB_DIR_TABLES);
    EXPECT_GT(checked, 6000 * tables / 76);
    EXPECT_GT(dtzChecked, 6000 * tables / 76);
}

} // namespace
