#include "bench/pattern_checksum.h"

#include <vector>

#include "bench/test_buffer.h"
#include "bench/xorshift_fill.h"
#include "checksum/kernels.h"

namespace korvanex {

namespace {

// Large enough for the interleaved fill's 32 chains, small enough to stay in
// the second-level cache between the fill and the sum.
constexpr std::uint64_t kChunkBytes = 512 * 1024;

}  // namespace

std::int64_t pattern_checksum(std::uint64_t size) {
    std::vector<std::uint8_t> chunk(kChunkBytes);
    std::uint32_t state = test_buffer_constants::kSeed;
    std::int64_t sum = 0;
    for (std::uint64_t done = 0; done < size;) {
        const std::uint64_t length = size - done < kChunkBytes ? size - done : kChunkBytes;
        // Each chunk goes on from the generator state the last one ended at:
        // the same bytes as one fill of the whole length.
        state = xorshift::fill_interleaved(chunk.data(), length, state);
        sum += checksum_scalar(chunk.data(), length);
        done += length;
    }
    return sum;
}

}  // namespace korvanex
