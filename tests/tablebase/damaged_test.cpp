// Damaged table files: whatever their bytes, probing reports "Corrupted table." or gives a
// wrong value at worst, and never reads outside the file.

#include <filesystem>
#include <vector>

#include "tablebase/probe.h"
#include "tablebase/root.h"
#include "tb_fixture.h"

namespace {

// Every real table linked into a scratch directory, except the ones a test writes itself.
struct DamagedSet {
    ScratchDir dir;
    explicit DamagedSet(const std::vector<std::string>& own)
    {
        for (const auto& entry : std::filesystem::directory_iterator(TB_DIR)) {
            std::string name = entry.path().filename().string();
            bool mine        = false;
            for (const auto& o : own) mine |= o == name;
            if (!mine
                && (entry.path().extension() == ".rtbw" || entry.path().extension() == ".rtbz"))
                std::filesystem::create_symlink(
                    std::filesystem::absolute(entry.path()), dir.file(name));
        }
    }
};

uint64_t nextRandom(uint64_t* seed)
{
    *seed ^= *seed << 13;
    *seed ^= *seed >> 7;
    *seed ^= *seed << 17;
    return *seed;
}

// Random legal positions of a material (first side White), side to move alternating; with
// quiet set, only positions without a legal capture or promotion (their values need the table).
std::vector<ProbePosition> positionsOf(const char* name, int n, uint64_t seed, bool quiet = false)
{
    initAttacks();
    int counts[16];
    count_name(name, counts);
    std::vector<ProbePosition> list;
    while ((int)list.size() < n) {
        ProbePosition pos {};
        uint64_t occupied = 0;
        uint64_t* sets[7] = { nullptr, &pos.pawns, &pos.knights, &pos.bishops, &pos.rooks,
            &pos.queens, &pos.kings };
        for (int code = 1; code < 16; code++)
            for (int k = 0; k < counts[code]; k++) {
                int sq;
                do
                    sq = (code & 7) == TB_PAWN ? 8 + (int)(nextRandom(&seed) % 48)
                                               : (int)(nextRandom(&seed) % 64);
                while (occupied & (1ull << sq));
                occupied |= 1ull << sq;
                (code < 8 ? pos.white : pos.black) |= 1ull << sq;
                *sets[code & 7] |= 1ull << sq;
            }
        pos.white_to_move  = list.size() & 1;
        ProbePosition them = pos;
        them.white_to_move = !pos.white_to_move;
        if (tb_in_check(&them)) continue;
        ProbeMove moves[TB_MAX_MOVES];
        ProbeMove* end = gen_captures(&pos, moves);
        bool noisy     = false;
        for (ProbeMove* m = moves; m < end && quiet; m++) {
            ProbePosition next;
            noisy |= do_move(&next, &pos, *m) != 0;
        }
        if (!noisy) list.push_back(pos);
    }
    return list;
}

struct ProbeOutcome {
    int failures = 0;
    int answers  = 0;
};

// Probes every position by WDL, DTZ and the root probe; values must stay in their ranges.
ProbeOutcome probeAll(const std::vector<ProbePosition>& list)
{
    ProbeOutcome outcome;
    for (const ProbePosition& pos : list) {
        int success;
        int wdl = probe_wdl(&pos, &success);
        if (success) {
            EXPECT_TRUE(wdl >= -2 && wdl <= 2);
            outcome.answers++;
        } else
            outcome.failures++;
        probe_dtz(&pos, &success);
        tb_probe_root_impl(&pos, 0);
    }
    return outcome;
}

TEST(TablebaseDamaged, TruncatedAndEmptyFilesAreRefused)
{
    struct Case {
        const char* file;
        const char* material;
        long keep; // bytes kept; -1: half the file
        const char* message;
    } cases[] = {
        { "KQvKR.rtbw", "KQvKR", 0, "CreateFileMapping() failed.\n" },
        { "KQvKR.rtbw", "KQvKR", 3, "Corrupted table.\n" },
        { "KQvKR.rtbw", "KQvKR", 40, "Corrupted table.\n" },
        { "KQvKR.rtbw", "KQvKR", -1, "Corrupted table.\n" },
        { "KPvKP.rtbw", "KPvKP", 200, "Corrupted table.\n" },
        { "KPvKP.rtbw", "KPvKP", -1, "Corrupted table.\n" },
        { "KPvKP.rtbw", "KPvKP", 245328 - 17, "Corrupted table.\n" }, // the last data byte
    };
    for (const Case& c : cases) {
        std::string bytes = readFile(std::string(TB_DIR) + "/" + c.file);
        ASSERT_FALSE(bytes.empty());
        bytes.resize(c.keep < 0 ? bytes.size() / 2 : (size_t)c.keep);
        DamagedSet set({ c.file });
        writeFile(set.dir.file(c.file), bytes);
        useTables(set.dir.path);

        std::vector<ProbePosition> list = positionsOf(c.material, 40, 99, true);
        testing::internal::CaptureStderr();
        ProbeOutcome outcome = probeAll(list);
        std::string err      = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.substr(0, strlen(c.message)), c.message) << c.file << " " << c.keep;
        EXPECT_EQ(outcome.answers, 0) << c.file << " " << c.keep;
        useTables("");
    }
}

