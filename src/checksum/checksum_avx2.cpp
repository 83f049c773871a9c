// The AVX2 checksum kernel. This is the only file of the program compiled for
// AVX2. It includes nothing but the intrinsics, <cstddef>/<cstdint> and the
// kernels' declarations, and everything it defines besides checksum_avx2 has
// internal linkage: an inline function compiled here could otherwise become
// the copy the linker keeps for the whole program.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "checksum/kernels.h"

namespace korvanex {

namespace {

constexpr std::uint64_t kBlockBytes = 32;
constexpr std::uint64_t kHalfBlockBytes = 16;
constexpr std::uint64_t kBlocksPerWidening = 16;  // keeps the 16-bit lanes within +-128
constexpr std::uint64_t kGroupBytes = kBlocksPerWidening * kBlockBytes;

// Memory-level parallelism. The block's arithmetic takes about as long as
// its load from memory, so with one block at a time too few reads are in
// flight; a software prefetch hint, one per 64-byte line, asks for the line
// kPrefetchDistance bytes ahead while the blocks before it are summed. The
// inner loop takes the two blocks of a line per step (kLineBytes is the
// unroll). Hints go only to lines of the input range: the last groups of a
// range, whose hints would reach past its end, run without them.
// The distance was chosen by measurement (bench/README.md, "The kernel
// against its limits"): on one thread through 2 GiB, side by side, 4096 bytes
// had the highest median of 1024, 2048, 4096, 8192 and 16384 (7.46 GB/s
// against 6.36 without hints, on a loaded Zen 3 guest), and the kernel on an
// L2-resident chunk was no slower with the hints than without.
constexpr std::uint64_t kPrefetchDistance = 4096;
constexpr std::uint64_t kLineBytes = 64;
static_assert(kGroupBytes % kLineBytes == 0, "a group is whole lines");

// Code values as signed bytes, 0 -> 0, 1 -> +1, 2 -> -1, 3 -> 0, once per
// 4 bytes; pshufb looks up within each 128-bit lane.
alignas(32) const std::int8_t kCodeTable[32] = {
    0, 1, -1, 0, 0, 1, -1, 0, 0, 1, -1, 0, 0, 1, -1, 0,
    0, 1, -1, 0, 0, 1, -1, 0, 0, 1, -1, 0, 0, 1, -1, 0,
};

int byte_worth(unsigned b) {
    int worth = 0;
    for (unsigned shift = 0; shift < 8; shift += 2) {
        const unsigned code = (b >> shift) & 3u;
        worth += static_cast<int>(code == 1u) - static_cast<int>(code == 2u);
    }
    return worth;
}

// Worth of the four codes of each 32-bit lane's low byte, as +1/-1/0 lanes.
__m128i lane_code_values(__m128i bytes32, int shift, __m128i mask, __m128i one, __m128i two) {
    const __m128i code = _mm_and_si128(_mm_srli_epi32(bytes32, shift), mask);
    return _mm_sub_epi32(_mm_cmpeq_epi32(code, two), _mm_cmpeq_epi32(code, one));
}

// One 32-byte block: its 128 codes, as +1/-1/0, added into the 16-bit lanes
// of `short_acc` (8 values per lane).
inline __m256i add_block(const std::uint8_t* p, __m256i short_acc, __m256i field_mask, __m256i code_table,
                         __m256i byte_ones) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i c0 = _mm256_and_si256(block, field_mask);
    const __m256i c1 = _mm256_and_si256(_mm256_srli_epi16(block, 2), field_mask);
    const __m256i c2 = _mm256_and_si256(_mm256_srli_epi16(block, 4), field_mask);
    const __m256i c3 = _mm256_and_si256(_mm256_srli_epi16(block, 6), field_mask);

    const __m256i lo01 = _mm256_unpacklo_epi8(c0, c1);
    const __m256i hi01 = _mm256_unpackhi_epi8(c0, c1);
    const __m256i lo23 = _mm256_unpacklo_epi8(c2, c3);
    const __m256i hi23 = _mm256_unpackhi_epi8(c2, c3);
    const __m256i g0 = _mm256_unpacklo_epi16(lo01, lo23);
    const __m256i g1 = _mm256_unpackhi_epi16(lo01, lo23);
    const __m256i g2 = _mm256_unpacklo_epi16(hi01, hi23);
    const __m256i g3 = _mm256_unpackhi_epi16(hi01, hi23);

    const __m256i v0 = _mm256_shuffle_epi8(code_table, g0);
    const __m256i v1 = _mm256_shuffle_epi8(code_table, g1);
    const __m256i v2 = _mm256_shuffle_epi8(code_table, g2);
    const __m256i v3 = _mm256_shuffle_epi8(code_table, g3);

    const __m256i p0 = _mm256_maddubs_epi16(byte_ones, v0);
    const __m256i p1 = _mm256_maddubs_epi16(byte_ones, v1);
    const __m256i p2 = _mm256_maddubs_epi16(byte_ones, v2);
    const __m256i p3 = _mm256_maddubs_epi16(byte_ones, v3);

