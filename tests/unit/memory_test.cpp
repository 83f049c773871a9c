/*
 * Tests buffer sizing and the memory lines printed with it. Each PlanCase row feeds RunOptions and
 * MemoryStatus to choose_buffer_size and checks the byte count and policy. It also checks that the
 * length lies within buffer_limits' floor and cap, then compares the two lines print_memory_lines
 * writes for that plan. Separate tests check that the printed share is measured on the final
 * length, that /proc/meminfo text decodes to the total and available bytes that size beast mode's
 * buffer, and that probe_memory on the host keeps available within total.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "app/options.h"
#include "captured_file.h"
#include "platform/cgroup_memory.h"
#include "probe/memory.h"

namespace korvanex {
namespace {

// Equal to 2^30; the memory line prints bytes / kGiB with one decimal, so kU64Max prints as
// 17179869184.0.
constexpr std::uint64_t kGiB = 1073741824;
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// Used as a --percent value; the NaN row expects the 25 percent clamp.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Leaves the other RunOptions fields at their defaults; a percent or size_mb of 0 or below counts
// as not given, as the NegativePercentNotSet and NegativeSizeNotSet rows show.
RunOptions options_of(RunMode mode, double percent, std::int32_t size_mb) {
    RunOptions options;
    options.mode = mode;
    options.percent = percent;
    options.size_mb = size_mb;
    return options;
}

// A failed query is modelled as both figures 0.
MemoryStatus memory_of(std::uint64_t total, std::uint64_t available) {
    MemoryStatus memory;
    memory.total_bytes = total;
    memory.available_bytes = available;
    return memory;
}

// Holds the inputs, the expected byte count and policy, and the exact memory and policy lines,
// which are compared as one concatenated string.
struct PlanCase {
    const char* name;
    RunOptions options;
    MemoryStatus memory;
    std::uint64_t bytes;
    BufferPolicy policy;
    const char* memory_line;
    const char* policy_line;
};

// Single-letter aliases keep each row short.
constexpr RunMode B = RunMode::Beast;
constexpr RunMode N = RunMode::Normal;

// Builds the whole policy line by string-literal concatenation, so pct and mib must be literals;
// the trailing blank line closes the section. The printed share is bytes over total, not the
// requested percent.
#define SHARE_LINE(pct, mib) \
    "    buffer policy      " pct "% of total RAM -> " mib " MiB (32 MiB floor, 4096 MiB cap, 40% of available)\n\n"
// Prints the request as given, not the final length.
#define EXPLICIT_LINE(mb) "    buffer policy      explicit " mb " MiB (capped at 80% of available)\n\n"
// 37.45 MiB is 39269171 bytes after truncation (37.45 × 1048576 = 39269171.2), whatever the memory
// figures.
#define FIXED_LINE "    buffer policy      fixed 37.45 MiB (--normal)\n\n"
#define MEMORY_LINE(total, avail) "    memory             " total " GiB total, " avail " GiB available\n"

// Beast share, traced at 16 GiB: 1 + (16 − 8) / (64 − 8) × 5 ≈ 1.714 percent, and 1.714% of
// 17179869184 is 294512043 bytes, printed as 1.71% and 280.9 MiB. At 100 GiB the 6 percent is cut
// by the 4 GiB cap, so 4.00% prints. A NaN percent acts as 25, and an infinite one stays within
// the cap. When the total is 0, the length falls back to exactly 67108864 bytes with a share of
// 0.00.
const PlanCase kPlanCases[] = {
    // Beast share: 1 percent up to 8 GiB, rising to 6 percent at 64 GiB.
    {"Beast16Of8", options_of(B, 0, 0), memory_of(16 * kGiB, 8 * kGiB), 294512043, BufferPolicy::ShareOfTotal,
     MEMORY_LINE("16.0", "8.0"), SHARE_LINE("1.71", "280.9")},
    {"Beast8Of4", options_of(B, 0, 0), memory_of(8 * kGiB, 4 * kGiB), 85899345, BufferPolicy::ShareOfTotal,
     MEMORY_LINE("8.0", "4.0"), SHARE_LINE("1.00", "81.9")},
    {"Beast3RaisedToFloor", options_of(B, 0, 0), memory_of(3 * kGiB, 2 * kGiB), 33554432, BufferPolicy::ShareOfTotal,
     MEMORY_LINE("3.0", "2.0"), SHARE_LINE("1.04", "32.0")},
    {"Beast64SixPercent", options_of(B, 0, 0), memory_of(64 * kGiB, 64 * kGiB), 4123168604,
     BufferPolicy::ShareOfTotal, MEMORY_LINE("64.0", "64.0"), SHARE_LINE("6.00", "3932.2")},
    {"Beast100OffsetThenCap", options_of(B, 0, 0), memory_of(100 * kGiB, 60 * kGiB), 4294967296,
     BufferPolicy::ShareOfTotal, MEMORY_LINE("100.0", "60.0"), SHARE_LINE("4.00", "4096.0")},
    {"BeastNegativePercentNotSet", options_of(B, -5, 0), memory_of(16 * kGiB, 8 * kGiB), 294512043,
     BufferPolicy::ShareOfTotal, MEMORY_LINE("16.0", "8.0"), SHARE_LINE("1.71", "280.9")},
    // --percent: clamped to 0.01 .. 25, capped at 40% of available.
    {"Percent50CappedByAvailable", options_of(B, 50, 0), memory_of(16 * kGiB, 2 * kGiB), 858993459,
     BufferPolicy::ShareOfTotal, MEMORY_LINE("16.0", "2.0"), SHARE_LINE("5.00", "819.2")},
    {"PercentTinyRaisedToFloor", options_of(B, 0.001, 0), memory_of(16 * kGiB, 8 * kGiB), 33554432,
     BufferPolicy::ShareOfTotal, MEMORY_LINE("16.0", "8.0"), SHARE_LINE("0.20", "32.0")},
    {"PercentNanCountsAs25", options_of(B, kNaN, 0), memory_of(16 * kGiB, 8 * kGiB), 3435973836,
     BufferPolicy::ShareOfTotal, MEMORY_LINE("16.0", "8.0"), SHARE_LINE("20.00", "3276.8")},
    {"NormalWithPercent", options_of(N, 5, 0), memory_of(16 * kGiB, 8 * kGiB), 858993459,
     BufferPolicy::ShareOfTotal, MEMORY_LINE("16.0", "8.0"), SHARE_LINE("5.00", "819.2")},
    {"PercentNoAvailableSkipsCap", options_of(B, 5, 0), memory_of(16 * kGiB, 0), 858993459,
     BufferPolicy::ShareOfTotal, MEMORY_LINE("16.0", "0.0"), SHARE_LINE("5.00", "819.2")},
    {"Percent25OffsetThenCap", options_of(B, 25, 0), memory_of(16 * kGiB, 0), 4294967296,
     BufferPolicy::ShareOfTotal, MEMORY_LINE("16.0", "0.0"), SHARE_LINE("25.00", "4096.0")},
    // The clamps themselves, on totals where neither the floor nor the caps
    // hide them: 0.01 percent of 1 TiB lies above the floor, 25 percent of
    // 8 GiB below the cap, and no available figure caps either.
    {"PercentTinyClampedToOneHundredth", options_of(B, 0.001, 0), memory_of(1024 * kGiB, 0), 109951162,
     BufferPolicy::ShareOfTotal, MEMORY_LINE("1024.0", "0.0"), SHARE_LINE("0.01", "104.9")},
    {"PercentOneHundredthExactly", options_of(B, 0.01, 0), memory_of(1024 * kGiB, 0), 109951162,
     BufferPolicy::ShareOfTotal, MEMORY_LINE("1024.0", "0.0"), SHARE_LINE("0.01", "104.9")},
    {"Percent50ClampedTo25", options_of(B, 50, 0), memory_of(8 * kGiB, 0), 2147549169, BufferPolicy::ShareOfTotal,
     MEMORY_LINE("8.0", "0.0"), SHARE_LINE("25.00", "2048.1")},
    {"Percent25Exactly", options_of(B, 25, 0), memory_of(8 * kGiB, 0), 2147549169, BufferPolicy::ShareOfTotal,
     MEMORY_LINE("8.0", "0.0"), SHARE_LINE("25.00", "2048.1")},
    // --size-mb: 80% of available, offset step, bounds; the line shows the request.
    {"Size64", options_of(B, 0, 64), memory_of(16 * kGiB, 8 * kGiB), 67174385, BufferPolicy::Explicit,
     MEMORY_LINE("16.0", "8.0"), EXPLICIT_LINE("64")},
    {"Size1RaisedToFloor", options_of(B, 0, 1), memory_of(16 * kGiB, 8 * kGiB), 33554432, BufferPolicy::Explicit,
     MEMORY_LINE("16.0", "8.0"), EXPLICIT_LINE("1")},
    {"Size4096OffsetThenCap", options_of(B, 0, 4096), memory_of(16 * kGiB, 8 * kGiB), 4294967296,
     BufferPolicy::Explicit, MEMORY_LINE("16.0", "8.0"), EXPLICIT_LINE("4096")},
    {"Size1000CappedByAvailable", options_of(B, 0, 1000), memory_of(16 * kGiB, kGiB), 858993459,
     BufferPolicy::Explicit, MEMORY_LINE("16.0", "1.0"), EXPLICIT_LINE("1000")},
    {"Size4000CapOnGrid", options_of(B, 0, 4000), memory_of(16 * kGiB, 5 * kGiB / 2), 2147549169,
     BufferPolicy::Explicit, MEMORY_LINE("16.0", "2.5"), EXPLICIT_LINE("4000")},
    {"SizeBeatsPercentInNormal", options_of(N, 5, 64), memory_of(16 * kGiB, 8 * kGiB), 67174385,
     BufferPolicy::Explicit, MEMORY_LINE("16.0", "8.0"), EXPLICIT_LINE("64")},
    {"SizeMaxNoAvailable", options_of(B, 0, 2147483647), memory_of(16 * kGiB, 0), 4294967296,
     BufferPolicy::Explicit, MEMORY_LINE("16.0", "0.0"), EXPLICIT_LINE("2147483647")},
    // --normal alone: fixed length whatever the figures.
    {"NormalFixed", options_of(N, 0, 0), memory_of(16 * kGiB, 8 * kGiB), 39269171, BufferPolicy::FixedNormal,
     MEMORY_LINE("16.0", "8.0"), FIXED_LINE},
    {"NormalFixedTiny", options_of(N, 0, 0), memory_of(kGiB / 2, kGiB / 16), 39269171, BufferPolicy::FixedNormal,
     MEMORY_LINE("0.5", "0.1"), FIXED_LINE},
    {"NormalNegativeSizeNotSet", options_of(N, -1, -5), memory_of(16 * kGiB, 8 * kGiB), 39269171,
     BufferPolicy::FixedNormal, MEMORY_LINE("16.0", "8.0"), FIXED_LINE},
    // Failed query (both zeros) and a reported total of 0.
    {"FailedBeast", options_of(B, 0, 0), memory_of(0, 0), 67108864, BufferPolicy::ShareOfTotal,
     MEMORY_LINE("0.0", "0.0"), SHARE_LINE("0.00", "64.0")},
    {"FailedNormalWithPercent", options_of(N, 5, 0), memory_of(0, 0), 67108864, BufferPolicy::ShareOfTotal,
     MEMORY_LINE("0.0", "0.0"), SHARE_LINE("0.00", "64.0")},
    {"FailedSize64NoCap", options_of(B, 0, 64), memory_of(0, 0), 67174385, BufferPolicy::Explicit,
     MEMORY_LINE("0.0", "0.0"), EXPLICIT_LINE("64")},
    {"FailedNormal", options_of(N, 0, 0), memory_of(0, 0), 39269171, BufferPolicy::FixedNormal,
     MEMORY_LINE("0.0", "0.0"), FIXED_LINE},
    {"ZeroTotalBeastFallsBack", options_of(B, 0, 0), memory_of(0, 8 * kGiB), 67108864, BufferPolicy::ShareOfTotal,
     MEMORY_LINE("0.0", "8.0"), SHARE_LINE("0.00", "64.0")},
    {"ZeroTotalSizeStillCapped", options_of(B, 0, 1000), memory_of(0, kGiB), 858993459, BufferPolicy::Explicit,
     MEMORY_LINE("0.0", "1.0"), EXPLICIT_LINE("1000")},
    // Huge figures: no overflow in the caps or the share.
    {"HugeAvailableDoesNotWrapExplicitCap", options_of(B, 0, 64), memory_of(kU64Max, std::uint64_t{1} << 61),
     67174385, BufferPolicy::Explicit, MEMORY_LINE("17179869184.0", "2147483648.0"), EXPLICIT_LINE("64")},
    {"HugeFiguresBeast", options_of(B, 0, 0), memory_of(kU64Max, kU64Max), 4294967296, BufferPolicy::ShareOfTotal,
     MEMORY_LINE("17179869184.0", "17179869184.0"), SHARE_LINE("0.00", "4096.0")},
    {"HugeFiguresPercentInf", options_of(B, std::numeric_limits<double>::infinity(), 0), memory_of(kU64Max, kU64Max),
     4294967296, BufferPolicy::ShareOfTotal, MEMORY_LINE("17179869184.0", "17179869184.0"),
     SHARE_LINE("0.00", "4096.0")},
};

#undef SHARE_LINE
#undef EXPLICIT_LINE
#undef FIXED_LINE
#undef MEMORY_LINE

// Names a row by its name field in gtest failure output.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// A fixture with no state; each row of kPlanCases becomes one test instance.
class BufferSizeCases : public ::testing::TestWithParam<PlanCase> {};

TEST_P(BufferSizeCases, ChooseAndPrint) {
    const PlanCase& c = GetParam();
    // Order seen across the rows: in these rows, lengths of 64 MiB, 2 GiB and 4 GiB gain 65521
    // bytes, then the 4 GiB cap and the available cap apply (40% for a share, 80% for --size-mb,
    // skipped when available is 0), and the 32 MiB floor comes last. For example, 25% of 16 GiB is
    // 4294967296, plus 65521, capped back to 4294967296, while 1 MiB plus the offset is floored to
    // 33554432.
    const BufferPlan plan = choose_buffer_size(c.options, c.memory);
    EXPECT_EQ(plan.bytes, c.bytes);
    EXPECT_EQ(plan.policy, c.policy);
    // requested_mb is checked only for the Explicit policy, whose line prints it.
    if (plan.policy == BufferPolicy::Explicit) {
        EXPECT_EQ(plan.requested_mb, c.options.size_mb);
    }
    // Both bounds hold on every row, including NaN and infinite percents and figures of 2^64 − 1.
    EXPECT_GE(plan.bytes, buffer_limits::kFloorBytes);
    EXPECT_LE(plan.bytes, buffer_limits::kCapBytes);

    // Capturing to a file lets the exact bytes, including the closing blank line, be compared.
    unit::CapturedFile out;
    ASSERT_TRUE(out.ok());
    print_memory_lines(out.get(), c.memory, plan);
    EXPECT_EQ(out.text(), std::string(c.memory_line) + c.policy_line);
}

// Test names come from the name field, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Table, BufferSizeCases, ::testing::ValuesIn(kPlanCases),
                         [](const ::testing::TestParamInfo<PlanCase>& test) { return std::string(test.param.name); });

TEST(ChooseBufferSize, ShareIsOfTheFinalLength) {
    // The printed share is bytes / total after cap, offset and bounds.
    const BufferPlan plan = choose_buffer_size(options_of(B, 50, 0), memory_of(16 * kGiB, 2 * kGiB));
    // With --percent 50 on 16 GiB and 2 GiB available, 40% of available gives 858993459 bytes, so
    // the share is 5.00% rather than the clamped 25.
    EXPECT_DOUBLE_EQ(plan.share_percent, 858993459.0 / (16.0 * 1073741824.0) * 100.0);
}

// /proc/meminfo of a busy 16 GB machine: little is free, more is available
// (reclaimable page cache), and the available memory caps beast mode's share.
constexpr const char* kBusyMeminfo =
    "MemTotal:       16314428 kB\n"
    "MemFree:         203112 kB\n"
    "MemAvailable:    612344 kB\n"
    "Buffers:          21436 kB\n"
    "Cached:          598120 kB\n"
    "SwapCached:       48212 kB\n"
    "Active:        10125640 kB\n"
    "Inactive:       4981204 kB\n"
    "Active(anon):   9902316 kB\n"
    "Inactive(anon): 4720688 kB\n"
    "Active(file):    223324 kB\n"
    "Inactive(file):  260516 kB\n"
    "Unevictable:      19484 kB\n"
    "Mlocked:          15372 kB\n"
    "SwapTotal:      2097148 kB\n"
    "SwapFree:        611324 kB\n"
    "Dirty:             1268 kB\n"
    "Writeback:            0 kB\n"
    "AnonPages:     14580112 kB\n"
    "Mapped:          201336 kB\n"
    "Shmem:            12712 kB\n"
    "KReclaimable:    165344 kB\n"
    "Slab:            328416 kB\n"
    "SReclaimable:    165344 kB\n"
    "SUnreclaim:      163072 kB\n"
    "KernelStack:      25672 kB\n"
    "PageTables:       93340 kB\n"
    "CommitLimit:   10254360 kB\n"
    "Committed_AS:  21884704 kB\n"
    "VmallocTotal:   34359738367 kB\n"
    "VmallocUsed:      49152 kB\n"
    "HugePages_Total:       0\n"
    "HugePages_Free:        0\n"
    "Hugepagesize:       2048 kB\n"
    "DirectMap4k:     720480 kB\n"
    "DirectMap2M:   15980544 kB\n";

TEST(MeminfoDecoding, TotalAndAvailableInKiBGiveTheHeaderAndTheBeastBuffer) {
    // MemTotal and MemAvailable are read in kB and multiplied by 1024; MemFree plays no part.
    const platform::PhysicalMemory figures = platform::cgroup::meminfo_figures(kBusyMeminfo);
    EXPECT_EQ(figures.total_bytes, 16314428ULL * 1024);
    EXPECT_EQ(figures.available_bytes, 612344ULL * 1024) << "MemAvailable, not MemFree";

    const MemoryStatus memory = memory_of(figures.total_bytes, figures.available_bytes);
    // With no options, beast mode uses the sliding share. A total of 16705974272 bytes (about
    // 15.56 GiB) gives about 1.67 percent, and the available cap is 40% of 627040256, which is
    // 250816102.4, truncated.
    const BufferPlan plan = choose_buffer_size(options_of(B, 0, 0), memory);
    // 1.67 percent of the total would be 279804946 bytes; 40 percent of the
    // available memory is less.
    EXPECT_EQ(plan.bytes, 250816102u);
    unit::CapturedFile out;
    ASSERT_TRUE(out.ok());
    print_memory_lines(out.get(), memory, plan);
    // The printed share is the final length over total, 250816102 / 16705974272 ≈ 1.50%, and
    // 250816102 bytes is 239.2 MiB.
    EXPECT_EQ(out.text(),
              "    memory             15.6 GiB total, 0.6 GiB available\n"
              "    buffer policy      1.50% of total RAM -> 239.2 MiB (32 MiB floor, 4096 MiB cap, 40% of available)\n"
              "\n");
}

TEST(ProbeMemory, ReportsAvailableWithinTotal) {
    // Reads the host's figures and checks only their ordering, which the failed-query zeros also
    // satisfy.
    const MemoryStatus memory = probe_memory();
    EXPECT_LE(memory.available_bytes, memory.total_bytes);
}

}  // namespace
}  // namespace korvanex
