#include "analysis/baseline.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "analysis/soak.h"
#include "analysis/statistics.h"
#include "model/status.h"

#include "model/format.h"
#include "model/version.h"

#include "model/run_outcome.h"

namespace korvanex::report {

namespace {

constexpr double kPercent = 100.0;
constexpr double kUnchanged = 0.05;  // a change that prints as 0.0 %

bool parse_percent(std::string_view text, double& value) {
    const std::string s(text);
    if (s.empty() || s.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && errno == 0 && std::isfinite(value);
}

const char* value_format(const FigureVerdict& f) { return f.unit == "GB/s" ? "%.1f" : "%.3f"; }

std::string side_text(const FigureVerdict& f, double mean, double stddev, std::size_t n) {
    const char* format = value_format(f);
    return n > 1 ? format_number(format, mean) + " ± " + format_number(format, stddev) : format_number(format, mean);
}

// "within the 5 % limit", "a regression: past the 5 % limit, U test p = 0.008", ...
std::string judgement(const FigureVerdict& f) {
    const std::string limit = "the " + format_number("%g", f.max_drop_percent) + " % limit";
    if (!f.compared) {
        return f.baseline.empty() && f.current.empty() ? "no value on either side"
               : f.baseline.empty()                    ? "no value on the baseline side"
                                                       : "no value on the current side";
    }
    const std::string p = f.noise_judged ? "U test p = " + format_number("%.3f", f.p_value) : "";
    if (f.regression) return "a regression: past " + limit + (p.empty() ? "" : ", " + p);
    if (f.past_limit) return "past " + limit + " but likely noise (" + p + ")";
    return "within " + limit + (p.empty() ? "" : " (" + p + ")");
}

std::string figure_line(const FigureVerdict& f) {
    return f.compared ? describe_change(f) + ", " + judgement(f) : f.key + ": " + judgement(f);
}

// The distinct values of one property over the parsed runs of a side.
template <typename Get>
std::set<std::string> values_of(const std::vector<const RunRecord*>& runs, Get get) {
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

std::optional<std::string> signature(const Report& r) {
    if (!r.vendor || !r.family || !r.model || !r.stepping) return std::nullopt;
    return *r.vendor + " family " + std::to_string(*r.family) + ", model " + std::to_string(*r.model) + ", stepping " +
           std::to_string(*r.stepping);
}

struct Side {
    std::vector<std::string> sources;
    std::vector<const RunRecord*> runs;
};

Side pool(const std::vector<RunSet>& sets, const char* name, std::vector<FailedRun>& failed) {
    Side side;
    for (const RunSet& set : sets) {
        side.sources.push_back(set.source);
        for (std::size_t i = 0; i < set.runs.size(); ++i) {
            side.runs.push_back(&set.runs[i]);
            if (!run_passed(set.runs[i])) failed.push_back({name, set.source, i + 1, run_failure(set.runs[i])});
        }
    }
    return side;
}

std::vector<double> figure_values(const Side& side, std::optional<double> Report::*field) {
    std::vector<double> values;
    for (const RunRecord* run : side.runs) {
        const Report& r = run->report;
        if (!run->parsed || !(r.*field)) continue;
        if (field == &Report::arena_ns_per_block && r.arena_blocks == std::uint64_t{0}) continue;  // the arena failed
        values.push_back(*(r.*field));
    }
    return values;
}

nlohmann::ordered_json side_json(const std::vector<double>& values, double mean, double stddev) {
    nlohmann::ordered_json j;
    j["n"] = values.size();
    j["values"] = values;
    j["mean"] = values.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(mean);
    j["stddev"] = values.size() < 2 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(stddev);
    return j;
}

std::string outcome_text(const BaselineVerdict& v) {
    std::vector<std::string> reasons;
    std::vector<std::string> regressed;
    for (const FigureVerdict& f : v.figures) {
        if (f.regression) regressed.push_back(f.key);
    }
    if (!regressed.empty()) reasons.push_back("regression in " + join(regressed, ", "));
    if (!v.differences.empty() && !v.allow_different) reasons.push_back("the sides are unlike");
    if (!v.failed_runs.empty())
        reasons.push_back(std::to_string(v.failed_runs.size()) + " failed run" + (v.failed_runs.size() > 1 ? "s" : ""));
    return reasons.empty() ? "ok: no figure dropped past its limit, and every run passed"
                           : "FAILED: " + join(reasons, "; ");
}

std::string noise_note(const BaselineVerdict& v) {
    bool judged = false;
    bool unjudged = false;
    for (const FigureVerdict& f : v.figures) {
        if (!f.compared) continue;
        (f.noise_judged ? judged : unjudged) = true;
    }
    std::string note;
    if (judged) {
        note = "noise: judged with the two-sided Mann-Whitney U test at alpha " + format_number("%g", kNoiseAlpha);
    }
    if (unjudged) {
        note += std::string(note.empty() ? "noise: " : "; ") + "no noise judgement was possible for " +
                (judged ? "some figures" : "any figure") + " with " + std::to_string(v.baseline_runs) + " and " +
                std::to_string(v.current_runs) + " runs, so the limit alone decides";
    }
    return note;
}

}  // namespace

DropLimitsResult parse_max_drop(std::string_view text) {
    DropLimitsResult result;
    double all = 0.0;
    if (parse_percent(text, all)) {
        result.ok = true;
        result.limits = {all, all, all};
        return result;
    }
    std::set<std::string> seen;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        const std::size_t equals = item.find('=');
        const std::string key(item.substr(0, equals));
        double value = 0.0;
        double* slot = key == "single"  ? &result.limits.single
                       : key == "peak"  ? &result.limits.peak
                       : key == "arena" ? &result.limits.arena
                                        : nullptr;
        if (equals == std::string_view::npos || slot == nullptr) {
            result.error = "'" + std::string(item) + "' is not PCT or KEY=PCT with the keys single, peak and arena";
            return result;
        }
        if (!parse_percent(item.substr(equals + 1), value)) {
            result.error = "'" + std::string(item) + "': the percentage is not a number of 0 or more";
            return result;
        }
        if (!seen.insert(key).second) {
            result.error = "'" + key + "' is given twice";
            return result;
        }
        *slot = value;
        start = comma + 1;
    }
    result.ok = true;
    return result;
}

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
    f.compared = !f.baseline.empty() && !f.current.empty() && f.baseline_mean != 0.0;
    if (!f.compared) return f;
    const double change = (f.current_mean - f.baseline_mean) / f.baseline_mean * kPercent;
    f.drop_percent = (higher_is_better ? -change : change) + 0.0;  // + 0.0: no "-0"
    f.past_limit = f.drop_percent > max_drop_percent;
    f.noise_judged = smallest_p_value(f.baseline.size(), f.current.size()) < kNoiseAlpha;
    if (f.noise_judged) f.p_value = mann_whitney_u(f.baseline, f.current).p_value;
    f.regression = f.past_limit && (!f.noise_judged || f.p_value < kNoiseAlpha);
    return f;
}

std::string describe_change(const FigureVerdict& f) {
    const std::string values = "(" + side_text(f, f.baseline_mean, f.baseline_stddev, f.baseline.size()) + " → " +
                               side_text(f, f.current_mean, f.current_stddev, f.current.size()) + " " + f.unit + ")";
    if (std::fabs(f.drop_percent) < kUnchanged) return f.key + ": unchanged " + values;
    return f.key + ": " + format_number("%.1f", std::fabs(f.drop_percent)) + " % " +
           (f.drop_percent > 0.0 ? "slower " : "faster ") + values;
}

BaselineVerdict judge_baseline(const std::vector<RunSet>& baseline, const std::vector<RunSet>& current,
                               const DropLimits& limits, bool allow_different) {
    BaselineVerdict v;
    v.limits = limits;
    v.allow_different = allow_different;
    const Side base = pool(baseline, "baseline", v.failed_runs);
    const Side now = pool(current, "current", v.failed_runs);
    v.baseline_sources = base.sources;
    v.current_sources = now.sources;
    v.baseline_runs = base.runs.size();
    v.current_runs = now.runs.size();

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

    const std::pair<const char*, double> judged[] = {
        {"single", limits.single}, {"peak", limits.peak}, {"arena", limits.arena}};
    for (const auto& [name, limit] : judged) {
        const Figure& f = figure_named(name);
        v.figures.push_back(judge_figure(f.name, f.unit, f.higher_is_better, limit, figure_values(base, f.field),
                                         figure_values(now, f.field)));
    }

    bool failed = !v.failed_runs.empty() || (!v.differences.empty() && !allow_different);
    for (const FigureVerdict& f : v.figures) failed = failed || f.regression;
    v.status = failed ? kStatusCheckFailed : kStatusOk;
    return v;
}

void print_baseline_verdict(std::FILE* out, const BaselineVerdict& v) {
    std::fprintf(out, "baseline: %s (%zu run%s)\n", join(v.baseline_sources, ", ").c_str(), v.baseline_runs,
                 v.baseline_runs == 1 ? "" : "s");
    std::fprintf(out, "current:  %s (%zu run%s)\n", join(v.current_sources, ", ").c_str(), v.current_runs,
                 v.current_runs == 1 ? "" : "s");
    for (const Difference& d : v.differences) {
        std::fprintf(out, "unlike: %s %s on the baseline, %s now%s\n", d.what.c_str(), d.baseline.c_str(),
                     d.current.c_str(), v.allow_different ? " (allowed by --allow-different)" : "");
    }
    for (const FailedRun& r : v.failed_runs) {
        std::fprintf(out, "failed run: %s %s, run %zu: %s\n", r.side.c_str(), r.source.c_str(), r.run, r.what.c_str());
    }
    for (const FigureVerdict& f : v.figures) std::fprintf(out, "%s\n", figure_line(f).c_str());
    const std::string note = noise_note(v);
    if (!note.empty()) std::fprintf(out, "%s\n", note.c_str());
    std::fprintf(out, "verdict: %s\n", outcome_text(v).c_str());
}

nlohmann::ordered_json baseline_to_json(const BaselineVerdict& v) {
    nlohmann::ordered_json j;
    j["schema"] = kRecordSchema;
    j["version"] = companion_version();
    j["kind"] = "baseline-comparison";
    j["status"] = v.status;
    j["verdict"] = outcome_text(v);
    j["baseline"] = {{"sources", v.baseline_sources}, {"runs", v.baseline_runs}};
    j["current"] = {{"sources", v.current_sources}, {"runs", v.current_runs}};
    j["noise_test"] = {{"name", "Mann-Whitney U, two-sided"}, {"alpha", kNoiseAlpha}};
    j["allow_different"] = v.allow_different;
    j["differences"] = nlohmann::ordered_json::array();
    for (const Difference& d : v.differences) {
        j["differences"].push_back({{"what", d.what}, {"baseline", d.baseline}, {"current", d.current}});
    }
    j["failed_runs"] = nlohmann::ordered_json::array();
    for (const FailedRun& r : v.failed_runs) {
        j["failed_runs"].push_back({{"side", r.side}, {"source", r.source}, {"run", r.run}, {"what", r.what}});
    }
    j["figures"] = nlohmann::ordered_json::array();
    for (const FigureVerdict& f : v.figures) {
        nlohmann::ordered_json fj;
        fj["key"] = f.key;
        fj["unit"] = f.unit;
        fj["max_drop_percent"] = f.max_drop_percent;
        fj["baseline"] = side_json(f.baseline, f.baseline_mean, f.baseline_stddev);
        fj["current"] = side_json(f.current, f.current_mean, f.current_stddev);
        fj["drop_percent"] = f.compared ? nlohmann::ordered_json(f.drop_percent) : nlohmann::ordered_json(nullptr);
        fj["past_limit"] = f.past_limit;
        fj["p_value"] = f.noise_judged ? nlohmann::ordered_json(f.p_value) : nlohmann::ordered_json(nullptr);
        fj["regression"] = f.regression;
        fj["text"] = figure_line(f);
        j["figures"].push_back(fj);
    }
    return j;
}

std::string baseline_markdown(const BaselineVerdict& v) {
    std::string md = "## korvanex baseline comparison: " + outcome_text(v) + "\n\n";
    md += "Baseline: " + join(v.baseline_sources, ", ") + " (" + std::to_string(v.baseline_runs) +
          " runs); current: " + join(v.current_sources, ", ") + " (" + std::to_string(v.current_runs) + " runs).\n\n";
    md += "| figure | baseline | current | change | limit | U test p | verdict |\n";
    md += "|---|---|---|---|---|---|---|\n";
    for (const FigureVerdict& f : v.figures) {
        const std::string base =
            f.baseline.empty() ? "-"
                               : side_text(f, f.baseline_mean, f.baseline_stddev, f.baseline.size()) + " " + f.unit;
        const std::string now =
            f.current.empty() ? "-" : side_text(f, f.current_mean, f.current_stddev, f.current.size()) + " " + f.unit;
        const std::string change = !f.compared ? "-"
                                   : std::fabs(f.drop_percent) < kUnchanged
                                       ? "unchanged"
                                       : format_number("%.1f", std::fabs(f.drop_percent)) + " % " +
                                             (f.drop_percent > 0.0 ? "slower" : "faster");
        const std::string verdict = !f.compared    ? "not compared"
                                    : f.regression ? "**regression**"
                                    : f.past_limit ? "noise"
                                                   : "ok";
        md += "| " + f.key + " | " + base + " | " + now + " | " + change + " | " +
              format_number("%g", f.max_drop_percent) + " % | " +
              (f.noise_judged ? format_number("%.3f", f.p_value) : "-") + " | " + verdict + " |\n";
    }
    const std::string note = noise_note(v);
    if (!note.empty()) md += "\n" + note + ".\n";
    if (!v.differences.empty()) {
        md += "\nUnlike sides" + std::string(v.allow_different ? " (allowed by `--allow-different`)" : "") + ":\n\n";
        for (const Difference& d : v.differences) {
            md += "- " + d.what + ": " + d.baseline + " on the baseline, " + d.current + " now\n";
        }
    }
    if (!v.failed_runs.empty()) {
        md += "\nFailed runs:\n\n";
        for (const FailedRun& r : v.failed_runs) {
            md += "- " + r.side + " `" + r.source + "`, run " + std::to_string(r.run) + ": " + r.what + "\n";
        }
    }
    return md;
}

}  // namespace korvanex::report
