// explain --measure: the benchmark's single-thread figure at a size well
// inside the cache, at the report's size and at a size far beyond any
// cache, and what they say about where the report's size reads from. Pure:
// the runs are made by the command, and their figures handed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanex::report {

constexpr std::uint32_t kMeasureSmallMb = 32;       // the smallest buffer the benchmark makes
constexpr std::uint32_t kMeasureLargestMb = 4096;   // the largest; the benchmark caps it at 80 % of free memory
constexpr std::size_t kMeasureRuns = 3;             // runs of each size
constexpr double kAlikeFactor = 1.15;               // two sizes read alike: the faster at most 1.15 x the slower
constexpr double kNoisySpreadPercent = 10.0;        // (max - min) / median of a size's runs above this: noisy

struct MeasuredSize {
    std::string role;  // "small", "report", "large"
    std::uint32_t size_mb = 0;
    std::vector<double> single_gbps;  // one per run that gave a figure
    std::size_t failed = 0;           // runs that gave none
};

struct Measurement {
    std::size_t runs = kMeasureRuns;
    std::vector<MeasuredSize> sizes;
};

// The sizes to measure: the small one, the report's (when there is one and
// it differs), and `largest_mb` unless the report's size reaches it.
std::vector<MeasuredSize> measure_plan(const std::optional<std::uint64_t>& buffer_bytes, std::uint32_t largest_mb);

// The median and the spread ((max - min) / median, in percent) of a size's
// figures; empty without one.
std::optional<double> measured_median(const MeasuredSize& size);
std::optional<double> measured_spread(const MeasuredSize& size);

struct MeasureVerdict {
    std::string verdict;  // "memory", "cache", "partly", "unknown"
    std::string text;
};

// "256 MiB reads at 10.50 GB/s, like 4096 MiB (10.60 GB/s), and 2.52x slower
// than 32 MiB (26.50 GB/s): memory".
MeasureVerdict measure_verdict(const Measurement& measurement);

}  // namespace korvanex::report
