/*
 * Checks the arena benchmark's block-size cycle, its per-block capacity check and its reservation
 * failure, then the section it prints and median_of. Each benchmark call is given a CapturedFile
 * as its error stream, so messages are compared as exact text. The expected numbers fit together:
 * one 64-block cycle totals 3520 bytes, a run of kBlocksPerRun blocks totals 27499488 bytes, and
 * the capacity cases sit one byte either side of those totals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "bench/arena.h"
#include "bench/median.h"
#include "captured_file.h"

namespace korvanex {
namespace {

using unit::CapturedFile;

// Indices 64 and 121 repeat 0 and 57, showing the size depends on index mod 64: blocks 0–24 take
// 32 bytes, 25–56 take 64 and 57–63 take 96.
TEST(ArenaBlockSize, SizesFollowTheSixtyFourBlockCycle) {
    const struct {
        std::uint64_t index;
        std::uint64_t size;
    } cases[] = {
        {0, 32},  {24, 32}, {25, 64}, {56, 64}, {57, 96}, {63, 96},
        {64, 32}, {88, 32}, {89, 64}, {121, 96}, {499999, 64},
    };
    for (const auto& c : cases) EXPECT_EQ(arena_block_size(c.index), c.size) << "block " << c.index;
}

// 25×32 + 32×64 + 7×96 = 3520. 500000 blocks are 7812 full cycles (27498240 bytes) plus blocks
// 0–31 (1248 bytes), which gives 27499488.
TEST(ArenaBlockSize, CycleAndRunTotals) {
    std::uint64_t cycle = 0;
    for (std::uint64_t i = 0; i < 64; ++i) cycle += arena_block_size(i);
    EXPECT_EQ(cycle, 3520u);

    std::uint64_t run = 0;
    for (std::uint64_t i = 0; i < arena_constants::kBlocksPerRun; ++i) run += arena_block_size(i);
    EXPECT_EQ(run, 27499488u);
}

TEST(ArenaBenchmark, StandardRunSucceeds) {
    CapturedFile err;
    ASSERT_TRUE(err.ok());
    const ArenaResult result = run_arena_benchmark_with(arena_constants::kCapacityBytes,
                                                        arena_constants::kBlocksPerRun, err.get());
    EXPECT_EQ(result.blocks, 500000u);  // one run's blocks, not seven runs'
    EXPECT_GT(result.median_ns_per_block, 0.0);
    EXPECT_EQ(err.text(), "");
}

// With capacity 3520 the first cycle fits and block 64 does not. With 3519, blocks 0–62 use 3424
// bytes and block 63's 96 no longer fit. One byte short of a full run fails on its last block.
TEST(ArenaBenchmark, CapacityIsCheckedOnEveryBlock) {
    const struct {
        std::uint64_t capacity;
        std::string err;
    } cases[] = {
        {3520, "arena exhausted at block 64\n"},  // exactly one cycle fits
        {3519, "arena exhausted at block 63\n"},
        {27499487, "arena exhausted at block 499999\n"},
        {27499488, ""},  // a full run ends exactly at the capacity
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity));
        CapturedFile err;
        ASSERT_TRUE(err.ok());
        const ArenaResult result = run_arena_benchmark_with(c.capacity, arena_constants::kBlocksPerRun, err.get());
        EXPECT_EQ(err.text(), c.err);
        // On failure the result is all zeros rather than a partial run.
        if (c.err.empty()) {
            EXPECT_EQ(result.blocks, 500000u);
        } else {
            EXPECT_EQ(result.blocks, 0u);
            EXPECT_EQ(result.median_ns_per_block, 0.0);
        }
    }
}

TEST(ArenaBenchmark, UnreservableCapacityFailsCleanly) {
    // Far beyond any address space: the reservation is refused at once.
    CapturedFile err;
    ASSERT_TRUE(err.ok());
    // Half of UINT64_MAX bytes, far more than any address space holds.
    const ArenaResult result = run_arena_benchmark_with(UINT64_MAX / 2, arena_constants::kBlocksPerRun, err.get());
    EXPECT_EQ(err.text(), "arena reservation failed\n");
    EXPECT_EQ(result.blocks, 0u);
    EXPECT_EQ(result.median_ns_per_block, 0.0);
}

// The value is printed with three decimals and followed by an empty line; a zero result prints the
// same shape.
TEST(ArenaSection, PrintsTitleAndResultLine) {
    const struct {
        ArenaResult result;
        const char* line;
    } cases[] = {
        {{12.5, 500000}, "    12.500 ns/block, 500000 blocks, median of 7 runs\n\n"},
        {{0.0, 0}, "    0.000 ns/block, 0 blocks, median of 7 runs\n\n"},
    };
    for (const auto& c : cases) {
        CapturedFile out;
        ASSERT_TRUE(out.ok());
        print_arena_section(out.get(), c.result);
        EXPECT_EQ(out.text(), std::string("[2] MONOTONIC ARENA ALLOCATION SPEED\n") + c.line);
    }
}

// median_of sorts the array in place, as the is_sorted checks show, and returns the element at the
// middle index: sorted five is {0.5, 3, 3, 8, 9}, whose index 2 holds 3.0.
TEST(MedianOf, SortsAndTakesTheMiddleElement) {
    double seven[] = {7.0, 1.0, 6.0, 2.0, 5.0, 3.0, 4.5};
    EXPECT_EQ(median_of(seven, 7), 4.5);
    EXPECT_TRUE(std::is_sorted(seven, seven + 7));

    double five[] = {9.0, 0.5, 3.0, 3.0, 8.0};
    EXPECT_EQ(median_of(five, 5), 3.0);
    EXPECT_TRUE(std::is_sorted(five, five + 5));

    double one[] = {2.5};
    EXPECT_EQ(median_of(one, 1), 2.5);
}

}  // namespace
}  // namespace korvanex
