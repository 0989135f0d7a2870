#include "platform/topology.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> assignment(int nodes, int cores, int logical, int capacity = MAX_GROUP_ASSIGNMENTS)
{
    std::vector<int> list(MAX_GROUP_ASSIGNMENTS);
    list.resize(buildGroupAssignment(nodes, cores, logical, list.data(), capacity));
    return list;
}

TEST(GroupAssignment, CoresNodeByNodeThenSecondThreadsRoundRobin)
{
    EXPECT_EQ(assignment(1, 4, 4), (std::vector<int> { 0, 0, 0, 0 }));
    EXPECT_EQ(assignment(2, 6, 12), (std::vector<int> { 0, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1 }));
    // Five cores over two nodes: only 2 + 2 core entries, then the second threads.
    EXPECT_EQ(assignment(2, 5, 10), (std::vector<int> { 0, 0, 1, 1, 0, 1, 0, 1, 0 }));
    EXPECT_TRUE(assignment(0, 4, 4).empty());

    const std::vector<int> big = assignment(2, 32, 64);
    ASSERT_EQ(big.size(), 64u);
    EXPECT_EQ(big[15], 0);
    EXPECT_EQ(big[16], 1);
    EXPECT_EQ(big[31], 1);
    EXPECT_EQ(big[32], 0);
    EXPECT_EQ(big[33], 1);
    EXPECT_EQ(big[34], 0);

    EXPECT_EQ(assignment(2, 3000, 6000).size(), (size_t)MAX_GROUP_ASSIGNMENTS);
}

TEST(GroupAssignment, IndicesBeyondTheMachineStayUnbound)
{
    // Whatever this machine looks like, an index past every processor has no node.
    EXPECT_EQ(bestGroup(MAX_GROUP_ASSIGNMENTS), -1);
    EXPECT_EQ(bestGroup(-1), -1);
    const int first = bestGroup(0);
    EXPECT_GE(first, -1);
}

} // namespace
