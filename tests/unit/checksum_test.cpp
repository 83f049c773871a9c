#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "bench/test_buffer.h"
#include "checksum/kernels.h"
#include "probe/cpu.h"

namespace korvanex {
namespace {

using Kernel = std::int64_t (*)(const std::uint8_t*, std::uint64_t);

#define SKIP_WITHOUT_AVX2()                                                           \
    do {                                                                              \
        if (!avx2_usable()) GTEST_SKIP() << "AVX2 is not usable here; AVX2 kernel not tested"; \
    } while (0)

int count_bits(unsigned v) {
    int n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

// Worth of every byte value, worked out with bit masks rather than by looking
// at one field at a time: a field 01 has its low bit set and its high bit
// clear, a field 10 the other way round.
std::array<int, 256> worth_table() {
    std::array<int, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned plus = b & ~(b >> 1) & 0x55u;
        const unsigned minus = (b >> 1) & ~b & 0x55u;
        table[b] = count_bits(plus) - count_bits(minus);
    }
    return table;
}

const std::array<int, 256>& worth() {
    static const std::array<int, 256> table = worth_table();
    return table;
}

TEST(ChecksumWorthTable, AgreesWithKnownBytes) {
    const std::pair<unsigned, int> known[] = {
        {0x00, 0}, {0xFF, 0}, {0x55, 4}, {0xAA, -4}, {0x15, 3},  {0x99, 0},
        {0x3A, -2}, {0x01, 1}, {0x02, -1}, {0x40, 1}, {0x80, -1}, {0xC0, 0},
    };
    for (const auto& [byte, value] : known) EXPECT_EQ(worth()[byte], value) << byte;
}

// Each byte value on its own, and placed where each path of the vector kernel
// sees it in a 63-byte range: inside the 32-byte block, inside the 16-byte
// step, and in the per-byte tail.
void check_each_byte_value(Kernel kernel) {
    std::vector<std::uint8_t> range(63);
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(kernel(&byte, 1), worth()[b]) << "byte " << b;
        for (std::size_t at : {0u, 31u, 32u, 47u, 48u, 62u}) {
            std::fill(range.begin(), range.end(), std::uint8_t{0});
            range[at] = byte;
            EXPECT_EQ(kernel(range.data(), range.size()), worth()[b]) << "byte " << b << " at " << at;
        }
    }
}

TEST(ChecksumScalar, EachByteValue) { check_each_byte_value(checksum_scalar); }

TEST(ChecksumAvx2, EachByteValue) {
    SKIP_WITHOUT_AVX2();
    check_each_byte_value(checksum_avx2);
}

TEST(ChecksumScalar, EmptyRangeReadsNothing) { EXPECT_EQ(checksum_scalar(nullptr, 0), 0); }

TEST(ChecksumAvx2, EmptyRangeReadsNothing) {
    SKIP_WITHOUT_AVX2();
    EXPECT_EQ(checksum_avx2(nullptr, 0), 0);
}

// Random bytes from a fixed seed, with prefix sums of their worth so that the
// expected checksum of any range is one subtraction.
struct RandomBytes {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> prefix;

    explicit RandomBytes(std::size_t size) : bytes(size), prefix(size + 1, 0) {
        std::mt19937 generator(20240531u);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(generator() & 0xFFu);
            prefix[i + 1] = prefix[i] + worth()[bytes[i]];
        }
    }
    std::int64_t expected(std::size_t offset, std::size_t length) const {
        return prefix[offset + length] - prefix[offset];
    }
};

constexpr std::size_t kChunk = 262144;
constexpr std::size_t kMaxOffset = 31;

