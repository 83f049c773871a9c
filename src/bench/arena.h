// Section [2]: how fast a bump-pointer arena hands out small blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace korvanex {

namespace arena_constants {
constexpr std::uint64_t kCapacityBytes = 67108864;  // 64 MiB
constexpr std::size_t kAlignment = 32;
constexpr int kRuns = 7;
constexpr std::uint64_t kBlocksPerRun = 500000;
constexpr std::uint64_t kGranule = 32;
constexpr std::uint64_t kSizeCycle = 64;  // block sizes repeat every 64 blocks
constexpr std::uint64_t kSizeBias = 39;
}  // namespace arena_constants

struct ArenaResult {
    double median_ns_per_block = 0.0;  // 0.0 after a failure
    std::size_t blocks = 0;            // blocks per run; 0 after a failure
};

// Size of block i of a run: ((i mod 64) + 39) rounded down to a multiple of 32.
std::uint64_t arena_block_size(std::uint64_t i);

// The benchmark with the standard constants; failure lines go to stderr.
ArenaResult run_arena_benchmark();

// The same with a given capacity and run length, failure lines to `err`.
ArenaResult run_arena_benchmark_with(std::uint64_t capacity, std::uint64_t blocks_per_run, std::FILE* err);

// Section [2].
void print_arena_section(std::FILE* out, const ArenaResult& result);

}  // namespace korvanex
