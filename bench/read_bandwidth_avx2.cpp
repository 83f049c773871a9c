// The loop that sets the memory limit of a pass. The file is built for the
// baseline like everything else; only the one function below is compiled for
// AVX2, by its own target attribute, so nothing else here can become AVX2
// code that stands in for baseline code elsewhere.
#include <immintrin.h>

#include <cstdint>

#include "read_bandwidth.h"

namespace korvanex::bench {

// 32-byte loads folded into four independent accumulators, so that the loop
// waits only for memory.
__attribute__((target("avx2"))) std::uint64_t read_chunk_avx2(const std::uint8_t* data, std::uint64_t length) {
    __m256i a0 = _mm256_setzero_si256();
    __m256i a1 = _mm256_setzero_si256();
    __m256i a2 = _mm256_setzero_si256();
    __m256i a3 = _mm256_setzero_si256();
    std::uint64_t i = 0;
    for (; i + 128 <= length; i += 128) {
        a0 = _mm256_xor_si256(a0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)));
        a1 = _mm256_xor_si256(a1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32)));
        a2 = _mm256_xor_si256(a2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 64)));
        a3 = _mm256_xor_si256(a3, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 96)));
    }
    for (; i + 32 <= length; i += 32) {
        a0 = _mm256_xor_si256(a0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)));
    }
    const __m256i all = _mm256_xor_si256(_mm256_xor_si256(a0, a1), _mm256_xor_si256(a2, a3));
    const __m128i half = _mm_xor_si128(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
    std::uint64_t folded = static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) ^
                           static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
    for (; i < length; ++i) folded ^= data[i];
    _mm256_zeroupper();
    return folded;
}

}  // namespace korvanex::bench
