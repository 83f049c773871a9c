// The reading of a benchmark's figures against the machine they were made
// on. The findings come in one order, each from the facts and the findings
// before it, so that none contradicts another (docs/explain.md):
//   1. trust: are the figures sound at all (load, spread, hypervisor);
//   2. cache: where each figure comes from, cache or memory, against the
//      caches its threads reach;
//   3. bandwidth, scaling, numa: what bounds the figures (channels, cores,
//      contention, one node's memory);
//   4. profile, channels, mixed: what to do about the modules.
// A finding that rests on an uncertain earlier one says so. Pure: the
// machine and the figures are handed in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/measure.h"
#include "model/machine.h"
#include "model/record.h"

namespace korvanex::report {

// The figures a reading works on, and what the record says about how far
// to trust them; all empty when a machine is read alone.
struct Figures {
    std::optional<std::uint64_t> buffer_bytes;
    std::optional<std::int64_t> threads;
    std::optional<double> single_gbps;
    std::optional<double> peak_gbps;
    std::optional<double> scaling;
    // The relative standard deviation over the runs, in percent (known from
    // two runs on).
    std::optional<double> single_deviation_percent;
    std::optional<double> peak_deviation_percent;
    // The record's warnings that make the figures doubtful: the load, and a
    // hypervisor (for records whose machine section has no hypervisor bit).
    std::string load_warning;
    bool hypervisor_warning = false;
    // The first processor the runs could use (the record's affinity).
    std::uint32_t first_processor = 0;
};

// The medians of a record's figures over its runs of the first buffer
// length that has any, with their deviations and the record's warnings.
Figures figures_of(const RunSet& set);

// One finding: its kind and a machine-readable verdict (docs/explain.md
// lists both), the figure it is about, and one line of text.
struct Finding {
    std::string kind;     // "trust", "cache", "measure", "bandwidth", "scaling", "numa", "profile", "channels",
                          // "mixed", "modules"
    std::string verdict;  // per kind: "fits", "partly", "memory", "unknown", "percent", ...
    std::string figure;   // "single", "peak", or "" for the machine as a whole
    std::optional<long> percent;  // bandwidth: the figure as a share of the theoretical bandwidth
    std::string text;             // what it is, the numbers behind it, what to do
};

// What the modules can deliver: populated channels x configured MT/s x
// data width / 8.
struct Bandwidth {
    std::uint32_t channels = 0;
    bool channels_guessed = false;  // some slot names give no channel: each such module counted as one
    std::uint32_t mts = 0;          // the slowest module's configured speed
    bool speed_guessed = false;     // a module's configured speed is unknown: its rated one, an upper bound
    std::uint32_t width_bits = 0;
    bool width_assumed = false;  // no module gives its data width: 64 bits
    double gbps = 0.0;
    bool upper_bound() const { return channels_guessed || speed_guessed; }
};
std::optional<Bandwidth> theoretical_bandwidth(const std::vector<MemoryModule>& modules);

// The theoretical bandwidth of one NUMA node's modules.
struct NodeBandwidth {
    std::uint32_t node = 0;
    Bandwidth bandwidth;
};

struct Reading {
    std::string source;        // the input, "" for this machine alone
    bool own_machine = false;  // the input carried no machine section: this machine's was used
    Machine machine;
    Figures figures;
    std::optional<Bandwidth> bandwidth;
    std::vector<NodeBandwidth> nodes;  // per NUMA node, where the modules can be placed on them
    std::optional<Measurement> measurement;  // explain --measure
    std::vector<Finding> findings;
};

// The limits the findings decide by, on the figures as printed.
constexpr double kPartlyCacheFactor = 4.0;  // a buffer under 4 x the cache it reaches is partly cache
constexpr long kMemoryBoundPercent = 50;    // scaling below 50 % of the threads: bound by memory
constexpr long kCoreBoundPercent = 90;      // 90 % or more: bound by the cores
constexpr long kLargestSizeMb = 4096;       // the benchmark's largest buffer, in MiB
// The version of reading_to_json's document (docs/explain.md).
constexpr int kReadingSchema = 1;

// With `measurement` (explain --measure), its verdict follows the cache
// findings and stands for the single-thread figure's source after them.
Reading explain(const Machine& machine, const Figures& figures,
                const std::optional<Measurement>& measurement = std::nullopt);

// Sizes as the reading prints them: "32 KiB", "1.25 MiB", "16 GiB".
std::string size_text(std::uint64_t bytes);

// The name a module goes by in the findings: its locator, with its bank
// where another slot has the same locator ("DIMM 1 (P0 CHANNEL A)").
std::string module_name(const MemoryModules& memory, const MemoryModule& module);
std::string slot_name(const MemoryModules& memory, const std::string& locator, const std::string& bank);

// Whether `processor` is in a list as taskset writes it ("0-7,16-23").
bool in_processor_list(const std::string& list, std::uint32_t processor);

}  // namespace korvanex::report
