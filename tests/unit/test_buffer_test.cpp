#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "bench/test_buffer.h"

namespace korvanex {
namespace {

// The pattern written the plain way, one generator step per byte, kept here
// independent of the production fill.
std::vector<std::uint8_t> reference_pattern(std::uint64_t size) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::uint32_t state = 0x9E3779B9u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state & 0xFFu);
    }
    return bytes;
}

TEST(FillXorshift32, FirstSixteenBytes) {
    const std::uint8_t expected[16] = {0x19, 0x3E, 0x3A, 0xB5, 0x1F, 0x37, 0xD0, 0xBF,
                                       0x39, 0xB8, 0xEE, 0xB4, 0xD3, 0x3C, 0xB8, 0x5F};
    for (std::uint64_t size : {std::uint64_t{16}, std::uint64_t{17}, std::uint64_t{4096}}) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
        fill_xorshift32(data.data(), size);
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(data[i], expected[i]) << "byte " << i << " of a " << size << "-byte fill";
        }
    }
}

// Every size is checked byte for byte against one long reference run, so this
// also shows that the first n bytes never depend on the size, and guard bytes
// after the end show that nothing past `size` is written.
TEST(FillXorshift32, MatchesReferenceAtEverySize) {
    constexpr std::uint64_t kMiB = 1048576;
    const std::uint64_t sizes[] = {1,    15,   16,   17,    31,    32,      33,          63,          64,
                                   65,   4095, 4096, 65537, 1000003, 3 * kMiB + 5, 4 * kMiB};
    const std::vector<std::uint8_t> reference = reference_pattern(4 * kMiB);
    constexpr std::size_t kGuard = 64;
    constexpr std::uint8_t kGuardByte = 0xA5;
    for (std::uint64_t size : sizes) {
        SCOPED_TRACE(size);
        const auto n = static_cast<std::size_t>(size);
        std::vector<std::uint8_t> data(n + kGuard, kGuardByte);
        fill_xorshift32(data.data(), size);
        std::size_t first_mismatch = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (data[i] != reference[i]) {
                first_mismatch = i;
                break;
            }
        }
        EXPECT_EQ(first_mismatch, n) << "first differing byte";
        for (std::size_t i = n; i < n + kGuard; ++i) {
            ASSERT_EQ(data[i], kGuardByte) << "written past the end at " << i;
        }
    }
}

// The normal mode's length: odd, and not a multiple of 32.
TEST(FillXorshift32, NormalModeLengthMatchesReference) {
    constexpr std::uint64_t kSize = 39269171;
    const std::vector<std::uint8_t> reference = reference_pattern(kSize);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(kSize) + 1, 0x5A);
    fill_xorshift32(data.data(), kSize);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), data.begin()));
    EXPECT_EQ(data.back(), 0x5A);
}

TEST(ReservedLength, RoundsUpToMultipleOf32) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {1, 32},
        {31, 32},
        {32, 32},
        {33, 64},
        {33554432, 33554432},
        {39269171, 39269184},
        {67174385, 67174400},
        {4294967296, 4294967296},
    };
    for (const auto& [size, reserved] : cases) EXPECT_EQ(reserved_length(size), reserved) << size;
}

TEST(ReserveTestBuffer, GivesAlignedBlockOfRequestedSize) {
    for (std::uint64_t size : {std::uint64_t{1}, std::uint64_t{33}, std::uint64_t{39269171}}) {
        TestBuffer buffer = reserve_test_buffer(size);
        ASSERT_NE(buffer.data, nullptr) << size;
        EXPECT_EQ(buffer.size, size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data) % 32, 0u) << size;
        // The whole reserved length is usable.
        buffer.data[reserved_length(size) - 1] = 1;
        fill_xorshift32(buffer.data, buffer.size);
        EXPECT_EQ(buffer.data[0], 0x19);
    }
}

// Where a memory limit cannot hold the block, it counts as not reserved:
// the kernel would grant it and end the process during the fill.
TEST(ReserveTestBuffer, RefusedWhereTheMemoryLimitCannotHoldIt) {
    struct Case {
        std::uint64_t size;
        std::uint64_t headroom;
        bool reserved;
    };
    const Case cases[] = {
        {33, 64, true},  // the reserved length exactly fits
        {33, 63, false},
        {39269171, 39269184, true},
        {39269171, 39269183, false},
        {64, 0, false},
        {64, UINT64_MAX, true},  // no limit
    };
    for (const Case& c : cases) {
        const TestBuffer buffer = reserve_test_buffer_within(c.size, c.headroom);
        EXPECT_EQ(buffer.data != nullptr, c.reserved) << c.size << " in " << c.headroom;
        EXPECT_EQ(buffer.size, c.size);
    }
}

TEST(TestBufferOwner, MoveLeavesSourceEmpty) {
    TestBuffer source = reserve_test_buffer(64);
    ASSERT_NE(source.data, nullptr);
    std::uint8_t* const block = source.data;

    TestBuffer moved(std::move(source));
    EXPECT_EQ(moved.data, block);
    EXPECT_EQ(moved.size, 64u);
    EXPECT_EQ(source.data, nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.size, 0u);

    TestBuffer assigned = reserve_test_buffer(32);
    ASSERT_NE(assigned.data, nullptr);
    assigned = std::move(moved);  // releases the 32-byte block
    EXPECT_EQ(assigned.data, block);
    EXPECT_EQ(assigned.size, 64u);
    EXPECT_EQ(moved.data, nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.size, 0u);
}

}  // namespace
}  // namespace korvanex
