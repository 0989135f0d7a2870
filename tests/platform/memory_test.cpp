#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(LargeMemory, ABlockIsAlignedZeroedAndWritableAndReleasesToEmpty)
{
    LargeMemory block;
    ASSERT_TRUE(reserveLargeMemory(4u << 20, &block));
    ASSERT_NE(block.data, nullptr);
    EXPECT_GE(block.size, 4u << 20);
#ifndef _WIN32
    EXPECT_EQ((uintptr_t)block.data % (2u << 20), 0u);
#endif
    unsigned char* bytes = (unsigned char*)block.data;
    EXPECT_EQ(bytes[0] | bytes[(2u << 20) + 17] | bytes[block.size - 1], 0);
    bytes[0] = bytes[block.size - 1] = 1;
    releaseLargeMemory(&block);
    EXPECT_EQ(block.data, nullptr);
    releaseLargeMemory(&block); // an empty record is ignored
}

#ifndef _WIN32

// A cgroup tree in a temporary directory: the two /proc files and the limit files of a v2 and a
// v1 hierarchy, the process sitting in /outer/inner of both.
class CgroupFiles : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override
    {
        // The three unit test programs may run at once: a directory of each one's own.
        root = fs::temp_directory_path()
            / ("tarnwick-cgroup-" TARNWICK_VARIANT "-" + std::to_string(std::random_device {}()));
        fs::remove_all(root);
        write("cgroup", "4:cpu,cpuacct:/\n3:memory:/outer/inner\n0::/outer/inner\n");
        mounts("/", "/");
        // v2: 1000000 at the outer level, of which 400000 used but 100000 inactive file cache.
        write("v2/outer/memory.max", "1000000\n");
        write("v2/outer/memory.current", "400000\n");
        write("v2/outer/memory.stat", "anon 5\ninactive_file 100000\nactive_file 9\n");
        write("v2/outer/inner/memory.max", "max\n");
        write("v2/outer/inner/memory.current", "300000\n");
        // v1: the inner level unlimited (the kernel's "no limit" number), the outer 2000000.
        write("v1/outer/inner/memory.limit_in_bytes", "9223372036854771712\n");
        write("v1/outer/inner/memory.usage_in_bytes", "123\n");
        write("v1/outer/memory.limit_in_bytes", "2000000\n");
        write("v1/outer/memory.usage_in_bytes", "1500000\n");
        write("v1/outer/memory.stat", "inactive_file 7\ntotal_inactive_file 500000\n");
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string& name, const std::string& text)
    {
        const fs::path path = root / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // Mount lines for both hierarchies, showing the given path of each as its top.
    void mounts(const std::string& v2Top, const std::string& v1Top)
    {
        const std::string base = root.string();
        write("mountinfo",
            "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
            "30 22 0:26 "
                + v2Top + " " + base + "/v2" + (v2Top == "/" ? "" : v2Top)
                + " rw,nosuid shared:9 - cgroup2 cgroup2 rw,nsdelegate\n"
                  "31 22 0:27 / "
                + base
                + "/cpu rw - cgroup cgroup rw,cpu,cpuacct\n"
                  "32 22 0:28 "
                + v1Top + " " + base + "/v1" + (v1Top == "/" ? "" : v1Top)
                + " rw - cgroup cgroup rw,memory\n");
    }
    uint64_t room(bool v2)
    {
        return cgroupMemoryRoom(
            (root / "cgroup").string().c_str(), (root / "mountinfo").string().c_str(), v2);
    }
};

TEST_F(CgroupFiles, TheTightestLevelCountsWithTheInactiveFileCacheAsFree)
{
    EXPECT_EQ(room(true), 700000u); // 1000000 - (400000 - 100000)
    EXPECT_EQ(room(false), 1000000u); // 2000000 - (1500000 - 500000)

    write("v2/outer/inner/memory.max", "500000\n"); // now the inner level is tighter
    EXPECT_EQ(room(true), 200000u);
    write("v2/outer/inner/memory.max", "250000\n"); // and already passed: no room at all
    EXPECT_EQ(room(true), 0u);
}

TEST_F(CgroupFiles, AMountOfASubtreeIsWalkedUpToItsTopOnly)
{
    // A container sees /outer as the top of its hierarchy, mounted where /outer was.
    mounts("/outer", "/outer");
    write("v2/outer/inner/memory.max", "500000\n");
    EXPECT_EQ(room(true), 200000u);
    EXPECT_EQ(room(false), 1000000u);

    // A cgroup outside the mounted subtree cannot be read.
    mounts("/elsewhere", "/out"); // "/out" is no parent of "/outer/inner"
    EXPECT_EQ(room(true), UINT64_MAX);
    EXPECT_EQ(room(false), UINT64_MAX);
}

TEST_F(CgroupFiles, NoLimitOrNoFilesMeanNoKnownLimit)
{
    write("v2/outer/memory.max", "max\n");
    EXPECT_EQ(room(true), UINT64_MAX);
    fs::remove_all(root / "v1");
    EXPECT_EQ(room(false), UINT64_MAX);
    EXPECT_EQ(cgroupMemoryRoom("/nonexistent/cgroup", "/nonexistent/mountinfo", true), UINT64_MAX);
    write("cgroup", "0::/outer/inner\n"); // no v1 memory hierarchy at all
    EXPECT_EQ(room(false), UINT64_MAX);
}

#endif

} // namespace
