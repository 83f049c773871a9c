// Memory probe and the rule that sizes the test buffer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/options.h"

namespace korvanex {

struct MemoryStatus {
    std::uint64_t total_bytes = 0;      // 0 when the query failed
    std::uint64_t available_bytes = 0;  // 0 when the query failed
};

enum class BufferPolicy { Explicit, ShareOfTotal, FixedNormal };

struct BufferPlan {
    std::uint64_t bytes = 0;  // test buffer length, 32 MiB .. 4096 MiB
    BufferPolicy policy = BufferPolicy::FixedNormal;
    double share_percent = 0.0;     // ShareOfTotal: bytes as a share of the total
    std::int32_t requested_mb = 0;  // Explicit: the "--size-mb" value
};

namespace buffer_limits {
constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kFloorBytes = 33554432;           // 32 MiB
constexpr std::uint64_t kCapBytes = 4294967296;           // 4096 MiB
constexpr std::uint64_t kOffsetGranule = 65536;           // lengths on this grid ...
constexpr std::uint64_t kOffsetStep = 65521;              // ... are moved off it by this
constexpr std::uint64_t kExplicitAvailNumerator = 8;      // explicit: 80% of available
constexpr std::uint64_t kExplicitAvailDenominator = 10;
constexpr double kShareAvailFraction = 0.4;               // share: 40% of available
constexpr double kMinPercent = 0.01;
constexpr double kMaxPercent = 25.0;
constexpr double kBeastBasePercent = 1.0;                 // up to 8 GiB
constexpr double kBeastExtraPercent = 5.0;                // added by 64 GiB
constexpr double kBeastLowGiB = 8.0;
constexpr double kBeastRampGiB = 56.0;
constexpr std::uint64_t kFixedNormalBytes = 39269171;     // 37.45 MiB
constexpr std::uint64_t kNoTotalFallbackBytes = 67108864; // 64 MiB
}  // namespace buffer_limits

// Total and available physical memory; zeros when the query fails.
MemoryStatus probe_memory();

// Picks the buffer length from the options and the memory figures. Pure.
BufferPlan choose_buffer_size(const RunOptions& options, const MemoryStatus& memory);

// The header's memory line and buffer policy line.
void print_memory_lines(std::FILE* out, const MemoryStatus& memory, const BufferPlan& plan);

}  // namespace korvanex