// Every length up to 600 (all tail paths, one widening inside the loop at 512
// and the tails after it) and lengths around one chunk, at every start offset;
// and every length up to 10 KiB at a few offsets: the vector kernel prefetches
// ahead of its loads, and the last few KiB of a range, where the hints would
// leave it, take a loop of their own.
void check_lengths_and_offsets(Kernel kernel) {
    static const RandomBytes random(kChunk + 64 + kMaxOffset);
    for (std::size_t offset = 0; offset <= kMaxOffset; ++offset) {
        for (std::size_t length = 0; length <= 600; ++length) {
            ASSERT_EQ(kernel(random.bytes.data() + offset, length), random.expected(offset, length))
                << "length " << length << " offset " << offset;
        }
        for (std::size_t length = kChunk - 4; length <= kChunk + 4; ++length) {
            ASSERT_EQ(kernel(random.bytes.data() + offset, length), random.expected(offset, length))
                << "length " << length << " offset " << offset;
        }
    }
    for (std::size_t offset : {0u, 13u, 31u}) {
        for (std::size_t length = 601; length <= 10240; ++length) {
            ASSERT_EQ(kernel(random.bytes.data() + offset, length), random.expected(offset, length))
                << "length " << length << " offset " << offset;
        }
    }
}

TEST(ChecksumScalar, EveryLengthAndOffset) { check_lengths_and_offsets(checksum_scalar); }

TEST(ChecksumAvx2, EveryLengthAndOffset) {
    SKIP_WITHOUT_AVX2();
    check_lengths_and_offsets(checksum_avx2);
}

// Uniform ranges of the extreme bytes: a full chunk reaches the largest
// magnitude a pass ever sees, and the longer range pushes the wide lanes far
// past 16 bits.
void check_extremes(Kernel kernel) {
    for (std::uint64_t length : {std::uint64_t{kChunk}, std::uint64_t{4194321}}) {
        const std::vector<std::uint8_t> plus(static_cast<std::size_t>(length), 0x55);
        const std::vector<std::uint8_t> minus(static_cast<std::size_t>(length), 0xAA);
        const auto magnitude = static_cast<std::int64_t>(4 * length);
        EXPECT_EQ(kernel(plus.data(), length), magnitude) << length;
        EXPECT_EQ(kernel(minus.data(), length), -magnitude) << length;
    }
}

TEST(ChecksumScalar, ExtremeBytes) { check_extremes(checksum_scalar); }

TEST(ChecksumAvx2, ExtremeBytes) {
    SKIP_WITHOUT_AVX2();
    check_extremes(checksum_avx2);
}

// The test pattern, long enough for every prefix below.
const std::vector<std::uint8_t>& pattern() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> filled(67108864);
        fill_xorshift32(filled.data(), filled.size());
        return filled;
    }();
    return bytes;
}

void check_pattern_values(Kernel kernel) {
    const std::pair<std::uint64_t, std::int64_t> prefixes[] = {
        {16, -2},           {32, -12},           {262144, -244},
        {33554432, 2076},   {39269171, 1945},    {67108864, -5877},
    };
    for (const auto& [length, sum] : prefixes) EXPECT_EQ(kernel(pattern().data(), length), sum) << length;
}

TEST(ChecksumScalar, PatternValues) { check_pattern_values(checksum_scalar); }

TEST(ChecksumAvx2, PatternValues) {
    SKIP_WITHOUT_AVX2();
    check_pattern_values(checksum_avx2);
}

// The parallel pass adds chunk results; their sum must be the whole-range
// reference value, the last chunk being shorter.
TEST(ChecksumAvx2, ChunkSumEqualsWholeRangeScalar) {
    SKIP_WITHOUT_AVX2();
    constexpr std::uint64_t kLength = 39269171;
    std::int64_t total = 0;
    for (std::uint64_t start = 0; start < kLength; start += kChunk) {
        const std::uint64_t piece = std::min<std::uint64_t>(kChunk, kLength - start);
        total += checksum_avx2(pattern().data() + start, piece);
    }
    EXPECT_EQ(total, checksum_scalar(pattern().data(), kLength));
    EXPECT_EQ(total, 1945);
}

}  // namespace
}  // namespace korvanex
