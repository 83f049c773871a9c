// Numbers and lists as every output prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/report.h"

namespace korvanex::report {

constexpr double kBytesPerMiB = 1048576.0;

// `value` printed with a printf `format` such as "%.2f".
std::string format_number(const char* format, double value);

// A figure printed with `format`; "-" when it is empty.
std::string format_figure(const std::optional<double>& value, const char* format);

// `parts` with `separator` between them: "a, b, c".
std::string join(const std::vector<std::string>& parts, const char* separator);

// Ascending numbers as a list with ranges: consecutive numbers, at least
// `shortest_range` of them, as "first-last". With separator "," and 2 the
// form taskset takes ("0-3,6"); with ", " and 3 the form of run lists
// ("1, 2, 5-9").
std::string number_ranges(const std::vector<std::uint64_t>& numbers, const char* separator,
                          std::size_t shortest_range);

// Processor numbers as a list with ranges, as taskset takes it: "0-3,6".
std::string processor_list(const std::vector<std::uint32_t>& processors);

// `value` with `decimals` decimals.
std::string fixed(double value, int decimals);

// `value` as printed with `decimals` decimals, read back: every decision at
// a limit (the gate's, the fleet's, explain's, the summaries' warnings) is
// made on the number a person reads, so "5.0 %" is not above 5 %.
double as_printed(double value, int decimals);

// Run numbers (1-based, ascending) with the word: "run 2", "runs 1-3, 7".
std::string run_list(const std::vector<std::size_t>& runs);

// "2026-12-17T05:08:31Z" as seconds since 1970; empty when it is not that
// form.
std::optional<std::int64_t> unix_seconds(const std::string& utc);

// A processor's signature, the one wording of every output: "family 6 model
// 158 stepping 10"; empty unless all three are known.
std::string processor_signature(const std::optional<std::uint64_t>& family, const std::optional<std::uint64_t>& model,
                                const std::optional<std::uint64_t>& stepping);

// `vendor` and the signature: "GenuineIntel family 6 model 158 stepping
// 10", either part left out when it is unknown.
std::string processor_text(const std::string& vendor, const std::optional<std::uint64_t>& family,
                           const std::optional<std::uint64_t>& model, const std::optional<std::uint64_t>& stepping);

// The processor of a report as processor_text() words it; "-" without one.
std::string cpu_label(const Report& report);

}  // namespace korvanex::report
