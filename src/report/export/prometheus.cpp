#include "export/prometheus.h"

#include <cstdio>

#include "analysis/fleet.h"
#include "analysis/runs.h"
#include "analysis/statistics.h"

namespace korvanex::report {

const std::vector<std::string> kResults = {"pass", "mismatch", "unsupported", "incomplete", "unreadable"};

namespace {

constexpr double kBytesPerGigabyte = 1e9;
constexpr double kSecondsPerNanosecond = 1e-9;

std::string run_result(const RunRecord& run) {
    if (!run.parsed) return "unreadable";
    if (run.report.outcome == Outcome::Pass && run.status != 0) return "incomplete";
    return outcome_name(run.report.outcome);
}

bool digits(const std::string& s, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string escaped(const std::string& text, bool quote) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '"' && quote) {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out;
}

using Label = std::pair<std::string, std::string>;

std::string sample(const std::string& name, const Metrics& m, std::vector<Label> labels, const std::string& value) {
    if (!m.report.empty()) labels.insert(labels.begin(), {"report", m.report});
    std::string line = name;
    if (!labels.empty()) {
        line += "{";
        for (std::size_t i = 0; i < labels.size(); ++i) {
            line += (i == 0 ? "" : ",") + labels[i].first + "=\"" + escaped(labels[i].second, true) + "\"";
        }
        line += "}";
    }
    return line + " " + value + "\n";
}

}  // namespace

std::optional<std::int64_t> unix_seconds(const std::string& utc) {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (utc.size() != 20 || utc[4] != '-' || utc[7] != '-' || utc[10] != 'T' || utc[13] != ':' || utc[16] != ':' ||
        utc[19] != 'Z' || !digits(utc, 0, 4, year) || !digits(utc, 5, 2, month) || !digits(utc, 8, 2, day) ||
        !digits(utc, 11, 2, hour) || !digits(utc, 14, 2, minute) || !digits(utc, 17, 2, second) || month < 1 ||
        month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
           minute * 60 + second;
}

Metrics metrics_of(const RunSet& set) {
    const HostSummary host = summarize_host(set);
    Metrics m;
    m.version = set.context.version;
    m.vendor = host.vendor;
    if (host.family && host.model && host.stepping) {
        m.signature = "family " + std::to_string(*host.family) + " model " + std::to_string(*host.model) +
                      " stepping " + std::to_string(*host.stepping);
    }
    m.buffer_bytes = host.buffer_bytes;
    bool compared = false;
    for (const RunRecord& run : set.runs) {
        const std::string result = run_result(run);
        if (m.result.empty() && result != "pass") m.result = result;
        if (run.parsed && run.report.invariant && *run.report.invariant != "UNSUPPORTED") compared = true;
    }
    if (set.runs.empty()) m.result = "unreadable";
    if (m.result.empty()) m.result = "pass";
    const bool disagree = !host.mismatches.empty() || !checksum_faults(set.runs).empty();
    if (disagree) m.result = "mismatch";
    if (compared) m.checksums_agree = !disagree;
    if (!host.single_gbps.empty()) m.single_bytes_per_second = median(host.single_gbps) * kBytesPerGigabyte;
    if (!host.peak_gbps.empty()) m.peak_bytes_per_second = median(host.peak_gbps) * kBytesPerGigabyte;
    if (!host.scaling.empty()) m.scaling = median(host.scaling);
    if (!host.arena_ns_per_block.empty()) {
        m.arena_seconds_per_block = median(host.arena_ns_per_block) * kSecondsPerNanosecond;
    }
    if (const std::optional<std::int64_t> start = unix_seconds(set.context.start_time)) {
        double end = static_cast<double>(*start);
        for (const RunRecord& run : set.runs) end += run.duration_seconds;
        m.last_run_unix_seconds = end;
    }
    return m;
}

std::string prometheus_text(const std::vector<Metrics>& records) {
    struct Family {
        const char* name;
        const char* help;
        std::optional<double> Metrics::*value;
    };
    const Family figures[] = {
        {"korvanex_single_thread_bytes_per_second", "Checksum throughput of one thread (median over the runs).",
         &Metrics::single_bytes_per_second},
        {"korvanex_peak_bytes_per_second", "Checksum throughput of all threads (median over the runs).",
         &Metrics::peak_bytes_per_second},
        {"korvanex_scaling_ratio", "Peak throughput over single-thread throughput (median over the runs).",
         &Metrics::scaling},
        {"korvanex_arena_seconds_per_block", "Arena allocation time per block (median over the runs).",
         &Metrics::arena_seconds_per_block},
        {"korvanex_last_run_timestamp_seconds", "Unix time at which the last run ended.",
         &Metrics::last_run_unix_seconds},
    };
    std::string text;
    const auto header = [&](const char* name, const char* help) {
        text += std::string("# HELP ") + name + " " + escaped(help, false) + "\n";
        text += std::string("# TYPE ") + name + " gauge\n";
    };
    for (const Family& f : figures) {
        bool any = false;
        for (const Metrics& m : records) any = any || (m.*f.value).has_value();
        if (!any) continue;
        header(f.name, f.help);
        for (const Metrics& m : records) {
            if (m.*f.value) text += sample(f.name, m, {}, number(*(m.*f.value)));
        }
    }
    bool any_buffer = false;
    bool any_agreement = false;
    for (const Metrics& m : records) {
        any_buffer = any_buffer || m.buffer_bytes.has_value();
        any_agreement = any_agreement || m.checksums_agree.has_value();
    }
    if (any_buffer) {
        header("korvanex_buffer_bytes", "Length of the test buffer.");
        for (const Metrics& m : records) {
            if (m.buffer_bytes) text += sample("korvanex_buffer_bytes", m, {}, std::to_string(*m.buffer_bytes));
        }
    }
    if (any_agreement) {
        header("korvanex_checksums_agree",
               "1 when every AVX2 checksum equals the scalar one and the runs agree, 0 on a mismatch.");
        for (const Metrics& m : records) {
            if (m.checksums_agree) text += sample("korvanex_checksums_agree", m, {}, *m.checksums_agree ? "1" : "0");
        }
    }
    if (records.empty()) return text;
    header("korvanex_outcome", "Outcome of the runs: 1 for the result that holds, 0 for the others.");
    for (const Metrics& m : records) {
        for (const std::string& result : kResults) {
            text += sample("korvanex_outcome", m, {{"result", result}}, m.result == result ? "1" : "0");
        }
    }
    header("korvanex_info", "Version of korvanex-report and the processor that ran the benchmark; always 1.");
    for (const Metrics& m : records) {
        text += sample("korvanex_info", m, {{"version", m.version}, {"vendor", m.vendor}, {"signature", m.signature}},
                       "1");
    }
    return text;
}

}  // namespace korvanex::report
