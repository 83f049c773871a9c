#include "bench/arena.h"

#include "bench/median.h"
#include "platform/platform.h"

namespace korvanex {

namespace {

using namespace arena_constants;

// Makes the offset opaque to the optimiser after every step, so that each
// step really runs and the loop is not replaced by a closed form.
#define KORVANEX_OPAQUE(value) __asm__ volatile("" : "+r"(value))

// Releases the arena on every way out of the benchmark.
struct ArenaBlock {
    void* base;
    explicit ArenaBlock(void* block) : base(block) {}
    ArenaBlock(const ArenaBlock&) = delete;
    ArenaBlock& operator=(const ArenaBlock&) = delete;
    ~ArenaBlock() { platform::aligned_release(base); }
};

// Rounds (i mod 64) + 39 down to the granule: 32, 64 or 96 bytes.
inline std::uint64_t block_size(std::uint64_t i) { return ((i % kSizeCycle) + kSizeBias) & ~(kGranule - 1); }

}  // namespace

std::uint64_t arena_block_size(std::uint64_t i) { return block_size(i); }

ArenaResult run_arena_benchmark() { return run_arena_benchmark_with(kCapacityBytes, kBlocksPerRun, stderr); }

ArenaResult run_arena_benchmark_with(std::uint64_t capacity, std::uint64_t blocks_per_run, std::FILE* err) {
    ArenaResult failed;
    const ArenaBlock arena(capacity <= SIZE_MAX ? platform::aligned_reserve(static_cast<std::size_t>(capacity), kAlignment)
                                                : nullptr);
    if (arena.base == nullptr) {
        std::fprintf(err, "arena reservation failed\n");
        return failed;
    }

    double samples[kRuns];
    for (int run = 0; run < kRuns; ++run) {
        const std::int64_t t0 = platform::monotonic_ns();
        std::uint64_t offset = 0;
        for (std::uint64_t i = 0; i < blocks_per_run; ++i) {
            const std::uint64_t size = block_size(i);
            if (capacity - offset < size) {
                std::fprintf(err, "arena exhausted at block %zu\n", static_cast<std::size_t>(i));
                return failed;
            }
            offset += size;
            KORVANEX_OPAQUE(offset);
        }
        const std::int64_t t1 = platform::monotonic_ns();
        samples[run] = static_cast<double>(t1 - t0) / static_cast<double>(blocks_per_run);
    }

    ArenaResult result;
    result.median_ns_per_block = median_of(samples, kRuns);
    result.blocks = static_cast<std::size_t>(blocks_per_run);
    return result;
}

void print_arena_section(std::FILE* out, const ArenaResult& result) {
    std::fprintf(out, "[2] MONOTONIC ARENA ALLOCATION SPEED\n");
    std::fprintf(out, "    %.3f ns/block, %zu blocks, median of 7 runs\n\n", result.median_ns_per_block, result.blocks);
}

}  // namespace korvanex
