#include "bench/xorshift_fill.h"

// SSE2 is part of the baseline x86-64 instruction set: no extra compiler flag.
#include <emmintrin.h>

#include <cstddef>

#include "bench/test_buffer.h"

namespace korvanex::xorshift {

namespace {

using test_buffer_constants::kShiftA;
using test_buffer_constants::kShiftB;
using test_buffer_constants::kShiftC;

constexpr int kBits = 32;
constexpr int kLanes = 4;       // 32-bit lanes of an SSE2 register
constexpr int kVectors = 8;     // registers stepped side by side
constexpr int kChains = kLanes * kVectors;
constexpr int kWordsPerStore = 2;            // 32-bit words of low bytes
constexpr std::uint64_t kStepsPerStore = 8;  // one 64-bit store per chain

// One step takes about a dozen cycles of latency and a few of issue, so the
// registers are stepped side by side: eight of them keep the vector units
// busy.
//
// Segment lengths are odd multiples of 64 bytes. The 32 chains then write to
// 32 different cache sets at any moment; with lengths that are multiples of
// 4096 they would all fight over one set of the first-level cache.
constexpr std::uint64_t kLineBytes = 64;
// Below this many bytes per chain, the set-up (a matrix power) costs more than
// it saves.
constexpr std::uint64_t kMinSegmentBytes = 256;

inline __m128i step_lanes(__m128i s) {
    s = _mm_xor_si128(s, _mm_slli_epi32(s, kShiftA));
    s = _mm_xor_si128(s, _mm_srli_epi32(s, kShiftB));
    s = _mm_xor_si128(s, _mm_slli_epi32(s, kShiftC));
    return s;
}

// Stores two words of four chains each: the 64-bit halves of their
// interleaving go to p, p + stride, p + 2 stride and p + 3 stride.
inline void store_lane_pairs(std::uint8_t* p, std::uint64_t stride, __m128i first, __m128i second) {
    const __m128i low = _mm_unpacklo_epi32(first, second);
    const __m128i high = _mm_unpackhi_epi32(first, second);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), low);
    _mm_storeh_pd(reinterpret_cast<double*>(p + stride), _mm_castsi128_pd(low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 2 * stride), high);
    _mm_storeh_pd(reinterpret_cast<double*>(p + 3 * stride), _mm_castsi128_pd(high));
}

// Chain c (lane c mod 4 of register c / 4) writes bytes c*segment ..
// (c+1)*segment - 1 of `out`, starting from state[c]. `segment` is a multiple
// of 8. Every four steps each chain gathers its four low bytes into one
// 32-bit word; every eight steps it stores two.
void run_chains(std::uint8_t* out, std::uint64_t segment, const std::uint32_t (&state)[kChains]) {
    __m128i s[kVectors];
#pragma GCC unroll 8
    for (int v = 0; v < kVectors; ++v) {
        s[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + v * kLanes));
    }
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    const std::uint64_t vector_stride = segment * kLanes;

    for (std::uint64_t offset = 0; offset < segment; offset += kStepsPerStore) {
        __m128i word[kWordsPerStore][kVectors];
#pragma GCC unroll 2
        for (int w = 0; w < kWordsPerStore; ++w) {
#pragma GCC unroll 8
            for (int v = 0; v < kVectors; ++v) {
                s[v] = step_lanes(s[v]);
                word[w][v] = _mm_and_si128(s[v], low_byte);
            }
#pragma GCC unroll 8
            for (int v = 0; v < kVectors; ++v) {
                s[v] = step_lanes(s[v]);
                word[w][v] = _mm_or_si128(word[w][v], _mm_slli_epi32(_mm_and_si128(s[v], low_byte), 8));
            }
#pragma GCC unroll 8
            for (int v = 0; v < kVectors; ++v) {
                s[v] = step_lanes(s[v]);
                word[w][v] = _mm_or_si128(word[w][v], _mm_slli_epi32(_mm_and_si128(s[v], low_byte), 16));
            }
#pragma GCC unroll 8
            for (int v = 0; v < kVectors; ++v) {
                s[v] = step_lanes(s[v]);
                word[w][v] = _mm_or_si128(word[w][v], _mm_slli_epi32(s[v], 24));
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) {
            store_lane_pairs(out + static_cast<std::uint64_t>(v) * vector_stride + offset, segment, word[0][v],
                             word[1][v]);
        }
    }
}

// Bytes per chain for `size` bytes: the largest odd multiple of 64 that lets
// 32 chains stay within `size`, or 0 when the buffer is too short to be worth
// splitting.
std::uint64_t segment_for(std::uint64_t size) {
    std::uint64_t segment = (size / kChains) & ~(kLineBytes - 1);
    if ((segment / kLineBytes) % 2 == 0 && segment >= kLineBytes) segment -= kLineBytes;
    return segment < kMinSegmentBytes ? 0 : segment;
}

}  // namespace

std::uint32_t step(std::uint32_t state) {
    state ^= state << kShiftA;
    state ^= state >> kShiftB;
    state ^= state << kShiftC;
    return state;
}

BitMatrix identity_matrix() {
    BitMatrix m{};
    for (int j = 0; j < kBits; ++j) m.column[j] = std::uint32_t{1} << j;
    return m;
}

BitMatrix step_matrix() {
    BitMatrix m{};
    for (int j = 0; j < kBits; ++j) m.column[j] = step(std::uint32_t{1} << j);
    return m;
}

std::uint32_t apply(const BitMatrix& m, std::uint32_t state) {
    std::uint32_t result = 0;
    for (int j = 0; j < kBits; ++j) {
        const std::uint32_t bit_set = 0u - ((state >> j) & 1u);
        result ^= m.column[j] & bit_set;
    }
    return result;
}

BitMatrix multiply(const BitMatrix& a, const BitMatrix& b) {
    BitMatrix m{};
    for (int j = 0; j < kBits; ++j) m.column[j] = apply(a, b.column[j]);
    return m;
}

BitMatrix step_matrix_power(std::uint64_t steps) {
    BitMatrix result = identity_matrix();
    BitMatrix square = step_matrix();
    while (steps != 0) {
        if ((steps & 1u) != 0) result = multiply(square, result);
        steps >>= 1;
        if (steps != 0) square = multiply(square, square);
    }
    return result;
}

std::uint32_t advance(std::uint32_t state, std::uint64_t steps) { return apply(step_matrix_power(steps), state); }

std::uint32_t fill_plain(std::uint8_t* out, std::uint64_t size, std::uint32_t state) {
    for (std::uint64_t i = 0; i < size; ++i) {
        state = step(state);
        out[i] = static_cast<std::uint8_t>(state);
    }
    return state;
}

std::uint32_t fill_interleaved(std::uint8_t* out, std::uint64_t size, std::uint32_t state) {
    const std::uint64_t segment = segment_for(size);
    if (segment == 0) return fill_plain(out, size, state);

    // Chain c starts where the plain recurrence stands after c * segment
    // steps; the state after the last chain's segment continues the tail.
    const BitMatrix jump = step_matrix_power(segment);
    std::uint32_t starts[kChains];
    for (std::uint32_t& start : starts) {
        start = state;
        state = apply(jump, state);
    }
    run_chains(out, segment, starts);

    const std::uint64_t done = segment * kChains;
    return fill_plain(out + done, size - done, state);
}

}  // namespace korvanex::xorshift
