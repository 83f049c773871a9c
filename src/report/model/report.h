// A Korvanex report as data: the figures and outcome of one run of the
// benchmark, as its text (docs/report-format.md) states them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvanex::report {

enum class Outcome { Pass, Mismatch, Unsupported, Incomplete };

// "pass", "mismatch", "unsupported", "incomplete"
inline const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pass:
            return "pass";
        case Outcome::Mismatch:
            return "mismatch";
        case Outcome::Unsupported:
            return "unsupported";
        case Outcome::Incomplete:
            break;
    }
    return "incomplete";
}

// The figures of one report. The header is always there; a figure of a later
// line that the report does not print is empty.
struct Report {
    std::string mode;  // "beast" or "normal"
    bool priority_high = false;
    double memory_total_gib = 0.0;
    double memory_available_gib = 0.0;
    std::string buffer_policy;  // "explicit", "share" or "fixed"
    std::optional<std::int64_t> policy_requested_mb;
    std::optional<double> policy_share_percent;
    std::optional<double> policy_buffer_mib;
    std::optional<std::string> vendor;
    std::optional<std::uint64_t> family;
    std::optional<std::uint64_t> model;
    std::optional<std::uint64_t> stepping;
    std::optional<std::uint64_t> logical_lanes;
    std::optional<std::uint64_t> cpuid_max_leaf;
    std::optional<std::uint64_t> cache_line_bytes;
    std::optional<bool> avx2_silicon;
    std::optional<bool> avx2_usable;
    std::optional<bool> avx512f;
    std::optional<double> arena_ns_per_block;
    std::optional<std::uint64_t> arena_blocks;
    std::optional<std::int64_t> threads;
    std::optional<std::uint64_t> buffer_bytes;
    std::optional<double> single_gbps;
    std::optional<double> peak_gbps;
    std::optional<double> scaling;
    std::optional<double> single_pass_ms;
    std::optional<double> peak_pass_ms;
    std::optional<std::int64_t> scalar_checksum;
    std::optional<std::int64_t> single_checksum;
    std::optional<std::int64_t> peak_checksum;
    std::optional<std::string> invariant;  // "MATCH", "MISMATCH" or "UNSUPPORTED"
    // Not printed by korvanex: the checksum every buffer of `buffer_bytes`
    // gives, filled where the report is read in (parse/known_checksum).
    std::optional<std::int64_t> known_checksum;
    Outcome outcome = Outcome::Incomplete;
};

}  // namespace korvanex::report