TEST(TablebaseDamaged, DamagedDistanceToZeroFileFailsOnlyTheRootProbe)
{
    std::string bytes = readFile(std::string(TB_DIR) + "/KQvKR.rtbz");
    bytes.resize(bytes.size() / 3);
    DamagedSet set({ "KQvKR.rtbz" });
    writeFile(set.dir.file("KQvKR.rtbz"), bytes);
    useTables(set.dir.path);
    ProbePosition pos = probePositionFromFEN("6k1/8/1r6/8/8/8/2Q5/3K4 w - - 0 1");
    int success;
    testing::internal::CaptureStderr();
    EXPECT_EQ(probe_wdl(&pos, &success), 2);
    EXPECT_EQ(success, 1);
    EXPECT_EQ(tb_probe_root_impl(&pos, 0), TB_RESULT_FAILED);
    EXPECT_EQ(tb_probe_root_impl(&pos, 0), TB_RESULT_FAILED); // remembered, no second message
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table.\n");
    useTables("");
}

TEST(TablebaseDamaged, FlippedBytesNeverCrash)
{
    struct Target {
        const char* file;
        const char* material;
    } targets[] = {
        { "KQvKR.rtbw", "KQvKR" },
        { "KQvKR.rtbz", "KQvKR" },
        { "KPvK.rtbw", "KPvK" },
        { "KPvK.rtbz", "KPvK" },
        { "KPvKP.rtbz", "KPvKP" },
        { "KRPvK.rtbz", "KRPvK" },
    };
    uint64_t seed = 0x9e3779b97f4a7c15ull;
    for (const Target& t : targets) {
        std::string original = readFile(std::string(TB_DIR) + "/" + t.file);
        ASSERT_FALSE(original.empty());
        std::vector<ProbePosition> list = positionsOf(t.material, 20, 7);
        DamagedSet set({ t.file });
        for (int round = 0; round < 40; round++) {
            std::string bytes = original;
            // Headers and tables first, where a flip changes the structure; later anywhere.
            size_t span = round < 25 ? std::min<size_t>(bytes.size(), 512) : bytes.size();
            int flips   = 1 + (int)(nextRandom(&seed) % 3);
            for (int f = 0; f < flips; f++)
                bytes[nextRandom(&seed) % span] ^= (char)(1 + nextRandom(&seed) % 255);
            useTables("");
            writeFile(set.dir.file(t.file), bytes);
            useTables(set.dir.path);
            testing::internal::CaptureStderr();
            probeAll(list);
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(err.empty() || err.find("Corrupted table.") != std::string::npos)
                << t.file << ": " << err;
        }
        useTables("");
    }
}

// A symmetric pawn table always stores the first side to move; a file whose value flags claim
// the other one would send the distance-to-zero probe one ply further without end.
TEST(TablebaseDamaged, SymmetricTableClaimingTheOtherSideFails)
{
    std::string bytes = readFile(std::string(TB_DIR) + "/KPvKP.rtbz");
    ASSERT_GT(bytes.size(), 31u);
    // Magic and flags (5 bytes), four file headers of two order bytes and four pieces, one
    // byte of alignment: the value flags of file a.
    const size_t flagsAt = 5 + 4 * (2 + 4) + 1;
    ASSERT_EQ(bytes[flagsAt] & 1, 0);
    bytes[flagsAt] ^= 1;
    DamagedSet set({ "KPvKP.rtbz" });
    writeFile(set.dir.file("KPvKP.rtbz"), bytes);
    useTables(set.dir.path);
    ProbeOutcome outcome = probeAll(positionsOf("KPvKP", 2000, 11));
    EXPECT_GT(outcome.answers, 0); // the win/draw/loss file is intact
    useTables("");
}

// Zero-length files under every name the registration tries, six-piece ones among them: all
// register (no hash bucket overflows), and every probe of them fails cleanly.
TEST(TablebaseDamaged, EmptyFilesOfEveryNameRegisterAndFailCleanly)
{
    static char names[TB_CANDIDATES][16];
    int count = list_candidate_names(names);
    ScratchDir dir;
    for (int i = 0; i < count; i++) {
        writeFile(dir.file(std::string(names[i]) + ".rtbw"), "");
        writeFile(dir.file(std::string(names[i]) + ".rtbz"), "");
    }
    EXPECT_EQ(useTables(dir.path), "info string found 510 tablebases\n");
    EXPECT_EQ(TB_LARGEST.load(), 6);

    const char* materials[] = { "KQRvKRB", "KRPPvKP", "KNNNNvK", "KQvKQQ" };
    testing::internal::CaptureStderr();
    for (const char* m : materials) {
        ProbeOutcome outcome = probeAll(positionsOf(m, 10, 3, true));
        EXPECT_EQ(outcome.answers, 0) << m;
        EXPECT_EQ(tb_probe_wdl_impl(&positionsOf(m, 1, 5)[0]), WDL_FAILED) << m;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("CreateFileMapping() failed.\n"), std::string::npos);
    useTables("");
}

} // namespace
