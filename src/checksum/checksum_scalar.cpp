#include "checksum/kernels.h"

namespace korvanex {

namespace {

// Bytes summed into one 16-bit batch total: at most 4 * 4096 = 16384 in
// magnitude, well inside its range. The narrow batch total and the 8-bit
// codes let the compiler turn the per-byte loop into 16-byte SSE2 steps (this
// file is built with loop vectorisation on); the source stays one byte per
// step, comparisons and no table.
constexpr std::uint64_t kBatchBytes = 4096;

}  // namespace

std::int64_t checksum_scalar(const std::uint8_t* data, std::uint64_t length) {
    std::int64_t sum = 0;
    for (std::uint64_t start = 0; start < length; start += kBatchBytes) {
        const std::uint64_t end = length - start < kBatchBytes ? length : start + kBatchBytes;
        std::int16_t batch = 0;
        for (std::uint64_t i = start; i < end; ++i) {
            const std::uint8_t b = data[i];
            const std::uint8_t c0 = b & 3u;
            const std::uint8_t c1 = (b >> 2) & 3u;
            const std::uint8_t c2 = (b >> 4) & 3u;
            const std::uint8_t c3 = b >> 6;
            const int ones = (c0 == 1u) + (c1 == 1u) + (c2 == 1u) + (c3 == 1u);
            const int twos = (c0 == 2u) + (c1 == 2u) + (c2 == 2u) + (c3 == 2u);
            batch = static_cast<std::int16_t>(batch + static_cast<std::int8_t>(ones - twos));
        }
        sum += batch;
    }
    return sum;
}

}  // namespace korvanex
