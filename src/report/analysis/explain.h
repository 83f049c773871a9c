// The reading of a benchmark's figures against the machine they were made
// on: whether the buffer fitted in cache, what the memory modules can
// deliver and how much of it the peak reached, a memory profile that is
// off, one channel in use, mixed modules, NUMA, and how the figure scaled
// with the threads. Pure: the machine and the figures are handed in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/machine.h"
#include "model/record.h"

namespace korvanex::report {

// The figures a reading works on; all empty when a machine is read alone.
struct Figures {
    std::optional<std::uint64_t> buffer_bytes;
    std::optional<std::int64_t> threads;
    std::optional<double> single_gbps;
    std::optional<double> peak_gbps;
    std::optional<double> scaling;
};

// The medians of a record's figures over its runs of the first buffer
// length that has any.
Figures figures_of(const RunSet& set);

struct Finding {
    std::string kind;  // "cache", "bandwidth", "profile", "channels", "mixed", "numa", "scaling", "modules"
    std::string text;  // one line: what it is, the numbers behind it, what to do
};

// What the modules can deliver: populated channels x configured MT/s x
// data width / 8.
struct Bandwidth {
    std::uint32_t channels = 0;
    bool upper_bound = false;  // a slot name gives no channel: each module counted as one
    std::uint32_t mts = 0;     // the slowest module's configured speed (its rated one where unknown)
    std::uint32_t width_bits = 0;
    bool width_assumed = false;  // no module gives its data width: 64 bits
    double gbps = 0.0;
};
std::optional<Bandwidth> theoretical_bandwidth(const Machine& machine);

struct Reading {
    std::string source;        // the input, "" for this machine alone
    bool own_machine = false;  // the input carried no machine section: this machine's was used
    Machine machine;
    Figures figures;
    std::optional<Bandwidth> bandwidth;
    std::vector<Finding> findings;
};

// The limits the findings decide by, on the figures as printed.
constexpr double kPartlyCacheFactor = 4.0;  // a buffer under 4 x the last-level cache is partly cache
constexpr long kMemoryBoundPercent = 50;    // scaling below 50 % of the threads: bound by memory
constexpr long kCoreBoundPercent = 90;      // 90 % or more: bound by the cores

Reading explain(const Machine& machine, const Figures& figures);

// Sizes as the reading prints them: "32 KiB", "1.25 MiB", "16 GiB".
std::string size_text(std::uint64_t bytes);

}  // namespace korvanex::report
