/*
 * Reads physical memory and turns it, with the run options, into a test buffer length.
 * choose_buffer_size picks one of three policies: an explicit --size-mb capped at 80% of
 * available, a fixed length for normal mode without a percent, or a share of total RAM capped at
 * 40% of available. The explicit and share paths then step lengths off the 64 KiB grid and clamp
 * them to 32..4096 MiB. print_memory_lines reports the figures and the chosen policy.
 */
#include "probe/memory.h"

#include "platform/platform.h"

namespace korvanex {

namespace {

using namespace buffer_limits;

constexpr double kBytesPerGiB = 1073741824.0;  // 2^30
constexpr double kBytesPerMiB = 1048576.0;     // 2^20
constexpr double kPercent = 100.0;

// A length that is a multiple of 65536 moves off that grid: 64 MiB, 67108864, becomes 67174385,
// while other lengths pass unchanged.
std::uint64_t apply_offset_step(std::uint64_t length) {
    return (length % kOffsetGranule == 0) ? length + kOffsetStep : length;
}

// Runs after the offset step, so a length clamped here is exactly the floor or the cap.
std::uint64_t apply_bounds(std::uint64_t length) {
    if (length > kCapBytes) length = kCapBytes;
    if (length < kFloorBytes) length = kFloorBytes;
    return length;
}

// Converts a non-negative double to unsigned 64-bit by truncation, saturating
// where the value does not fit (the conversion itself would be undefined).
std::uint64_t truncate_to_u64(double value) {
    if (!(value > 0.0)) return 0;  // also NaN
    if (value >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

double share_of_total_percent(const RunOptions& options, std::uint64_t total_bytes) {
    // A set percent is clamped to 0.01..25; NaN fails every comparison and ends at 25.
    if (!(options.percent <= 0.0)) {  // set, NaN included
        if (!(options.percent < kMaxPercent)) return kMaxPercent;
        return options.percent > kMinPercent ? options.percent : kMinPercent;
    }
    const double gib = static_cast<double>(total_bytes) / kBytesPerGiB;
    // Total RAM ramps the share from 1% at 8 GiB to 6% at 64 GiB: 16 GiB is 8/56 of the way,
    // giving 1.714%.
    double ramp = (gib - kBeastLowGiB) / kBeastRampGiB;
    if (!(ramp < 1.0)) {
        ramp = 1.0;
    } else if (!(ramp > 0.0)) {
        ramp = 0.0;
    }
    return ramp * kBeastExtraPercent + kBeastBasePercent;
}

}  // namespace

MemoryStatus probe_memory() {
    const platform::PhysicalMemory memory = platform::query_physical_memory();
    MemoryStatus status;
    status.total_bytes = memory.total_bytes;
    status.available_bytes = memory.available_bytes;
    return status;
}

BufferPlan choose_buffer_size(const RunOptions& options, const MemoryStatus& memory) {
    BufferPlan plan;
    plan.requested_mb = options.size_mb;

    if (options.size_mb > 0) {
        plan.policy = BufferPolicy::Explicit;
        // Widened before the multiply so large --size-mb values cannot overflow 32 bits.
        std::uint64_t length = static_cast<std::uint64_t>(options.size_mb) * kMiB;
        if (memory.available_bytes != 0) {
            // Written so that the product cannot wrap for any reported figure.
            const std::uint64_t cap = memory.available_bytes / kExplicitAvailDenominator * kExplicitAvailNumerator +
                                      memory.available_bytes % kExplicitAvailDenominator * kExplicitAvailNumerator /
                                          kExplicitAvailDenominator;
            // For example 10 GiB available caps at 8 GiB, which apply_bounds then cuts to 4096
            // MiB.
            if (cap < length) length = cap;
        }
        plan.bytes = apply_bounds(apply_offset_step(length));
        return plan;
    }

    const bool percent_set = !(options.percent <= 0.0);
    if (options.mode == RunMode::Normal && !percent_set) {
        plan.policy = BufferPolicy::FixedNormal;
        plan.bytes = kFixedNormalBytes;
        return plan;
    }

    plan.policy = BufferPolicy::ShareOfTotal;
    // Without a total no share can be computed; the 64 MiB fallback skips both the offset step and
    // the bounds.
    if (memory.total_bytes == 0) {
        plan.bytes = kNoTotalFallbackBytes;
        plan.share_percent = 0.0;
        return plan;
    }
    const double p = share_of_total_percent(options, memory.total_bytes);
    // With 16 GiB total, 1.714% gives 294512043 bytes; 8 GiB available caps at 3435973836, which
    // does not bind here.
    std::uint64_t length = truncate_to_u64(p * static_cast<double>(memory.total_bytes) / kPercent);
    if (memory.available_bytes != 0) {
        const std::uint64_t cap = truncate_to_u64(static_cast<double>(memory.available_bytes) * kShareAvailFraction);
        if (cap < length) length = cap;
    }
    plan.bytes = apply_bounds(apply_offset_step(length));
    // Recomputed from the final length, so the printed share reflects the cap, the bounds and the
    // offset step.
    plan.share_percent = static_cast<double>(plan.bytes) / static_cast<double>(memory.total_bytes) * kPercent;
    return plan;
}

void print_memory_lines(std::FILE* out, const MemoryStatus& memory, const BufferPlan& plan) {
    std::fprintf(out, "    memory             %.1f GiB total, %.1f GiB available\n",
                 static_cast<double>(memory.total_bytes) / kBytesPerGiB,
                 static_cast<double>(memory.available_bytes) / kBytesPerGiB);
    switch (plan.policy) {
        case BufferPolicy::Explicit:
            // Prints the requested MiB, not the capped length held in plan.bytes.
            std::fprintf(out, "    buffer policy      explicit %ld MiB (capped at 80%% of available)\n\n",
                         static_cast<long>(plan.requested_mb));
            break;
        case BufferPolicy::ShareOfTotal:
            std::fprintf(out,
                         "    buffer policy      %.2f%% of total RAM -> %.1f MiB "
                         "(32 MiB floor, 4096 MiB cap, 40%% of available)\n\n",
                         plan.share_percent, static_cast<double>(plan.bytes) / kBytesPerMiB);
            break;
        case BufferPolicy::FixedNormal:
            std::fprintf(out, "    buffer policy      fixed 37.45 MiB (--normal)\n\n");
            break;
    }
}

}  // namespace korvanex
