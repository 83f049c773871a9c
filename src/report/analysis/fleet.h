// Many hosts' results, one verdict each: hosts are compared only with hosts
// of the same hardware (their group), and a host is slow when it falls well
// below its group's median. docs/fleet.md describes the verdicts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/figures.h"
#include "model/record.h"
#include "parse/fleet_input.h"

namespace korvanex::report {

constexpr int kFleetSchema = 1;
constexpr double kDefaultMaxDropPercent = 10.0;
// A host is outside its group's band when it is more than kBandWidth robust
// standard deviations (kMadScale × the median absolute deviation) from the
// group's median. For normally distributed figures kMadScale × MAD estimates
// the standard deviation, and 3 of them leave out about 1 host in 370.
constexpr double kBandWidth = 3.0;
constexpr double kMadScale = 1.4826;

// Clocks of a cluster's nodes may differ by this much (munge's limit): a
// record is stale only when it started this long before the job did.
constexpr std::int64_t kClockSkewSeconds = 300;

// Memory totals that differ by at most this many percent count as equal.
constexpr double kMemoryTolerancePercent = 2.0;

// Worst first: the order of the table.
enum class Verdict { Mismatch, Failed, Missing, Unlike, Slow, Ok };

const char* verdict_name(Verdict verdict);

// What the fleet keeps of a host's runs: its hardware and the figures of each
// run, never the text they were read from.
struct HostSummary {
    std::string host;
    std::string source;  // the first file or folder read for it
    std::size_t sources = 0;
    std::string start_time;  // the record's, UTC ISO 8601; empty for a plain report
    bool has_hardware = false;  // false until a report with section [1] was read
    std::string vendor;
    std::optional<std::uint64_t> family;
    std::optional<std::uint64_t> model;
    std::optional<std::uint64_t> stepping;
    std::string cpu_brand;  // from a run export's context; empty otherwise
    std::optional<std::uint64_t> logical_processors;
    std::optional<double> memory_total_gib;
    std::optional<std::uint64_t> buffer_bytes;
    // From a record's machine section, where its memory modules are known:
    // how many are installed, and the speed the slowest runs at.
    std::optional<std::uint64_t> memory_modules;
    std::optional<std::uint64_t> configured_mts;
    std::size_t runs = 0;
    bool interrupted = false;  // a signal stopped its runs before they ended
    PerFigure<std::vector<double>> values;  // of each figure, one per run that printed it
    std::vector<std::pair<std::uint64_t, std::int64_t>> checksums;  // (buffer bytes, scalar checksum), each once
    std::vector<std::string> failures;    // why runs failed
    std::vector<std::string> mismatches;  // which checksums disagreed
};

HostSummary summarize_host(const RunSet& set);

// A host whose input could not be read: failed, with the reason.
HostSummary unreadable_host(const std::string& host, const std::string& source, const std::string& reason);

// An input of the fleet as its host's summary: a failed host, named by the
// input's file name, where it could not be read or is not a record.
HostSummary summarize_input(const FleetInput& input);

// `more`'s runs added to `into` (the same host read from another input).
void merge_host(HostSummary& into, HostSummary more);

struct FleetSettings {
    double max_drop_percent = kDefaultMaxDropPercent;
    std::vector<std::string> expected;  // hosts that must have a result
    // Inputs whose records started more than this many seconds before `now`
    // are stale: not judged, and their host missing unless a fresh input has it.
    std::optional<double> max_age_seconds;
    // Inputs whose records started more than kClockSkewSeconds before this
    // Unix time (a job's start) are stale, whatever the judging clock says.
    std::optional<std::int64_t> since;
    // The job the records come from reached its time limit: an interrupted
    // record or an absent host says so.
    bool job_timed_out = false;
    std::int64_t now = 0;  // Unix time
};

// A figure of a group: the median of its hosts' medians, and the band.
struct GroupFigure {
    std::size_t count = 0;  // hosts with the figure
    double median = 0.0;
    double mad = 0.0;  // median absolute deviation, unscaled
    double low = 0.0;  // median ∓ kBandWidth × kMadScale × mad
    double high = 0.0;
};

struct FleetGroup {
    std::string id;   // "g1", "g2", ... largest group first
    std::string key;  // the same while the group's hardware is: "g" and a hash of what it is grouped by
    std::string vendor;
    std::optional<std::uint64_t> family;
    std::optional<std::uint64_t> model;
    std::optional<std::uint64_t> stepping;
    std::string cpu_brand;
    std::optional<std::uint64_t> logical_processors;
    std::optional<double> memory_total_gib;
    std::optional<std::uint64_t> buffer_bytes;
    std::size_t hosts = 0;
    PerFigure<GroupFigure> figures;
};

struct FleetHost {
    std::string host;
    std::string source;  // empty for a missing host
    int group = -1;      // index into Fleet::groups; -1 when no report reached the buffer
    Verdict verdict = Verdict::Ok;
    std::string reason;  // empty when ok
    double drop_percent = 0.0;  // slow: how far below the median, the worse figure
    std::size_t runs = 0;
    PerFigure<std::optional<double>> figures;  // medians over its runs
};

struct Fleet {
    double max_drop_percent = kDefaultMaxDropPercent;
    std::int64_t generated = 0;  // Unix time of the judgement
    std::vector<FleetGroup> groups;
    std::vector<FleetHost> hosts;  // worst first, then by name
    // What the verdicts cannot say: a group of one host, one host name over
    // inputs of different machines.
    std::vector<std::string> warnings;
};

Fleet judge_fleet(std::vector<HostSummary> hosts, const FleetSettings& settings);

// How many hosts have `verdict`.
std::size_t count_verdict(const Fleet& fleet, Verdict verdict);

// 0 when every host is ok, else 1 (a check failed).
int fleet_status(const Fleet& fleet);

}  // namespace korvanex::report
