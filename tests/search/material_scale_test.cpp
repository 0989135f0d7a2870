/*
 * Checks that an evaluation is multiplied by a base plus the non-pawn material over a divisor, in
 * 1024ths, and is then held to the network's value limit.
 */
#include "search/material_scale.h"
#include "search_fixture.h"

#include <gtest/gtest.h>

#include "eval/evaluation.h"

namespace {

TEST(MaterialScale, ScalesByTheNonPawnMaterialWithinTheNetworksLimit)
{
    SearchParams params         = ClassicalSearchParams;
    params.materialScaleBase    = 768;
    params.materialScaleDivisor = 35;
    const Board start           = positionOf(StartPosition);
    const Board pawns           = positionOf("4k3/pppp4/8/8/8/8/4PPPP/4K3 w - - 0 1");
    EXPECT_EQ(nonPawnMaterial(&start), 8900);
    EXPECT_EQ(scaledByMaterial(&params, &start, 1000), 1000 * (768 + 254) / 1024);
    EXPECT_EQ(scaledByMaterial(&params, &pawns, 1000), 750);
    EXPECT_EQ(scaledByMaterial(&params, &pawns, -1000), -750);
    // 8900 / 8 adds 1112 to the base, so 9000 would grow to about 18773 without the limit.
    params.materialScaleBase    = 1024;
    params.materialScaleDivisor = 8;
    EXPECT_EQ(scaledByMaterial(&params, &start, 9000), NetworkValueLimit);
}

} // namespace
