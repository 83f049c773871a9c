// Everything korvanex-report prints on a terminal or a standard stream: the
// messages with the program's name, the environment warnings, the soak's
// progress, the run summary, the baseline verdict and the fleet and compare
// tables. Each line goes out through print_line(), which shows every control
// and bidirectional character as a visible escape (terminal_text), so no
// host, file or brand name reaches a terminal raw. The callers (cli/) choose
// the stream and give the program's name; analysis/ only returns the data.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/baseline.h"
#include "analysis/compare.h"
#include "analysis/fleet.h"
#include "model/record.h"
#include "platform/platform.h"

namespace korvanex::report {

// `line` (without its line feed) escaped by terminal_text(), then a line feed.
void print_line(std::FILE* out, std::string_view line);

// "PROGRAM: TEXT", the form of every error message.
void print_message(std::FILE* out, std::string_view program, std::string_view text);

// "PROGRAM: warning: TEXT".
void print_warning(std::FILE* out, std::string_view program, std::string_view text);

// Each environment warning on two lines: "PROGRAM: warning: PROBLEM", then
// "    remedy: REMEDY".
void print_environment_warnings(std::FILE* out, std::string_view program, const std::vector<Warning>& warnings);

// A soak's progress `line` as a plain line, or, with `rewrite` (on a
// terminal), over the previous one (`width` is that line's length, kept for
// the next call). end_progress() ends a rewritten line.
void print_progress(std::FILE* out, bool rewrite, const std::string& line, std::size_t& width);
void end_progress(std::FILE* out, bool rewrite, std::size_t width);

// One line per run, then per buffer length n, min, median, max, mean,
// standard deviation and spread of each figure, the notes on the statistics,
// then the checksum verdict.
void print_run_summary(std::FILE* out, const RunSet& set, platform::System system);

// After an empty line, soak_summary_lines(), each as "soak: LINE".
void print_soak_summary(std::FILE* out, const std::vector<RunRecord>& runs, const SoakRecord& soak);

// The verdict as text: the sides, the differences, the failed runs, one line
// per figure, then the outcome.
void print_baseline_verdict(std::FILE* out, const BaselineVerdict& verdict);

// The hosts, worst first, then the groups with their medians and bands, then
// one line of counts.
void print_fleet(std::FILE* out, const Fleet& fleet);

// One column per side: CPU, threads, buffer, runs, single and peak GB/s,
// scaling, arena and outcome.
void print_comparison(std::FILE* out, const std::vector<ComparedSide>& sides);

}  // namespace korvanex::report
