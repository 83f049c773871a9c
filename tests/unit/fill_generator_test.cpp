// The pieces of the interleaved pattern generator: the bit-matrix jump ahead
// and the chained fill, each against the plain one-step-at-a-time recurrence.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bench/xorshift_fill.h"

namespace korvanex::xorshift {
namespace {

constexpr std::uint32_t kSeed = 0x9E3779B9u;

std::uint32_t walk(std::uint32_t state, std::uint64_t steps) {
    for (std::uint64_t i = 0; i < steps; ++i) state = step(state);
    return state;
}

TEST(FillGeneratorTest, StepMatrixActsLikeOneStep) {
    const BitMatrix m = step_matrix();
    for (std::uint32_t state : {kSeed, 1u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u}) {
        EXPECT_EQ(apply(m, state), step(state)) << std::hex << state;
    }
    EXPECT_EQ(apply(identity_matrix(), kSeed), kSeed);
}

TEST(FillGeneratorTest, JumpAheadMatchesWalking) {
    // Powers with many and with few bits set, both sides of a power of two.
    for (std::uint64_t steps : {0ull, 1ull, 2ull, 3ull, 63ull, 64ull, 65ull, 1000ull, 4095ull, 65536ull, 1234567ull}) {
        EXPECT_EQ(advance(kSeed, steps), walk(kSeed, steps)) << steps;
    }
}

TEST(FillGeneratorTest, MultiplyComposesInOrder) {
    const BitMatrix seven = step_matrix_power(7);
    const BitMatrix five = step_matrix_power(5);
    EXPECT_EQ(apply(multiply(seven, five), kSeed), walk(kSeed, 12));
    EXPECT_EQ(apply(multiply(five, seven), 0xDEADBEEFu), walk(0xDEADBEEFu, 12));
}

TEST(FillGeneratorTest, InterleavedFillEqualsPlainFillAndEndState) {
    // Below the split threshold, at it, odd sizes, sizes that leave a tail
    // after the chains, and one large enough for long segments.
    const std::uint64_t sizes[] = {1,    15,    31,    4095,  8191,  8192,   8193,
                                   12345, 32768, 65599, 98304, 1 << 20, (1 << 20) + 4097};
    for (std::uint64_t size : sizes) {
        std::vector<std::uint8_t> expected(size + 1, 0xA5);
        std::vector<std::uint8_t> actual(size + 1, 0xA5);
        const std::uint32_t expected_end = fill_plain(expected.data(), size, kSeed);
        const std::uint32_t actual_end = fill_interleaved(actual.data(), size, kSeed);
        EXPECT_EQ(actual_end, expected_end) << size;
        EXPECT_EQ(actual, expected) << size;  // includes the untouched guard byte
    }
}

TEST(FillGeneratorTest, InterleavedFillStartsFromAnyState) {
    const std::uint64_t size = 100003;
    std::vector<std::uint8_t> expected(size);
    std::vector<std::uint8_t> actual(size);
    for (std::uint32_t state : {1u, 0xFFFFFFFFu, 0x2468ACE1u}) {
        EXPECT_EQ(fill_interleaved(actual.data(), size, state), fill_plain(expected.data(), size, state));
        EXPECT_EQ(actual, expected) << std::hex << state;
    }
}

}  // namespace
}  // namespace korvanex::xorshift