    short_acc = _mm256_add_epi16(short_acc, p0);
    short_acc = _mm256_add_epi16(short_acc, p1);
    short_acc = _mm256_add_epi16(short_acc, p2);
    short_acc = _mm256_add_epi16(short_acc, p3);
    return short_acc;
}

}  // namespace

std::int64_t checksum_avx2(const std::uint8_t* data, std::uint64_t length) {
    const __m256i field_mask = _mm256_set1_epi8(3);
    const __m256i code_table = _mm256_load_si256(reinterpret_cast<const __m256i*>(kCodeTable));
    const __m256i byte_ones = _mm256_set1_epi8(1);
    const __m256i word_ones = _mm256_set1_epi16(1);

    __m256i short_acc = _mm256_setzero_si256();
    __m256i wide_acc = _mm256_setzero_si256();
    const std::uint8_t* p = data;

    // Whole groups of 16 blocks, each widened once at its end; the inner loop
    // is the work of a line's two blocks, one prefetch hint and nothing else.
    // The groups whose hints would leave the range, then the leftover blocks,
    // follow without hints; the leftover blocks are widened by the final
    // widening below, as they would be with a counter.
    const std::uint64_t blocks = length / kBlockBytes;
    const std::uint64_t groups = blocks / kBlocksPerWidening;
    const std::uint64_t hinted_limit = length > kPrefetchDistance ? (length - kPrefetchDistance) / kGroupBytes : 0;
    const std::uint64_t hinted_groups = hinted_limit < groups ? hinted_limit : groups;
    const std::uint8_t* const hinted_end = data + hinted_groups * kGroupBytes;
    const std::uint8_t* const groups_end = data + groups * kGroupBytes;
    const std::uint8_t* const blocks_end = data + blocks * kBlockBytes;
    while (p != hinted_end) {
        const std::uint8_t* const group_end = p + kGroupBytes;
        do {
            _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchDistance), _MM_HINT_T0);
            short_acc = add_block(p, short_acc, field_mask, code_table, byte_ones);
            short_acc = add_block(p + kBlockBytes, short_acc, field_mask, code_table, byte_ones);
            p += kLineBytes;
        } while (p != group_end);
        wide_acc = _mm256_add_epi32(wide_acc, _mm256_madd_epi16(short_acc, word_ones));
        short_acc = _mm256_setzero_si256();
    }
    while (p != groups_end) {
        const std::uint8_t* const group_end = p + kGroupBytes;
        do {
            short_acc = add_block(p, short_acc, field_mask, code_table, byte_ones);
            p += kBlockBytes;
        } while (p != group_end);
        wide_acc = _mm256_add_epi32(wide_acc, _mm256_madd_epi16(short_acc, word_ones));
        short_acc = _mm256_setzero_si256();
    }
    while (p != blocks_end) {
        short_acc = add_block(p, short_acc, field_mask, code_table, byte_ones);
        p += kBlockBytes;
    }
    wide_acc = _mm256_add_epi32(wide_acc, _mm256_madd_epi16(short_acc, word_ones));

    const __m256i wide_lo = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(wide_acc));
    const __m256i wide_hi = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(wide_acc, 1));
    const __m256i pairs = _mm256_add_epi64(wide_lo, wide_hi);
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    std::int64_t sum = _mm_cvtsi128_si64(halves) + _mm_extract_epi64(halves, 1);

    std::uint64_t position = blocks * kBlockBytes;
    std::uint64_t remaining = length - position;
    if (remaining >= kHalfBlockBytes) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + position));
        const __m128i mask = _mm_set1_epi32(3);
        const __m128i one = _mm_set1_epi32(1);
        const __m128i two = _mm_set1_epi32(2);
        __m128i values = _mm_setzero_si128();
        const __m128i quads[4] = {
            _mm_cvtepu8_epi32(bytes),
            _mm_cvtepu8_epi32(_mm_srli_si128(bytes, 4)),
            _mm_cvtepu8_epi32(_mm_srli_si128(bytes, 8)),
            _mm_cvtepu8_epi32(_mm_srli_si128(bytes, 12)),
        };
        for (const __m128i& quad : quads) {
            values = _mm_add_epi32(values, lane_code_values(quad, 0, mask, one, two));
            values = _mm_add_epi32(values, lane_code_values(quad, 2, mask, one, two));
            values = _mm_add_epi32(values, lane_code_values(quad, 4, mask, one, two));
            // The top code needs no mask: the lane holds a zero-extended byte.
            const __m128i top = _mm_srli_epi32(quad, 6);
            values = _mm_add_epi32(values, _mm_sub_epi32(_mm_cmpeq_epi32(top, two), _mm_cmpeq_epi32(top, one)));
        }
        const __m128i wide = _mm_add_epi64(_mm_cvtepi32_epi64(values), _mm_cvtepi32_epi64(_mm_srli_si128(values, 8)));
        sum += _mm_cvtsi128_si64(wide) + _mm_extract_epi64(wide, 1);
        position += kHalfBlockBytes;
        remaining -= kHalfBlockBytes;
    }
    for (std::uint64_t i = 0; i < remaining; ++i) sum += byte_worth(data[position + i]);

    _mm256_zeroupper();
    return sum;
}

}  // namespace korvanex
