/*
 * Turns run records into gauges in the Prometheus text format. metrics_of reduces one RunSet to a
 * Metrics: figure medians scaled to base units, one result, checksum agreement, installed memory
 * and the time the last run ended. prometheus_text takes several such records and drops those
 * whose report label repeats, via distinct_records. It then writes each metric's HELP and TYPE
 * lines once, followed by one sample per record, and skips any metric that no record has a value
 * for. fleet_prometheus_text writes a Fleet's verdict counts, per-host verdicts and per-group
 * medians with the same header and sample helpers. It passes an empty Metrics, so its samples
 * carry no report label.
 */
#include "export/prometheus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "analysis/fleet.h"
#include "analysis/runs.h"
#include "analysis/statistics.h"
#include "export/text.h"
#include "model/run_outcome.h"

namespace korvanex::report {

// The order here is the order in which each record's outcome samples are written.
const std::vector<std::string> kResults = {"pass", "mismatch", "unsupported", "incomplete", "killed", "unreadable"};

namespace {

// Precedence, top to bottom: killed (a signal or a timeout), then unreadable, then a pass with a
// non-zero status as incomplete, and only then the report's own outcome name.
std::string run_result(const RunRecord& run) {
    // A run stopped for its time did not pass, whatever status it ended with.
    if (ending_signal(run.status) != 0 || !run.timed_out_after.empty()) return "killed";
    // A run that was not killed but whose report could not be parsed is unreadable, before its
    // outcome is looked at.
    if (!run.parsed) return "unreadable";
    // A passing report from a run that still exited with a non-zero status counts as incomplete
    // rather than pass.
    if (run.report.outcome == Outcome::Pass && run.status != 0) return "incomplete";
    return outcome_name(run.report.outcome);
}

// Prints with up to 15 significant digits and no trailing zeros. For example, 0.1 gives "0.1",
// 2.5e10 gives "25000000000" and 1e20 gives "1e+20".
std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

using Label = std::pair<std::string, std::string>;

// The labels are taken by value so the report label can be put first. Each value goes through
// prometheus_label, and a sample without labels has no braces at all. For example:
// name{report="a",result="pass"} 1.
std::string sample(const std::string& name, const Metrics& m, std::vector<Label> labels, const std::string& value) {
    if (!m.report.empty()) labels.insert(labels.begin(), {"report", m.report});
    std::string line = name;
    if (!labels.empty()) {
        line += "{";
        for (std::size_t i = 0; i < labels.size(); ++i) {
            line += (i == 0 ? "" : ",") + labels[i].first + "=\"" + prometheus_label(labels[i].second) + "\"";
        }
        line += "}";
    }
    return line + " " + value + "\n";
}

// The # HELP and # TYPE lines of a gauge.
void gauge_header(std::string& text, const std::string& name, const std::string& help) {
    text += "# HELP " + name + " " + prometheus_help(help) + "\n";
    text += "# TYPE " + name + " gauge\n";
}

}  // namespace

// The host summary gives the hardware and the figures' values. The runs give the result and
// whether checksums were compared, and the context's start time gives the end of the last run.
Metrics metrics_of(const RunSet& set) {
    const HostSummary host = summarize_host(set);
    Metrics m;
    m.version = set.context.version;
    m.vendor = host.vendor;
    m.signature = processor_signature(host.family, host.model, host.stepping);
    m.brand = host.cpu_brand;
    // The processor count is kept twice: as text for the info label and as a number for its own
    // gauge.
    if (host.logical_processors) m.logical_processors = std::to_string(*host.logical_processors);
    m.logical_processor_count = host.logical_processors;
    if (host.memory_total_gib) m.memory_total_gib = fixed(*host.memory_total_gib, 1);
    // The context's exact byte count is used only when the host has hardware data. Otherwise the
    // byte count is derived from the GiB figure as GiB x kBytesPerMiB x 1024, rounded to a whole
    // number.
    if (set.context.memory_total_bytes && host.has_hardware) {
        m.memory_total_bytes = static_cast<double>(*set.context.memory_total_bytes);
    } else if (host.memory_total_gib) {
        m.memory_total_bytes = std::round(*host.memory_total_gib * kBytesPerMiB * 1024.0);
    }
    m.buffer_bytes = host.buffer_bytes;
    bool compared = false;
    for (const RunRecord& run : set.runs) {
        const std::string result = run_result(run);
        // The result is the first run's result that is not "pass"; later failures do not replace
        // it.
        if (m.result.empty() && result != "pass") m.result = result;
        // Checksums count as compared once any parsed run reports an invariant other than
        // "UNSUPPORTED".
        if (run.parsed && run.report.invariant && *run.report.invariant != "UNSUPPORTED") compared = true;
    }
    // A set with no runs is unreadable. A set whose runs all passed gets "pass" on the next line.
    if (set.runs.empty()) m.result = "unreadable";
    if (m.result.empty()) m.result = "pass";
    // A checksum disagreement, within a run or between runs, overrides whatever result was chosen
    // above.
    const bool disagree = !host.mismatches.empty() || !checksum_faults(set.runs).empty();
    if (disagree) m.result = "mismatch";
    // checksums_agree is set only when some run compared checksums, so its gauge leaves such a
    // record out.
    if (compared) m.checksums_agree = !disagree;
    for (const Figure& figure : figures()) {
        const std::vector<double>& values = host.values[figure.index];
        // A figure with no values stays empty and gets no sample. Otherwise the median is scaled
        // by metric_scale into the metric's base unit.
        if (!values.empty()) m.figures[figure.index] = median(values) * figure.metric_scale;
    }
    // The end is the start time plus the sum of every run's duration. For example, a start of 1000
    // and runs of 2.5 s and 3 s give 1005.5. It stays empty when the start time cannot be turned
    // into Unix seconds.
    if (const std::optional<std::int64_t> start = unix_seconds(set.context.start_time)) {
        double end = static_cast<double>(*start);
        for (const RunRecord& run : set.runs) end += run.duration_seconds;
        m.last_run_unix_seconds = end;
    }
    return m;
}

// The first record with each report label is kept, including an empty label. For example, labels
// a, b, a, a keep the first a and b, and add a to `repeated` once. Any label already in `repeated`
// is not added again.
std::vector<Metrics> distinct_records(std::vector<Metrics> records, std::vector<std::string>& repeated) {
    std::set<std::string> seen;
    std::vector<Metrics> distinct;
    for (Metrics& m : records) {
        if (seen.insert(m.report).second) {
            distinct.push_back(std::move(m));
        } else if (std::find(repeated.begin(), repeated.end(), m.report) == repeated.end()) {
            repeated.push_back(m.report);
        }
    }
    return distinct;
}

std::string prometheus_text(std::vector<Metrics> records) {
    std::vector<std::string> repeated;
    // Dropping repeats first keeps every series below unique within a scrape.
    records = distinct_records(std::move(records), repeated);
    std::string text;
    const auto header = [&](const std::string& name, const std::string& help) { gauge_header(text, name, help); };
    // Writes nothing, not even HELP and TYPE, when no record has a value, so a metric never
    // appears without samples. `value` returns an optional double per record.
    const auto gauge = [&](const std::string& name, const std::string& help, auto value) {
        bool any = false;
        for (const Metrics& m : records) any = any || value(m).has_value();
        if (!any) return;
        header(name, help);
        for (const Metrics& m : records) {
            if (const std::optional<double> v = value(m)) text += sample(name, m, {}, number(*v));
        }
    };
    // One gauge per figure, named korvanex_ followed by the figure's metric name, with each
    // record's scaled median.
    for (const Figure& figure : figures()) {
        gauge(std::string("korvanex_") + figure.metric, std::string(figure.metric_help) + " (median over the runs).",
              [&](const Metrics& m) { return m.figures[figure.index]; });
    }
    gauge("korvanex_last_run_timestamp_seconds", "Unix time at which the last run ended.",
          [](const Metrics& m) { return m.last_run_unix_seconds; });
    gauge("korvanex_memory_total_bytes", "The machine's installed memory, whatever a container's limit.",
          [](const Metrics& m) { return m.memory_total_bytes; });
    // These flags decide, like `gauge` does for optional doubles, whether the integer and boolean
    // metrics below get a header.
    bool any_buffer = false;
    bool any_agreement = false;
    for (const Metrics& m : records) {
        any_buffer = any_buffer || m.buffer_bytes.has_value();
        any_agreement = any_agreement || m.checksums_agree.has_value();
    }
    bool any_processors = false;
    for (const Metrics& m : records) any_processors = any_processors || m.logical_processor_count.has_value();
    if (any_processors) {
        header("korvanex_logical_processors", "Logical processors the runs could use.");
        for (const Metrics& m : records) {
            if (m.logical_processor_count) {
                text += sample("korvanex_logical_processors", m, {}, std::to_string(*m.logical_processor_count));
            }
        }
    }
    if (any_buffer) {
        header("korvanex_buffer_bytes", "Length of the test buffer.");
        for (const Metrics& m : records) {
            if (m.buffer_bytes) text += sample("korvanex_buffer_bytes", m, {}, std::to_string(*m.buffer_bytes));
        }
    }
    if (any_agreement) {
        header("korvanex_checksums_agree",
               "1 when every AVX2 checksum equals the scalar one and the runs "
               "agree, 0 on a mismatch.");
        for (const Metrics& m : records) {
            if (m.checksums_agree) text += sample("korvanex_checksums_agree", m, {}, *m.checksums_agree ? "1" : "0");
        }
    }
    // With no records, the outcome and info metrics are left out too, since their samples exist
    // only per record.
    if (records.empty()) return text;
    header("korvanex_outcome", "Outcome of the runs: 1 for the result that holds, 0 for the others.");
    // Each record gets one sample per value in kResults, for six samples in all. Only the sample
    // for the record's own result is 1.
    for (const Metrics& m : records) {
        for (const std::string& result : kResults) {
            text += sample("korvanex_outcome", m, {{"result", result}}, m.result == result ? "1" : "0");
        }
    }
    header("korvanex_info",
           "Version of korvanex-report and the machine that ran "
           "the benchmark; always 1.");
    // The info sample is always 1. The machine details are its labels, and a missing buffer size
    // becomes an empty label.
    for (const Metrics& m : records) {
        text += sample("korvanex_info", m,
                       {{"version", m.version},
                        {"vendor", m.vendor},
                        {"signature", m.signature},
                        {"brand", m.brand},
                        {"logical_processors", m.logical_processors},
                        {"memory_total_gib", m.memory_total_gib},
                        {"buffer_bytes", m.buffer_bytes ? std::to_string(*m.buffer_bytes) : ""}},
                       "1");
    }
    return text;
}

std::string fleet_prometheus_text(const Fleet& fleet) {
    std::string text;
    // An empty Metrics has an empty report, so sample adds no report label to fleet series.
    const Metrics none;
    const auto header = [&](const std::string& name, const std::string& help) { gauge_header(text, name, help); };
    header("korvanex_fleet_generated_timestamp_seconds", "When the fleet was judged, in Unix seconds.");
    // The generation time is written as an integer with std::to_string, not through number().
    text += sample("korvanex_fleet_generated_timestamp_seconds", none, {}, std::to_string(fleet.generated));
    header("korvanex_fleet_hosts", "Hosts with the verdict.");
    // Each listed verdict gets a sample, even when no host has it, so its count reads 0 rather
    // than going missing.
    for (const Verdict v :
         {Verdict::Ok, Verdict::Slow, Verdict::Unlike, Verdict::Mismatch, Verdict::Failed, Verdict::Missing}) {
        text += sample("korvanex_fleet_hosts", none, {{"verdict", verdict_name(v)}},
                       std::to_string(count_verdict(fleet, v)));
    }
    header("korvanex_fleet_host_verdict",
           "The fleet's verdict on the host, as the verdict label; always 1. The group label stays the same while "
           "the group's hardware does.");
    for (const FleetHost& h : fleet.hosts) {
        // A host with a negative group index gets an empty group label. Otherwise its group's key
        // is looked up by that index.
        const std::string group = h.group < 0 ? "" : fleet.groups[static_cast<std::size_t>(h.group)].key;
        text += sample("korvanex_fleet_host_verdict", none,
                       {{"host", h.host}, {"verdict", verdict_name(h.verdict)}, {"group", group}}, "1");
    }
    const auto group_labels = [](const FleetGroup& g) {
        const std::string signature = processor_signature(g.family, g.model, g.stepping);
        return std::vector<Label>{{"group", g.key},
                                  {"vendor", g.vendor},
                                  {"signature", signature},
                                  {"brand", g.cpu_brand},
                                  {"buffer_bytes", g.buffer_bytes ? std::to_string(*g.buffer_bytes) : ""}};
    };
    // With no groups, the per-group metrics and their headers are left out.
    if (fleet.groups.empty()) return text;
    header("korvanex_fleet_group_hosts", "Hosts in the group.");
    for (const FleetGroup& g : fleet.groups) {
        text += sample("korvanex_fleet_group_hosts", none, group_labels(g), std::to_string(g.hosts));
    }
    for (const Figure& figure : figures()) {
        // Only fleet-judged figures get a per-group gauge.
        if (!figure.fleet_judged) continue;
        const std::string name = std::string("korvanex_fleet_group_") + figure.metric;
        header(name,
               "The group's median of its hosts' medians (hosts neither "
               "failed nor unlike).");
        for (const FleetGroup& g : fleet.groups) {
            const GroupFigure& f = g.figures[figure.index];
            // A group whose figure has no counted hosts gets no sample for that figure. Others get
            // the median scaled like the host figures.
            if (f.count > 0) text += sample(name, none, group_labels(g), number(f.median * figure.metric_scale));
        }
    }
    return text;
}

}  // namespace korvanex::report
