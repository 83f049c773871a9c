// The verdict of `compare --baseline`: did the figures of this machine drop
// since a baseline it is compared with? Pure functions over the runs of both
// sides; the command reads the inputs and writes the outputs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/record.h"
#include "parse/load.h"

namespace korvanex::report {

// A drop below this significance level of the U test, after Holm's
// correction for the figures tested together, is not noise.
constexpr double kNoiseAlpha = 0.05;
constexpr double kDefaultMaxDrop = 5.0;    // percent, for each figure
constexpr double kLargestMaxDrop = 1000.0;  // percent; limits count in millionths of a percent
// The confidence of the interval around each figure's shift.
constexpr double kConfidence = 0.95;
// The most runs a side that the advice on how many runs would do considers.
constexpr std::size_t kMostRunsAdvised = 100;

// The largest drop, in percent, that each figure may show.
struct DropLimits {
    double single = kDefaultMaxDrop;
    double peak = kDefaultMaxDrop;
    double arena = kDefaultMaxDrop;
};

struct DropLimitsResult {
    bool ok = false;
    DropLimits limits;
    std::string error;  // what is wrong with the text
};

// "10" for every figure, or "single=5,peak=10" (keys single, peak, arena;
// the others keep the default). Percentages are from 0 to kLargestMaxDrop.
DropLimitsResult parse_max_drop(std::string_view text);

// One figure of both sides and what its change means.
struct FigureVerdict {
    std::string key;   // "single", "peak", "arena"
    std::string unit;  // "GB/s", "ns/block"
    bool higher_is_better = true;
    double max_drop_percent = kDefaultMaxDrop;
    std::vector<double> baseline;  // one value per run that printed it
    std::vector<double> current;
    double baseline_mean = 0.0;
    double baseline_stddev = 0.0;  // sample standard deviation; 0 for one value
    double current_mean = 0.0;
    double current_stddev = 0.0;
    // The means as printed: two decimals for GB/s, three for ns/block. The
    // drop and the limit are decided on these.
    std::string baseline_printed;
    std::string current_printed;
    bool compared = false;      // both sides have values, and the baseline's printed mean is above 0
    bool zero_baseline = false;  // both sides have values, but the baseline's mean prints as 0: nothing to judge
    double drop_percent = 0.0;  // of the printed means, worse is positive (lower GB/s, higher ns/block)
    bool past_limit = false;    // drop_percent > max_drop_percent, decided exactly
    bool noise_judged = false;  // the samples were large enough for the U test, corrected for the family
    double p_value = 1.0;       // of the U test, when judged
    double p_holm = 1.0;        // p_value after Holm's correction, when judged
    std::size_t family = 0;     // how many figures Holm's correction counted
    bool regression = false;    // past the limit, and unlikely to be noise
    // The Hodges–Lehmann shift: the median of the ratios current / baseline
    // over every pair of runs, as a percentage worse (positive: slower), and
    // its kConfidence interval from the distribution of U. Shown beside the
    // drop of the means, which decides.
    bool shift_known = false;  // both sides have 2 values or more, all above 0
    double shift_percent = 0.0;
    bool interval_known = false;  // enough runs for the interval
    double interval_low = 0.0;
    double interval_high = 0.0;
    double worse_pairs = 0.0;  // pairs (baseline run, current run) in which the current is worse; a tie counts one half
    // For a drop past the limit that the test cannot call a regression: the
    // smallest corrected p-value these run counts could give, and the runs a
    // side at which runs that overlap like these would be significant (0:
    // none up to kMostRunsAdvised).
    bool advised = false;
    double best_p = 1.0;
    std::size_t runs_needed = 0;
};

// Judges one figure on its own, as the only one tested: a drop is a
// regression when it is past the limit and, where the U test can judge
// samples of these sizes at kNoiseAlpha, its one-sided p-value (the current
// runs worse: lower GB/s, higher ns/block) is below kNoiseAlpha.
// Where it cannot (one run a side, or too few for the test ever to reach
// kNoiseAlpha), the limit alone decides.
FigureVerdict judge_figure(std::string key, std::string unit, bool higher_is_better, double max_drop_percent,
                           std::vector<double> baseline, std::vector<double> current);

// Judges figures tested together: Holm's correction of their p-values for
// the family of compared figures whose samples could reach kNoiseAlpha. A
// figure is noise-judged when its smallest possible corrected p-value is
// below kNoiseAlpha; else its limit alone decides.
void correct_for_family(std::vector<FigureVerdict>& figures);

// hyperfine's wording: "peak: 8.40 % slower (38.10 ± 1.20 → 34.90 ± 0.90
// GB/s)"; a side with one value has no "±". The drop has the digits that
// show how it stands to the limit.
std::string describe_change(const FigureVerdict& figure);

// The figure's whole line: describe_change() and what decided.
std::string figure_line(const FigureVerdict& figure);

// `value` with at least `decimals` decimals, and more, up to 6, until the
// printed number stands to `limit` as `beyond` says: beyond it (above it, or
// at it too when `equal_is_beyond`), or not.
std::string deciding_number(double value, int decimals, double limit, bool beyond, bool equal_is_beyond);

// The Hodges–Lehmann shift with its interval: "shift 12.3 % slower (95 % CI
// 8.1–16.0 %)", "shift 1.0 % slower (95 % CI 2.1 % faster to 4.0 % slower)";
// empty when it is not known.
std::string shift_text(const FigureVerdict& figure);

// A figure's change in hyperfine's words: "unchanged", "5.02 % slower", "8.8 % faster".
std::string change_text(const FigureVerdict& figure);

// A value that tells the sides apart, where like must be compared with like.
struct Difference {
    std::string what;      // "buffer length", "thread count", "processor"
    std::string baseline;  // its values on that side, joined with ", "
    std::string current;
};

// A run that did not pass: a mismatch, an incomplete or unreadable report, a
// non-zero status.
struct FailedRun {
    std::string side;     // "baseline" or "current"
    std::string source;   // the file or folder
    std::size_t run = 0;  // 1-based, within its source
    std::string what;
};

// A side's record that is not whole: interrupted, or a save folder with a
// run missing.
struct PartialSource {
    std::string side;    // "baseline" or "current"
    std::string source;  // the file or folder
    std::vector<std::string> reasons;  // partial_reasons()
};

struct BaselineVerdict {
    std::vector<std::string> baseline_sources;
    std::vector<std::string> current_sources;
    std::size_t baseline_runs = 0;
    std::size_t current_runs = 0;
    DropLimits limits;
    std::vector<Difference> differences;
    bool allow_different = false;
    std::vector<PartialSource> partial;
    bool allow_partial = false;
    std::vector<FailedRun> failed_runs;
    std::vector<FigureVerdict> figures;  // single, peak, arena
    // Checks that failed for want of data: "no completed run on the current
    // side", "peak: no value on the baseline side".
    std::vector<std::string> missing;
    int status = 0;  // kStatusOk or kStatusCheckFailed
};

// Pools the runs of each side's sets and judges them.
// A partial record fails the check unless `allow_partial`.
BaselineVerdict judge_baseline(const std::vector<RunSet>& baseline, const std::vector<RunSet>& current,
                               const DropLimits& limits, bool allow_different, bool allow_partial = false);

// A change smaller than this, in percent, prints as 0.0 %: "unchanged".
constexpr double kUnchanged = 0.05;

// A side's value of a figure: its mean, with "± stddev" over several values.
std::string side_text(const FigureVerdict& figure, double mean, double stddev, std::size_t n);

// The verdict in words: "ok: ..." or "FAILED: " and the reasons.
std::string outcome_text(const BaselineVerdict& verdict);

// How noise was judged, or why it could not be; empty without compared
// figures.
std::string noise_note(const BaselineVerdict& verdict);

}  // namespace korvanex::report
