/*
 * Judges whether the current side's benchmark figures dropped against a baseline side, and words
 * the verdict. judge_baseline pools each side's run sets and records partial records, failed runs
 * and unlike settings. It then passes each figure's values through judge_figure, which decides the
 * drop on the printed means and, where the sample sizes allow, a one-sided U test.
 * correct_for_family must run after every judge_figure call: it applies Holm's correction across
 * the figures, which can change which figures are noise-judged and which are regressions. The text
 * helpers (describe_change, figure_line, outcome_text, noise_note) only read the resulting
 * verdicts.
 */
#include "analysis/baseline.h"

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "analysis/runs.h"
#include "analysis/soak.h"
#include "analysis/statistics.h"
#include "model/status.h"

#include "model/figures.h"
#include "model/format.h"
#include "model/text.h"
#include "model/version.h"

#include "model/run_outcome.h"

namespace korvanex::report {

namespace {

constexpr double kPercent = 100.0;

constexpr double kMillionths = 1e6;  // a limit's unit: a millionth of a percent

// Reads one limit in percent; false for anything that is not a plain non-negative number up to
// kLargestMaxDrop.
bool parse_percent(std::string_view text, double& value) {
    const std::string s(text);
    // Only digits and dots get through, so strtod never sees a sign, exponent, space, hex prefix
    // or "inf"/"nan" it would otherwise accept.
    if (s.empty() || s.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(s.c_str(), &end);
    // The whole text must be consumed, so "1.2.3" (strtod stops at the second dot) and "."
    // (nothing read) both fail.
    return end == s.c_str() + s.size() && errno == 0 && std::isfinite(value) && value <= kLargestMaxDrop;
}

// Two decimals for GB/s, three for ns/block: as the report prints them.
int figure_decimals(const FigureVerdict& f) { return figure_named(f.key).decimals; }

// Wide enough for a printed mean in units of its last digit times a limit in
// millionths of a percent, for every figure the readers accept (at most 1e13
// units: 10 s per arena block to three decimals) and every limit (at most
// 1e9 millionths): products up to 1e22, beyond 64 bits.
__extension__ typedef __int128 Wide;

// A number printed with decimals, in units of its last digit: "40.20" is 4020.
Wide printed_units(const std::string& printed) {
    // Every digit counts and the dot is skipped, so the value is the printed number times 10 to
    // its decimals, as long as both numbers compared have the same decimals.
    Wide units = 0;
    for (const char c : printed) {
        if (c >= '0' && c <= '9') units = units * 10 + (c - '0');
    }
    // A leading '-' negates the result: "-0.50" gives -50.
    return printed.rfind('-', 0) == 0 ? -units : units;
}

std::string p_text(const FigureVerdict& f) {
    // The corrected p-value decides; it is printed with the digits that show
    // how it stands to alpha.
    const std::string p = deciding_number(f.p_holm, 3, kNoiseAlpha, f.p_holm >= kNoiseAlpha, true);
    // With a family of one, the corrected p equals the raw one, so the raw p is not repeated.
    if (f.family < 2) return "U test p = " + p;
    return "U test p = " + p + " after Holm's correction for " + std::to_string(f.family) + " figures (" +
           format_number("%.3g", f.p_value) + " alone)";
}

std::string limit_text(const FigureVerdict& f) { return "the " + format_number("%g", f.max_drop_percent) + " % limit"; }

// What a figure past its limit but likely noise could show with more runs:
// "; with 5 and 5 runs p = 0.024 at best, and runs that overlap like these
// would need 7 a side".
std::string advice_text(const FigureVerdict& f) {
    // Empty unless advise() set the figure as advised.
    if (!f.advised) return "";
    const std::string counts = std::to_string(f.baseline.size()) + " and " + std::to_string(f.current.size());
    const std::string best = "; with " + counts + " runs p = " + format_number("%.3g", f.best_p) + " at best";
    // runs_needed 0 means no count up to kMostRunsAdvised a side would make runs that overlap like
    // these significant.
    if (f.runs_needed == 0) {
        return best + ", and runs that overlap like these would not be significant with up to " +
               std::to_string(kMostRunsAdvised) + " a side";
    }
    return best + ", and runs that overlap like these would need " + std::to_string(f.runs_needed) + " a side";
}

// "within the 5 % limit", "a regression: past the 5 % limit, U test p = 0.008", ...
std::string judgement(const FigureVerdict& f) {
    const std::string limit = limit_text(f);
    // The cases are tried in order: a zero baseline, then a missing side, then regression, noise,
    // within. Each figure gets exactly one wording.
    if (f.zero_baseline) {
        return "the baseline's mean prints as " + f.baseline_printed + " " + f.unit + ", from which no change can be judged";
    }
    if (!f.compared) {
        return f.baseline.empty() && f.current.empty() ? "no value on either side"
               : f.baseline.empty()                    ? "no value on the baseline side"
                                                       : "no value on the current side";
    }
    const std::string p = f.noise_judged ? p_text(f) : "";
    const std::string alpha = format_number("%g", kNoiseAlpha);
    if (f.regression) {
        return "a regression: past " + limit +
               (p.empty() ? " (too few runs to judge noise)" : ", " + p + " < " + alpha);
    }
    // A figure past its limit that is not a regression must have been noise-judged, so p is never
    // empty here.
    if (f.past_limit) return "past " + limit + " but likely noise: " + p + " >= " + alpha + advice_text(f);
    return "within " + limit + (p.empty() ? "" : " (" + p + ")");
}

// A percentage worse as words: "12.3 % slower", "4.0 % faster", "0.0 %".
std::string slower_text(double percent) {
    // Changes under kUnchanged print with no direction, so they never read as "0.0 % slower".
    if (std::fabs(percent) < kUnchanged) return "0.0 %";
    return fixed(std::fabs(percent), 1) + " % " + (percent > 0.0 ? "slower" : "faster");
}

}  // namespace

// For example, a drop of 5.04 % against a 5 % limit prints as "5.0" at one decimal, which would
// not read as past the limit. It widens to "5.04", which does.
std::string deciding_number(double value, int decimals, double limit, bool beyond, bool equal_is_beyond) {
    std::string text = fixed(value, decimals);
    constexpr int kMostDecimals = 6;
    const auto shown_beyond = [&] {
        const double shown = std::strtod(text.c_str(), nullptr);
        return shown > limit || (equal_is_beyond && shown == limit);
    };
    while (decimals < kMostDecimals && shown_beyond() != beyond) text = fixed(value, ++decimals);
    return text;
}

std::string change_text(const FigureVerdict& f) {
    // Equal printed means are the only way to get "unchanged". Otherwise the drop, being computed
    // from the printed units, is non-zero.
    if (f.baseline_printed == f.current_printed) return "unchanged";
    const double shown = std::fabs(f.drop_percent);
    // A faster figure stands to no limit; a slower one to its own.
    const std::string number = f.drop_percent > 0.0
                                   ? deciding_number(shown, 1, f.max_drop_percent, f.past_limit, false)
                                   : deciding_number(shown, 1, 0.0, true, false);
    return number + " % " + (f.drop_percent > 0.0 ? "slower" : "faster");
}

std::string shift_text(const FigureVerdict& f) {
    if (!f.shift_known) return "";
    const std::string shift = "shift " + slower_text(f.shift_percent);
    const std::string level = format_number("%g", kConfidence * kPercent) + " % CI";
    if (!f.interval_known) return shift + " (too few runs for a " + level + ")";
    // Each end of the interval is tested against kUnchanged so that it reads the same way
    // slower_text would print it.
    if (std::fabs(f.interval_low) < kUnchanged && std::fabs(f.interval_high) < kUnchanged) {  // no change either way
        return shift + " (" + level + " 0.0–0.0 %)";
    }
    if (f.interval_low >= kUnchanged) {  // slower throughout
        return shift + " (" + level + " " + fixed(f.interval_low, 1) + "–" + fixed(f.interval_high, 1) + " %)";
    }
    if (f.interval_high <= -kUnchanged) {  // faster throughout
        // Both ends are negative here, so negating them and swapping puts the smaller gain first:
        // -8.1 and -3.0 print as "3.0–8.1".
        return shift + " (" + level + " " + fixed(-f.interval_high, 1) + "–" + fixed(-f.interval_low, 1) + " %)";
    }
    // An interval that straddles zero names each end's own direction.
    return shift + " (" + level + " " + slower_text(f.interval_low) + " to " + slower_text(f.interval_high) + ")";
}

std::string figure_line(const FigureVerdict& f) {
    // An uncompared figure has no means worth printing, only its key and the reason.
    return f.compared ? describe_change(f) + ", " + judgement(f) : f.key + ": " + judgement(f);
}

namespace {

// The distinct values of one property over the parsed runs of a side.
template <typename Get>
std::set<std::string> values_of(const std::vector<const RunRecord*>& runs, Get get) {
    // Runs not parsed and runs lacking the property are skipped. The set sorts and removes
    // duplicates, so two sides with the same values in a different order compare equal.
    std::set<std::string> values;
    for (const RunRecord* run : runs) {
        if (!run->parsed) continue;
        const std::optional<std::string> v = get(run->report);
        if (v) values.insert(*v);
    }
    return values;
}

std::string joined(const std::set<std::string>& values) {
    return join(std::vector<std::string>(values.begin(), values.end()), ", ");
}

// No signature unless vendor, family, model and stepping are all present.
std::optional<std::string> signature(const Report& r) {
    if (!r.vendor || !r.family || !r.model || !r.stepping) return std::nullopt;
    return processor_text(*r.vendor, r.family, r.model, r.stepping);
}

// One side pooled over all its run sets; `runs` holds every run, passed or failed.
struct Side {
    std::vector<std::string> sources;
    std::vector<const RunRecord*> runs;
    std::size_t completed = 0;  // runs that passed
};

// Records each failed run in `failed`, tagged with the side's `name`. The run pointers point into
// `sets`, so the Side must not outlive them.
Side pool(const std::vector<RunSet>& sets, const char* name, std::vector<FailedRun>& failed) {
    Side side;
    for (const RunSet& set : sets) {
        side.sources.push_back(set.source);
        for (std::size_t i = 0; i < set.runs.size(); ++i) {
            side.runs.push_back(&set.runs[i]);
            // An empty reason from run_failure is what counts a run as completed.
            const std::string why = run_failure(set.runs, i);
            if (why.empty()) {
                ++side.completed;
            } else {
                // Run numbers start at 1 within their own source.
                failed.push_back({name, set.source, i + 1, why});
            }
        }
    }
    return side;
}

// Collects one figure's value from each parsed run that has it, through the member pointer
// `field`.
std::vector<double> figure_values(const Side& side, std::optional<double> Report::*field) {
    std::vector<double> values;
    for (const RunRecord* run : side.runs) {
        const Report& r = run->report;
        if (!run->parsed || !(r.*field)) continue;
        // An arena time from a run whose block count is zero is dropped.
        if (field == &Report::arena_ns_per_block && r.arena_blocks == std::uint64_t{0}) continue;  // the arena failed
        values.push_back(*(r.*field));
    }
    return values;
}

}  // namespace

std::string side_text(const FigureVerdict& f, double mean, double stddev, std::size_t n) {
    const int decimals = figure_decimals(f);
    // One value has no spread to show, so the "±" appears only for two or more.
    return n > 1 ? fixed(mean, decimals) + " ± " + fixed(stddev, decimals) : fixed(mean, decimals);
}

// Lists the same conditions that judge_baseline turns into kStatusCheckFailed, so "ok" appears
// exactly when the status is kStatusOk.
std::string outcome_text(const BaselineVerdict& v) {
    std::vector<std::string> reasons;
    std::vector<std::string> regressed;
    for (const FigureVerdict& f : v.figures) {
        if (f.regression) regressed.push_back(f.key);
    }
    if (!regressed.empty()) reasons.push_back("regression in " + join(regressed, ", "));
    if (!v.differences.empty() && !v.allow_different) reasons.push_back("the sides are unlike");
    if (!v.partial.empty() && !v.allow_partial) {
        reasons.push_back(std::to_string(v.partial.size()) + " partial record" + (v.partial.size() > 1 ? "s" : ""));
    }
    if (!v.failed_runs.empty())
        reasons.push_back(std::to_string(v.failed_runs.size()) + " failed run" + (v.failed_runs.size() > 1 ? "s" : ""));
    for (const std::string& m : v.missing) reasons.push_back(m);
    return reasons.empty() ? "ok: no figure dropped past its limit, and every run passed"
                           : "FAILED: " + join(reasons, "; ");
}

// Only compared figures count. `judged` and `unjudged` record whether any of them was or was not
// noise-judged, and both can be true.
std::string noise_note(const BaselineVerdict& v) {
    bool judged = false;
    bool unjudged = false;
    std::size_t compared = 0;
    for (const FigureVerdict& f : v.figures) {
        if (!f.compared) continue;
        ++compared;
        (f.noise_judged ? judged : unjudged) = true;
    }
    std::string note;
    if (judged) {
        note = "noise: judged with the one-sided Mann-Whitney U test (are the current runs worse?) at alpha " +
               format_number("%g", kNoiseAlpha) +
               ", corrected with Holm's method for the figures tested together";
    }
    if (unjudged) {
        note += std::string(note.empty() ? "noise: " : "; ") + "no noise judgement was possible for " +
                (judged ? "some figures" : "any figure") + " with " + std::to_string(v.baseline_runs) + " and " +
                std::to_string(v.current_runs) + " runs, so the limit alone decides";
        // An overlap of 0.0 stands for runs that do not overlap at all. The count is corrected for
        // all compared figures. A result of 0 means no count up to kMostRunsAdvised could judge,
        // and nothing is added.
        const std::size_t enough =
            runs_for_p_below(0.0, static_cast<double>(compared), kNoiseAlpha, kMostRunsAdvised);
        if (enough > 0) note += "; " + std::to_string(enough) + " runs a side can judge";
    }
    return note;
}

// Tries the whole text as one limit for all three figures, then as comma-separated KEY=PCT items.
// Keys not named keep kDefaultMaxDrop.
DropLimitsResult parse_max_drop(std::string_view text) {
    DropLimitsResult result;
    double all = 0.0;
    if (parse_percent(text, all)) {
        result.ok = true;
        result.limits = {all, all, all};
        return result;
    }
    // All digits and dots but not accepted (such as "2000" or "1.2.3") is reported as a bad
    // percentage, not as a bad key.
    if (!text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos) {
        result.error = "'" + std::string(text) + "' is not a percentage from 0 to " +
                       format_number("%g", kLargestMaxDrop);
        return result;
    }
    std::set<std::string> seen;
    std::size_t start = 0;
    // The `<=` lets an empty text or a trailing comma produce an empty item, which fails as not
    // being KEY=PCT.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        const std::size_t equals = item.find('=');
        const std::string key(item.substr(0, equals));
        double value = 0.0;
        // A key outside single, peak and arena leaves `slot` null. An item without '=' takes the
        // whole item as its key.
        double* slot = key == "single"  ? &result.limits.single
                       : key == "peak"  ? &result.limits.peak
                       : key == "arena" ? &result.limits.arena
                                        : nullptr;
        if (equals == std::string_view::npos || slot == nullptr) {
            result.error = "'" + std::string(item) + "' is not PCT or KEY=PCT with the keys single, peak and arena";
            return result;
        }
        if (!parse_percent(item.substr(equals + 1), value)) {
            result.error = "'" + std::string(item) + "': the percentage is not a number from 0 to " +
                           format_number("%g", kLargestMaxDrop);
            return result;
        }
        // A repeated key is caught only after its value has parsed. On any error `ok` stays false,
        // although earlier items may already be stored.
        if (!seen.insert(key).second) {
            result.error = "'" + key + "' is given twice";
            return result;
        }
        *slot = value;
        // Past the last item, `comma` is text.size(), so `start` goes one beyond it and the loop
        // ends.
        start = comma + 1;
    }
    result.ok = true;
    return result;
}

namespace {

// For a drop past the limit that the test judged likely noise: what these
// run counts could show at best, and how many runs a side would show a drop
// whose runs overlap like these, corrected for `family` figures.
void advise(FigureVerdict& f, std::size_t family) {
    // Advice only for figures past their limit that the test could judge but found likely noise.
    f.advised = f.past_limit && f.noise_judged && f.p_holm >= kNoiseAlpha;
    if (!f.advised) return;
    // The smallest p-value, multiplied by the family size as Holm's first step would, is the best
    // these run counts can reach.
    const double factor = static_cast<double>(std::max<std::size_t>(family, 1));
    f.best_p = std::min(1.0, factor * smallest_p_value(f.baseline.size(), f.current.size()));
    const double pairs = static_cast<double>(f.baseline.size() * f.current.size());
    // The fraction of pairs in which the current run is not worse describes how the runs overlap.
    // `pairs` is non-zero here, because a noise-judged figure has values on both sides.
    f.runs_needed = runs_for_p_below((pairs - f.worse_pairs) / pairs, factor, kNoiseAlpha, kMostRunsAdvised);
}

}  // namespace

// Judges as if alone, with family 1. correct_for_family later overrides family, noise_judged,
// p_holm, regression and the advice.
FigureVerdict judge_figure(std::string key, std::string unit, bool higher_is_better, double max_drop_percent,
                           std::vector<double> baseline, std::vector<double> current) {
    FigureVerdict f;
    f.key = std::move(key);
    f.unit = std::move(unit);
    f.higher_is_better = higher_is_better;
    f.max_drop_percent = max_drop_percent;
    f.baseline = std::move(baseline);
    f.current = std::move(current);
    const FigureStats base = summarize(f.baseline);
    const FigureStats now = summarize(f.current);
    f.baseline_mean = base.mean;
    f.baseline_stddev = base.standard_deviation;
    f.current_mean = now.mean;
    f.current_stddev = now.standard_deviation;
    const int decimals = figure_decimals(f);
    f.baseline_printed = fixed(f.baseline_mean, decimals);
    f.current_printed = fixed(f.current_mean, decimals);
    // Decided in whole units of the printed means' last digit, and the limit
    // in millionths of a percent, so that a drop of exactly the limit is
    // within it: worse / base > limit / 100.
    const Wide base_units = printed_units(f.baseline_printed);
    const Wide now_units = printed_units(f.current_printed);
    const bool both = !f.baseline.empty() && !f.current.empty();
    // A baseline that prints as 0 or less cannot serve as the denominator of a percentage, so such
    // a figure is not compared.
    f.zero_baseline = both && base_units <= 0;
    f.compared = both && base_units > 0;
    // An uncompared figure keeps every later field at its default.
    if (!f.compared) return f;
    const Wide worse = higher_is_better ? base_units - now_units : now_units - base_units;
    // The limit is rounded to whole millionths of a percent: 5 % becomes 5,000,000.
    const auto limit = static_cast<Wide>(std::llround(max_drop_percent * kMillionths));
    // Adding 0.0 turns -0.0 into 0.0.
    f.drop_percent = static_cast<double>(worse) * kPercent / static_cast<double>(base_units) + 0.0;  // no "-0"
    // Worked example: baseline 40.00 (4000 units), current 38.00 (3800), worse 200. Then 200 × 1e8
    // = 2e10 and 5,000,000 × 4000 = 2e10. The product is not greater, so a drop of exactly 5 %
    // stays within a 5 % limit.
    f.past_limit = worse * static_cast<Wide>(kPercent * kMillionths) > limit * base_units;
    // The size of the change with its uncertainty, on the ratios of the runs.
    const RatioShift shift = hodges_lehmann_ratio(f.baseline, f.current, kConfidence);
    // Turns a ratio current/baseline into percent worse. For GB/s, 0.9 gives 10 % slower; for
    // ns/block, 1.1 gives 10 % slower.
    const auto slower = [&](double ratio) { return (higher_is_better ? 1.0 - ratio : ratio - 1.0) * kPercent + 0.0; };
    // With one run a side it would only repeat the change.
    f.shift_known = shift.known && f.baseline.size() > 1 && f.current.size() > 1;
    f.shift_percent = slower(shift.ratio);
    f.interval_known = shift.interval_known;
    // For GB/s the conversion reverses the order of the ratio's bounds, so min and max restore low
    // ≤ high.
    f.interval_low = std::min(slower(shift.low), slower(shift.high));
    f.interval_high = std::max(slower(shift.low), slower(shift.high));
    // One-sided: the runs of the worse side tend to lie below (GB/s) or
    // above (ns/block) the others.
    const std::vector<double>& low_when_worse = higher_is_better ? f.current : f.baseline;
    const std::vector<double>& high_when_worse = higher_is_better ? f.baseline : f.current;
    // worse_pairs is the total number of pairs less the U statistic of this ordering.
    f.worse_pairs = static_cast<double>(f.baseline.size() * f.current.size()) -
                    u_statistic(low_when_worse, high_when_worse);
    // The test is used only when samples of these sizes could reach alpha at their most separated;
    // one run a side never can.
    f.noise_judged = smallest_p_value(f.baseline.size(), f.current.size()) < kNoiseAlpha;
    if (f.noise_judged) {
        f.p_value = mann_whitney_below(low_when_worse, high_when_worse).p_value;
        f.p_holm = f.p_value;
        f.family = 1;
    }
    // Without a noise judgement, being past the limit alone makes a regression.
    f.regression = f.past_limit && (!f.noise_judged || f.p_holm < kNoiseAlpha);
    advise(f, f.family);
    return f;
}

// The family is the compared figures that were noise-judged alone. Each is judged again at family
// size m, and those that can no longer reach alpha lose their p-values.
void correct_for_family(std::vector<FigureVerdict>& figures) {
    std::vector<FigureVerdict*> family;
    for (FigureVerdict& f : figures) {
        if (f.compared && smallest_p_value(f.baseline.size(), f.current.size()) < kNoiseAlpha) family.push_back(&f);
    }
    const std::size_t m = family.size();
    for (FigureVerdict* f : family) {
        f->family = m;
        // The smallest p-value Holm's first step can pass is alpha / m.
        f->noise_judged =
            static_cast<double>(m) * smallest_p_value(f->baseline.size(), f->current.size()) < kNoiseAlpha;
        // Reset to 1 so that the figure is not sorted among the judged and no stale p-value is
        // printed.
        if (!f->noise_judged) f->p_value = f->p_holm = 1.0;
    }
    std::vector<FigureVerdict*> judged;
    for (FigureVerdict* f : family) {
        if (f->noise_judged) judged.push_back(f);
    }
    // Holm: the k-th smallest p-value times (m - k + 1), never below the one
    // before it, at most 1.
    std::stable_sort(judged.begin(), judged.end(),
                     [](const FigureVerdict* a, const FigureVerdict* b) { return a->p_value < b->p_value; });
    double running = 0.0;
    for (std::size_t k = 0; k < judged.size(); ++k) {
        // The multiplier counts down from m, which includes dropped figures. Example with m = 3
        // and p-values 0.01, 0.02, 0.04: the results are 0.03, then 0.04, then max(0.04, 0.04) =
        // 0.04.
        running = std::max(running, std::min(1.0, static_cast<double>(m - k) * judged[k]->p_value));
        judged[k]->p_holm = running;
    }
    for (FigureVerdict& f : figures) {
        if (!f.compared) continue;
        // Un-judged figures report a family of 0, so p_text and noise_note treat them as judged by
        // the limit alone.
        if (!f.noise_judged) f.family = 0;
        f.regression = f.past_limit && (!f.noise_judged || f.p_holm < kNoiseAlpha);
        // Every compared figure is advised with the full family size m, as its best p would be
        // corrected.
        advise(f, m);
    }
}

std::string describe_change(const FigureVerdict& f) {
    const std::string values = "(" + side_text(f, f.baseline_mean, f.baseline_stddev, f.baseline.size()) + " → " +
                               side_text(f, f.current_mean, f.current_stddev, f.current.size()) + " " + f.unit + ")";
    const std::string shift = shift_text(f);
    return f.key + ": " + change_text(f) + " " + values + (shift.empty() ? "" : ", " + shift);
}

// The order of steps matters. Partial records and failed runs are collected first, then
// differences in settings, then the three figures followed by the family correction. Missing data
// is checked last, and the status gathers everything.
BaselineVerdict judge_baseline(const std::vector<RunSet>& baseline, const std::vector<RunSet>& current,
                               const DropLimits& limits, bool allow_different, bool allow_partial) {
    BaselineVerdict v;
    v.limits = limits;
    v.allow_different = allow_different;
    v.allow_partial = allow_partial;
    // Both sides are walked with their names so that each partial record says which side it came
    // from.
    for (const auto& [name, sets] : {std::pair{"baseline", &baseline}, std::pair{"current", &current}}) {
        for (const RunSet& set : *sets) {
            std::vector<std::string> reasons = partial_reasons(set);
            if (!reasons.empty()) v.partial.push_back({name, set.source, std::move(reasons)});
        }
    }
    const Side base = pool(baseline, "baseline", v.failed_runs);
    const Side now = pool(current, "current", v.failed_runs);
    v.baseline_sources = base.sources;
    v.current_sources = now.sources;
    v.baseline_runs = base.runs.size();
    v.current_runs = now.runs.size();

    // A difference is recorded only when both sides report the property and their value sets
    // differ; a side with no value records none.
    const auto compare = [&](const char* what, auto get) {
        const std::set<std::string> a = values_of(base.runs, get);
        const std::set<std::string> b = values_of(now.runs, get);
        if (!a.empty() && !b.empty() && a != b) v.differences.push_back({what, joined(a), joined(b)});
    };
    compare("buffer length", [](const Report& r) -> std::optional<std::string> {
        if (!r.buffer_bytes) return std::nullopt;
        return std::to_string(*r.buffer_bytes) + " bytes";
    });
    compare("thread count", [](const Report& r) -> std::optional<std::string> {
        if (!r.threads) return std::nullopt;
        return std::to_string(*r.threads);
    });
    compare("processor", signature);

    // The figures are judged in the fixed order single, peak, arena, each with its own limit.
    const std::pair<const char*, double> judged[] = {
        {"single", limits.single}, {"peak", limits.peak}, {"arena", limits.arena}};
    for (const auto& [name, limit] : judged) {
        const Figure& f = figure_named(name);
        v.figures.push_back(judge_figure(f.name, f.unit, f.higher_is_better, limit, figure_values(base, f.field),
                                         figure_values(now, f.field)));
    }
    // Must follow every judge_figure call, since it rewrites the regressions that the status below
    // reads.
    correct_for_family(v.figures);

    // Nothing measured passes nothing: a side without a completed run, or a
    // figure that one side has and the other lacks, is a failed check.
    if (base.completed == 0) v.missing.push_back("no completed run on the baseline side");
    if (now.completed == 0) v.missing.push_back("no completed run on the current side");
    // Per-figure gaps are reported only when both sides have a completed run, so a side without
    // one is not also listed figure by figure.
    if (v.missing.empty()) {
        for (const FigureVerdict& f : v.figures) {
            if (f.zero_baseline) {
                v.missing.push_back(f.key + ": the baseline's mean prints as " + f.baseline_printed + " " + f.unit +
                                    ", from which no change can be judged");
            }
            if (f.baseline.empty() != f.current.empty()) {
                v.missing.push_back(f.key + ": no value on the " + (f.baseline.empty() ? "baseline" : "current") +
                                    " side");
            }
        }
    }

    // A difference or a partial record fails only when not allowed. Failed runs, missing data and
    // any regression always fail.
    bool failed = !v.failed_runs.empty() || !v.missing.empty() || (!v.differences.empty() && !allow_different) ||
                  (!v.partial.empty() && !allow_partial);
    for (const FigureVerdict& f : v.figures) failed = failed || f.regression;
    v.status = failed ? kStatusCheckFailed : kStatusOk;
    return v;
}

}  // namespace korvanex::report
