/*
 * Checks the transposition table: sizing, clearing, probing, replacement, mate score conversion
 * and the fill figure. The fixture gives each of its tests a 2 MB global Table at age 0, and
 * keyOf() aims its keys at a single bucket of three entries, so a test can plant or read entries
 * directly and see which one a store picks. An entry keeps age and bound in one byte, the bound in
 * the lowest two bits, which is why each updateTT() moves the age on by 4.
 */
#include "search_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

class TranspositionTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        initSearchTables();
        ASSERT_TRUE(initTT(2));
        // initTT() keeps the age, so a test would otherwise start with the one left by the test
        // before it.
        Table.searchAge = 0;
    }
    void TearDown() override { clearTT(); }

    static constexpr uint64_t Bucket = 5;
    // The top 16 bits are the tag kept in the entry and the low bits choose the bucket, so keys
    // with different tags compete for the same three entries.
    static uint64_t keyOf(uint16_t tag) { return ((uint64_t)tag << 48) | Bucket; }
    static TTEntry& slot(int i) { return Table.bucketArray[Bucket].slots[i]; }
    static TTEntry& slotWithTag(uint16_t tag)
    {
        for (int i = 0; i < 2; i++)
            if (slot(i).keyTag == tag) return slot(i);
        // Slot 2 is returned unchecked: if no entry has the tag, the caller gets this slot and its
        // own expectations have to notice.
        return slot(2);
    }
};

TEST_F(TranspositionTable, SizeIsTheLargestPowerOfTwoNotAboveTheRequestButAtLeastTwoMegabytes)
{
    // A bucket takes 32 bytes: 24 MB would hold 786432 of them, and the power of two below that is
    // 2^19, or 16 MB.
    const struct {
        uint64_t megabytes;
        int bits;
    } cases[] = { { 0, 16 }, { 1, 16 }, { 2, 16 }, { 3, 16 }, { 4, 17 }, { 16, 19 }, { 24, 19 },
        { 65536, 31 } };
    for (const auto& c : cases)
        EXPECT_EQ(bucketBitsForMegabytes(c.megabytes), c.bits) << c.megabytes;

    ASSERT_TRUE(initTT(24));
    EXPECT_EQ(Table.indexMask, (1ull << 19) - 1);
    EXPECT_EQ(hashSizeMBTT(), 16);
    ASSERT_TRUE(initTT(3));
    EXPECT_EQ(hashSizeMBTT(), 2);
}

TEST_F(TranspositionTable, ReallocationKeepsTheAgeAndZeroesTheEntries)
{
    updateTT();
    storeTTEntry(keyOf(7), 0x123, 50, 10, 6, BoundExact);
    TTSizeReport size;
    ASSERT_TRUE(initTT(4, &size));
    EXPECT_EQ(size.requestedMB, 4u);
    EXPECT_EQ(size.fittingMB, 4u);
    EXPECT_EQ(size.allocatedMB, 4u);
    EXPECT_EQ(Table.searchAge, 4);
    uint16_t move;
    int eval, value, depth, bound;
    EXPECT_FALSE(getTTEntry(keyOf(7), &move, &eval, &value, &depth, &bound));
}

TEST_F(TranspositionTable, ClearingSplitAcrossThreadsZeroesEverySlice)
{
    // 8 MB is four pages of 2 MB: three threads share them 1, 1 and 2; more threads than pages
    // take one each.
    for (int threads : { 3, 64 }) {
        setThreadsTT(threads);
        ASSERT_TRUE(initTT(8));
        const uint64_t buckets = Table.indexMask + 1;
        // 8 MB holds 262144 buckets; this stride marks 64 of them, about 16 in each page, in
        // changing slots.
        for (uint64_t b = 0; b < buckets; b += 4099) Table.bucketArray[b].slots[b % 3].depth = 9;
        // The last bucket catches a final slice that ends too early, its padding a clear that
        // visits only the entries.
        Table.bucketArray[buckets - 1].padding = 1;
        clearTT();
        const char* bytes = (const char*)Table.bucketArray;
        EXPECT_EQ(std::count(bytes, bytes + buckets * sizeof(TTBucket), 0),
            (long)(buckets * sizeof(TTBucket)))
            << threads;
    }
    // The thread count outlives the table, so it is put back for the tests that follow.
    setThreadsTT(1);
}

