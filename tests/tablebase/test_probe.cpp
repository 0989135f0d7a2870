/*
 * Checks the tablebase probes against a list of known answers. Each row of probes.tsv, read from
 * the folder of the registered tables, gives a FEN, its WDL and its DTZ, and both probes must
 * succeed and return exactly those values.
 */
#include <fstream>
#include <sstream>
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
    std::ifstream in(std::string(TB_DIR) + "/probes.tsv");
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

TEST(TablebaseProbe, EveryListedPositionGivesItsWdlAndDtz)
{
    registerSharedTables();
    std::vector<ListedProbe> list = readProbeList();
    // Guards against a missing or truncated list, with which the loop below would pass without
    // checking much.
    ASSERT_GT(list.size(), 800u);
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
        // The 21st wrong position ends the loop.
        if (wrong > 20) break;
    }
}

} // namespace
