// Shared pieces of the benchmark programs: buffers and their sizes.
#pragma once

#include <cstdint>

#include "bench/throughput.h"

namespace korvanex::bench {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kChunk = throughput_constants::kChunkBytes;

// Large enough to be far beyond the last-level cache of the machines we run
// on (override with KORVANEX_BENCH_MIB).
std::uint64_t big_buffer_bytes();

// The test pattern of `size` bytes in a reservation of the program's own
// kind, filled and therefore touched. Lives until the program ends.
const std::uint8_t* pattern(std::uint64_t size);

}  // namespace korvanex::bench
