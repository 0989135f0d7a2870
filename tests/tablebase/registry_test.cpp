/*
 * Checks how tablebase files are found and registered: the candidate names, the hash of material
 * keys, the order of the path list and the release of old tables. useTables() sets a path and
 * returns what was printed, and the tests compare that line with the global registry state it
 * leaves behind. That state is shared, so a test sets the path it needs before looking anything
 * up.
 */
#include <filesystem>
#include <set>

#include "tablebase/probe.h"
#include "tb_fixture.h"

namespace {

// Counts the files on disk without the registry, to have an independent figure to hold against its
// own.
int sharedWdlFiles()
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TB_DIR))
        n += entry.path().extension() == ".rtbw";
    return n;
}

std::string foundLine(int n) { return "info string found " + std::to_string(n) + " tablebases\n"; }

// Walks the whole hash instead of looking up a key, so an entry under an unexpected key is counted
// too.
int slotsHolding(const TableHeader* table)
{
    int n = 0;
    for (auto& bucket : TB_hash)
        for (auto& slot : bucket) n += slot.table == table;
    return n;
}

TEST(TablebaseRegistry, CandidateNamesCoverEachMaterialOnce)
{
    static char names[TB_CANDIDATES][16];
    ASSERT_EQ(list_candidate_names(names), 510);
    std::set<uint64_t> keys;
    int pawnless = 0;
    for (auto& name : names) {
        pawnless += strchr(name, 'P') == nullptr;
        // Neither the name nor its colour-swapped twin has been listed before.
        EXPECT_TRUE(keys.insert(calc_key_from_name(name, 0)).second) << name;
        // The result is ignored on purpose: a symmetric material such as KRvKR has the same key
        // both ways, so this insert adds nothing.
        keys.insert(calc_key_from_name(name, 1));
    }
    EXPECT_EQ(pawnless, 254);
    EXPECT_STREQ(names[0], "KQvK");
    EXPECT_STREQ(names[509], "KPPPPvK");
}

TEST(TablebaseRegistry, SharedDirectoryRegistersEveryWdlFile)
{
    std::string out = useTables(TB_DIR);
    EXPECT_EQ(out, foundLine(sharedWdlFiles()));
    // Guards the check above, which would also hold for an incomplete directory.
    EXPECT_EQ(sharedWdlFiles(), TB_DIR_TABLES);
    EXPECT_EQ(TB_LARGEST.load(), TB_DIR_PIECES);

    // A symmetric material has one slot, any other both its key and its mirrored key.
    MaterialSlot* krkr = find_table(calc_key_from_name("KRvKR", 0));
    ASSERT_TRUE(krkr);
    EXPECT_EQ(slotsHolding(krkr->table), 1);
    MaterialSlot* krkb = find_table(calc_key_from_name("KRvKB", 0));
    ASSERT_TRUE(krkb);
    EXPECT_EQ(find_table(calc_key_from_name("KRvKB", 1))->table, krkb->table);
    EXPECT_EQ(slotsHolding(krkb->table), 2);
    // A six-piece candidate name without a file in this directory must not get a slot.
    EXPECT_FALSE(find_table(calc_key_from_name("KQQQQvK", 0)));

    // Setting the path again releases every mapped table and registers the same set.
    ProbePosition pos = probePositionFromFEN("7b/8/8/4k3/8/8/2KR4/8 w - - 0 1");
    int success;
    // Tables are loaded on their first probe; without this one, no table would be mapped and the
    // release below would prove nothing.
    probe_wdl(&pos, &success);
    ASSERT_EQ(success, 1);
    ASSERT_TRUE(krkb->table->mapped_base);
    EXPECT_EQ(useTables(TB_DIR), foundLine(TB_DIR_TABLES));
    for (int i = 0; i < TBnum_piece; i++)
        EXPECT_FALSE(TB_piece[i].mapped_base || TB_piece[i].loaded.load());
    for (int i = 0; i < TBnum_pawn; i++)
        EXPECT_FALSE(TB_pawn[i].mapped_base || TB_pawn[i].loaded.load());
}

TEST(TablebaseRegistry, PathListsAreSearchedInOrder)
{
    ScratchDir onlyTwin, shadow;
    // Real KRvK data under the swapped name, so only the name can keep it from being registered.
    writeFile(onlyTwin.file("KvKR.rtbw"), readFile(std::string(TB_DIR) + "/KRvK.rtbw"));
    // The empty file still registers by its name; it fails only when a probe tries to map it.
    writeFile(shadow.file("KRvK.rtbw"), ""); // cannot be mapped

    struct Case {
        std::string path;
        // 0 differs from -1: a path without usable files still prints "found 0 tablebases".
        int found; // -1: nothing printed
        int largest;
    } cases[] = {
        { "", -1, 0 }, { "<empty>", -1, 0 },
        { ";;/nonexistent/dir;" + std::string(TB_DIR) + ";", TB_DIR_TABLES, TB_DIR_PIECES },
        { onlyTwin.path, 0, 0 }, // the colour-swapped name is never tried
        { shadow.path + ";" + TB_DIR, TB_DIR_TABLES, TB_DIR_PIECES },
        { SmallTablesDir, 35, 4 }, // the repository's own copy, whole
    };
    for (const Case& c : cases) {
        useTables(TB_DIR); // something registered before, to see it released
        std::string out = useTables(c.path);
        EXPECT_EQ(out, c.found < 0 ? "" : foundLine(c.found)) << c.path;
        EXPECT_EQ(TB_LARGEST.load(), c.largest) << c.path;
        if (c.found < 0) {
            // The tables registered just before must be gone, even though nothing was printed.
            EXPECT_FALSE(find_table(calc_key_from_name("KQvK", 0)));
        }
    }

    // KRvK is in both directories: the file of the first listed one is used.
    ProbePosition pos = probePositionFromFEN("8/8/8/2k5/8/8/3R4/3K4 w - - 0 1");
    int success;
    // The intact KRvK in the second directory is no fallback: the probe fails on the empty file.
    useTables(shadow.path + ";" + TB_DIR);
    testing::internal::CaptureStderr();
    probe_wdl(&pos, &success);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CreateFileMapping() failed.\n");
    EXPECT_EQ(success, 0);
    // With the order reversed the intact file comes first, and the same position is a win, value
    // 2.
    useTables(std::string(TB_DIR) + ";" + shadow.path);
    EXPECT_EQ(probe_wdl(&pos, &success), 2);
    EXPECT_EQ(success, 1);
}

TEST(TablebaseRegistry, MaterialKeysAndNames)
{
    // Black is to move, yet the key equals the one made from the name: the side to move plays no
    // part in it.
    ProbePosition pos = probePositionFromFEN("8/8/2r5/3k4/8/8/2KRP3/8 b - - 0 1");
    EXPECT_EQ(calc_key(&pos, 0), calc_key_from_name("KRPvKR", 0));
    EXPECT_EQ(calc_key(&pos, 1), calc_key_from_name("KRPvKR", 1));
    char name[16];
    prt_str(&pos, name, 0);
    EXPECT_STREQ(name, "KRPvKR");
    // The last argument swaps the colours, so Black's pieces are named first.
    prt_str(&pos, name, 1);
    EXPECT_STREQ(name, "KRvKRP");
    ProbePosition kings = probePositionFromFEN("8/8/8/3k4/8/8/2K5/8 w - - 0 1");
    // Kings add nothing to a key, so two bare kings give 0.
    EXPECT_EQ(calc_key(&kings, 0), 0u);
}

} // namespace