TEST(TableSize, ALargeRequestIsCutToWhatFitsWithRoomForTheRestOfTheEngine)
{
    constexpr uint64_t MB = 1ull << 20;
    // Room: 64 MB and 1/32 of what is available.
    const struct {
        // Log2 of the number of 32-byte buckets, so 27 means 4 GB. With 4096 MB available, 4096 -
        // 64 - 128 = 3904 MB is too little for that, and one bit less gives 2 GB.
        int bits;
        uint64_t available;
        int expected;
    } cases[] = {
        { 31, UINT64_MAX, 31 }, // nothing known: as asked
        { 31, 6144 * MB, 27 }, // 64 GB under 6 GB: 4 GB (6144 - 64 - 192 = 5888)
        { 27, 6144 * MB, 27 }, // 4 GB fits
        { 27, 4096 * MB, 26 }, // exactly 4 GB leaves no room: 2 GB
        { 22, 200 * MB, 22 }, // 128 MB fits: 200 - 64 - 6.25
        { 22, 198 * MB, 21 }, // 198 - 64 - 6.19 is just short of 128 MB
        { 20, 0, 16 }, // nothing available: still the smallest table
        { 16, 1 * MB, 16 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fittingBucketBits(c.bits, c.available), c.expected)
            << c.bits << " " << (c.available >> 20);
}

TEST_F(TranspositionTable, ProbeReturnsTheStoredFieldsAndRefreshesTheAge)
{
    storeTTEntry(keyOf(9), 0x0456, -120, 33, 7, BoundUpper);
    updateTT();
    updateTT();

    uint16_t move;
    int eval, value, depth, bound;
    ASSERT_TRUE(getTTEntry(keyOf(9), &move, &eval, &value, &depth, &bound));
    EXPECT_EQ(move, 0x0456);
    EXPECT_EQ(eval, 33);
    EXPECT_EQ(value, -120);
    EXPECT_EQ(depth, 7);
    EXPECT_EQ(bound, BoundUpper);
    // The entry was stored at age 0; it has age 8 because the hit wrote the current age into it,
    // leaving the bound bits alone.
    EXPECT_EQ(slotWithTag(9).ageBound, 8 | BoundUpper);
    EXPECT_FALSE(getTTEntry(keyOf(10), &move, &eval, &value, &depth, &bound));
}

TEST_F(TranspositionTable, ASameKeyStoreSparesAMuchDeeperInexactResult)
{
    const uint64_t key = keyOf(1);
    storeTTEntry(key, 0x111, 10, 0, 8, BoundLower);
    // The reference stays bound to the slot, so the checks below see what each later store left
    // there.
    const TTEntry& entry = slotWithTag(1);

    storeTTEntry(key, 0x222, 20, 0, 4, BoundUpper); // depth 4 < 8 - 3: kept
    EXPECT_EQ(entry.move, 0x111);
    EXPECT_EQ(entry.depth, 8);

    storeTTEntry(key, 0x333, 30, 0, 5, BoundLower); // depth 5: overwritten
    EXPECT_EQ(entry.move, 0x333);
    EXPECT_EQ(entry.depth, 5);

    // Back to depth 8, so that the depth 0 store after it would be turned away if its bound were
    // not exact.
    storeTTEntry(key, 0x444, 40, 0, 8, BoundLower);
    storeTTEntry(key, MOVE_NONE, 50, 0, 0, BoundExact); // exact: always written, move erased
    EXPECT_EQ(entry.move, MOVE_NONE);
    EXPECT_EQ(entry.depth, 0);
    EXPECT_EQ(entry.score, 50);
    // The same key never takes a second entry.
    EXPECT_EQ((slot(0).keyTag == 1) + (slot(1).keyTag == 1) + (slot(2).keyTag == 1), 1);
}

TEST_F(TranspositionTable, ANewKeyReplacesTheLeastWorthyEntryAndTiesGoToTheLaterOne)
{
    Table.searchAge = 8;
    // Equal depths and ages make a three-way tie, which the last slot loses even to a result of
    // depth 1.
    for (int i = 0; i < 3; i++)
        slot(i) = TTEntry { 10, (uint8_t)(8 | BoundExact), 0, 0, 0, (uint16_t)(i + 1) };
    storeTTEntry(keyOf(99), 0x777, 0, 0, 1, BoundLower);
    EXPECT_EQ(slot(2).keyTag, 99);
    EXPECT_EQ(slot(2).ageBound, 8 | BoundLower);

    // Worths 7, 12 - 4 = 8 and 9: entry 0 goes, even for a shallower result.
    slot(0) = TTEntry { 7, (uint8_t)(8 | BoundLower), 0, 0, 0, 1 };
    // The deepest of the three, but one search old: the age gap of 4 comes off its depth.
    slot(1) = TTEntry { 12, (uint8_t)(4 | BoundUpper), 0, 0, 0, 2 };
    slot(2) = TTEntry { 9, (uint8_t)(8 | BoundExact), 0, 0, 0, 3 };
    storeTTEntry(keyOf(98), 0x778, 0, 0, 0, BoundUpper);
    EXPECT_EQ(slot(0).keyTag, 98);
    EXPECT_EQ(slot(1).keyTag, 2);
    EXPECT_EQ(slot(2).keyTag, 3);

    // Equal worth between entries 0 and 1: entry 1 is taken.
    slot(0) = TTEntry { 5, (uint8_t)(8 | BoundLower), 0, 0, 0, 1 };
    slot(1) = TTEntry { 5, (uint8_t)(8 | BoundLower), 0, 0, 0, 2 };
    slot(2) = TTEntry { 9, (uint8_t)(8 | BoundLower), 0, 0, 0, 3 };
    storeTTEntry(keyOf(97), 0x779, 0, 0, 0, BoundUpper);
    EXPECT_EQ(slot(0).keyTag, 1);
    EXPECT_EQ(slot(1).keyTag, 97);
}

TEST(TableScores, MateScoresAreStoredAsDistanceFromTheStoredNode)
{
    // A mate 8 plies from the root, seen at ply 5, is 3 plies from that node; read back at ply 2
    // it is 5 plies from the root. Storing adds the ply and reading subtracts it, with the signs
    // turned round for the losing side.
    EXPECT_EQ(valueToTT(MateScore - 8, 5), MateScore - 3);
    EXPECT_EQ(valueFromTT(MateScore - 3, 2), MateScore - 5);
    EXPECT_EQ(valueToTT(-(MateScore - 8), 5), -(MateScore - 3));
    EXPECT_EQ(valueFromTT(-(MateScore - 3), 2), -(MateScore - 5));
    EXPECT_EQ(valueToTT(MateBoundary, 1), MateBoundary + 1);

    // Tablebase and ordinary scores pass unchanged.
    for (int value :
        { TablebaseWin - 4, -(TablebaseWin - 4), +TablebaseWin, -TablebaseWin, 0, 250 }) {
        EXPECT_EQ(valueToTT(value, 4), value);
        EXPECT_EQ(valueFromTT(value, 4), value);
    }
}

TEST_F(TranspositionTable, HashfullCountsOnlyEntriesOfTheCurrentSearch)
{
    // Empty entries have age 0, which is the current age here, and still must not count.
    EXPECT_EQ(hashfullTT(), 0);

    updateTT();
    // Only 1000 of the 65536 buckets are filled, yet the figure reaches its full 1000: it is a
    // sample of these buckets, in thousandths.
    for (uint64_t b = 0; b < 1000; b++)
        for (int i = 0; i < 3; i++)
            storeTTEntry(((uint64_t)(i + 1) << 48) | b, 0, 0, 0, 1, BoundLower);
    EXPECT_EQ(hashfullTT(), 1000);

    // Three of the 3000 sampled entries drop out: 2997 / 3000 is 999 thousandths.
    for (int i = 0; i < 3; i++) Table.bucketArray[0].slots[i].ageBound = 0; // an older search
    EXPECT_EQ(hashfullTT(), 999);

    updateTT();
    EXPECT_EQ(hashfullTT(), 0);
    clearTT();
    EXPECT_EQ(Table.searchAge, 8); // clearing does not touch the age
}

} // namespace
