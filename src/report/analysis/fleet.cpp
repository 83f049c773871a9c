#include "analysis/fleet.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "analysis/compare.h"
#include "analysis/runs.h"
#include "analysis/statistics.h"

#include "model/format.h"
#include "model/version.h"

namespace korvanex::report {

namespace {

constexpr double kPercent = 100.0;
constexpr int kFirstSignal = 128;  // a status above this: killed by signal (status - 128)
constexpr int kStatusNoBuffer = 3;
constexpr int kStatusThreadStart = 4;

std::optional<double> median_if_any(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    return median(values);
}

GroupFigure group_figure(const std::vector<double>& values) {
    GroupFigure f;
    f.count = values.size();
    if (values.empty()) return f;
    f.median = median(values);
    f.mad = median_absolute_deviation(values, f.median);
    const double half_width = kBandWidth * kMadScale * f.mad;
    f.low = f.median - half_width;
    f.high = f.median + half_width;
    return f;
}

// "node2" before "node10": runs of digits compare by value.
bool natural_less(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            std::size_t si = i;
            std::size_t sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            const int order = a.compare(si, ei - si, b, sj, ej - sj);
            if (order != 0) return order < 0;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

std::string run_failure(std::size_t index, const RunRecord& run) {
    const std::string prefix = "run " + std::to_string(index + 1) + ": ";
    if (!run.parsed) return prefix + "no report: " + run.error;
    switch (run.report.outcome) {
        case Outcome::Unsupported:
            return prefix + "AVX2 is not usable";
        case Outcome::Incomplete:
            if (run.status > kFirstSignal) {
                return prefix + "killed by signal " + std::to_string(run.status - kFirstSignal);
            }
            if (run.status == kStatusNoBuffer) return prefix + "no test buffer (status 3)";
            if (run.status == kStatusThreadStart) return prefix + "the all-thread team could not start (status 4)";
            return prefix + "the report ends early (status " + std::to_string(run.status) + ")";
        default:
            return prefix + "status " + std::to_string(run.status) + " after a complete report";
    }
}

void take_hardware(HostSummary& host, const RunContext& context, const Report& r) {
    // The first report that reached the buffer; until then, the first with
    // the processor's section.
    if (!r.vendor || (host.has_hardware && (host.buffer_bytes || !r.buffer_bytes))) return;
    host.has_hardware = true;
    host.vendor = *r.vendor;
    host.family = r.family;
    host.model = r.model;
    host.stepping = r.stepping;
    host.cpu_brand = context.cpu_brand;
    host.logical_processors = r.logical_lanes;
    if (!host.logical_processors && context.logical_processors) host.logical_processors = *context.logical_processors;
    host.memory_total_gib = r.memory_total_gib;
    host.buffer_bytes = r.buffer_bytes;
}

void add_checksum(HostSummary& host, std::uint64_t length, std::int64_t sum) {
    const std::pair<std::uint64_t, std::int64_t> entry{length, sum};
    if (std::find(host.checksums.begin(), host.checksums.end(), entry) == host.checksums.end()) {
        host.checksums.push_back(entry);
    }
}

using Field = std::optional<double> FleetHost::*;

struct SlowCheck {
    const char* name;
    Field field;
    GroupFigure FleetGroup::*figure;
};

const SlowCheck kSlowChecks[] = {
    {"single", &FleetHost::single_gbps, &FleetGroup::single_gbps},
    {"peak", &FleetHost::peak_gbps, &FleetGroup::peak_gbps},
};


}  // namespace

const char* verdict_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::Mismatch: return "mismatch";
        case Verdict::Failed: return "failed";
        case Verdict::Missing: return "missing";
        case Verdict::Slow: return "slow";
        default: return "ok";
    }
}

HostSummary summarize_host(const RunSet& set) {
    HostSummary host;
    host.host = set.context.host;
    host.source = set.source;
    host.sources = 1;
    host.runs = set.runs.size();
    if (set.runs.empty()) host.failures.push_back("no runs");
    for (std::size_t i = 0; i < set.runs.size(); ++i) {
        const RunRecord& run = set.runs[i];
        const Report& r = run.report;
        if (run.parsed) take_hardware(host, set.context, r);
        std::vector<std::string> faults = run.parsed ? run_checksum_faults(i, r) : std::vector<std::string>{};
        if (run.parsed && r.outcome == Outcome::Mismatch && faults.empty()) {
            faults.push_back("run " + std::to_string(i + 1) + ": invariant MISMATCH");
        }
        if (!faults.empty()) {
            host.mismatches.insert(host.mismatches.end(), faults.begin(), faults.end());
        } else if (!run.parsed || r.outcome != Outcome::Pass || run.status != 0) {
            host.failures.push_back(run_failure(i, run));
        }
        if (!run.parsed) continue;
        if (r.single_gbps) host.single_gbps.push_back(*r.single_gbps);
        if (r.peak_gbps) host.peak_gbps.push_back(*r.peak_gbps);
        if (r.scaling) host.scaling.push_back(*r.scaling);
        if (r.arena_ns_per_block) host.arena_ns_per_block.push_back(*r.arena_ns_per_block);
        if (r.buffer_bytes && r.scalar_checksum) {
            add_checksum(host, *r.buffer_bytes, *r.scalar_checksum);
        }
    }
    return host;
}

HostSummary unreadable_host(const std::string& host, const std::string& source, const std::string& reason) {
    HostSummary h;
    h.host = host;
    h.source = source;
    h.sources = 1;
    h.failures.push_back(reason);
    return h;
}

void merge_host(HostSummary& into, HostSummary more) {
    const auto known = [](const HostSummary& h) { return h.buffer_bytes ? 2 : h.has_hardware ? 1 : 0; };
    if (known(more) > known(into)) {
        const std::string host = into.host;
        const std::string source = into.source;
        std::swap(into, more);
        into.host = host;
        into.source = source;
    }
    into.sources += more.sources;
    into.runs += more.runs;
    const auto append = [](auto& to, auto& from) { to.insert(to.end(), from.begin(), from.end()); };
    append(into.single_gbps, more.single_gbps);
    append(into.peak_gbps, more.peak_gbps);
    append(into.scaling, more.scaling);
    append(into.arena_ns_per_block, more.arena_ns_per_block);
    append(into.failures, more.failures);
    append(into.mismatches, more.mismatches);
    for (const auto& [length, sum] : more.checksums) add_checksum(into, length, sum);
}

namespace {

using GroupKey = std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t, std::string, std::uint64_t,
                            std::int64_t, std::uint64_t>;

// Memory is compared as the report prints it, to 0.1 GiB.
GroupKey group_key(const HostSummary& h) {
    return {h.vendor,
            h.family.value_or(0),
            h.model.value_or(0),
            h.stepping.value_or(0),
            h.cpu_brand,
            h.logical_processors.value_or(0),
            static_cast<std::int64_t>(std::llround(h.memory_total_gib.value_or(0.0) * 10.0)),
            h.buffer_bytes.value_or(0)};
}

constexpr std::size_t kMaxReasons = 3;

std::string joined_reasons(const std::vector<std::string>& reasons) {
    std::string text;
    for (std::size_t i = 0; i < reasons.size() && i < kMaxReasons; ++i) text += (i == 0 ? "" : "; ") + reasons[i];
    if (reasons.size() > kMaxReasons) text += "; and " + std::to_string(reasons.size() - kMaxReasons) + " more";
    return text;
}

}  // namespace

Fleet judge_fleet(std::vector<HostSummary> hosts, const FleetSettings& settings) {
    Fleet fleet;
    fleet.max_drop_percent = settings.max_drop_percent;

    // One summary per host, however many inputs it came from.
    std::stable_sort(hosts.begin(), hosts.end(),
                     [](const HostSummary& a, const HostSummary& b) { return a.host < b.host; });
    std::size_t unique = 0;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (unique > 0 && hosts[unique - 1].host == hosts[i].host) {
            merge_host(hosts[unique - 1], std::move(hosts[i]));
        } else {
            if (unique != i) hosts[unique] = std::move(hosts[i]);
            ++unique;
        }
    }
    hosts.resize(unique);

    // Groups, largest first.
    std::map<GroupKey, std::size_t> sizes;
    const auto grouped = [](const HostSummary& h) { return h.has_hardware && h.buffer_bytes.has_value(); };
    for (const HostSummary& h : hosts) {
        if (grouped(h)) ++sizes[group_key(h)];
    }
    std::vector<std::pair<GroupKey, std::size_t>> order(sizes.begin(), sizes.end());
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::map<GroupKey, int> index;
    for (const auto& [key, size] : order) {
        index[key] = static_cast<int>(fleet.groups.size());
        FleetGroup g;
        g.id = "g" + std::to_string(fleet.groups.size() + 1);
        g.hosts = size;
        fleet.groups.push_back(g);
    }

    for (HostSummary& h : hosts) {
        FleetHost f;
        f.host = h.host;
        f.source = h.source;
        f.runs = h.runs;
        f.single_gbps = median_if_any(h.single_gbps);
        f.peak_gbps = median_if_any(h.peak_gbps);
        f.scaling = median_if_any(h.scaling);
        f.arena_ns_per_block = median_if_any(h.arena_ns_per_block);
        if (grouped(h)) {
            f.group = index[group_key(h)];
            FleetGroup& g = fleet.groups[static_cast<std::size_t>(f.group)];
            if (g.vendor.empty()) {
                g.vendor = h.vendor;
                g.family = h.family;
                g.model = h.model;
                g.stepping = h.stepping;
                g.cpu_brand = h.cpu_brand;
                g.logical_processors = h.logical_processors;
                g.memory_total_gib = h.memory_total_gib;
                g.buffer_bytes = h.buffer_bytes;
            }
        }
        std::vector<std::string> mismatches = std::move(h.mismatches);
        for (std::string& d : differing_checksums(h.checksums)) mismatches.push_back(std::move(d));
        if (!mismatches.empty()) {
            f.verdict = Verdict::Mismatch;
            f.reason = joined_reasons(mismatches);
        } else if (!h.failures.empty()) {
            f.verdict = Verdict::Failed;
            f.reason = joined_reasons(h.failures);
        } else if (f.group < 0) {
            f.verdict = Verdict::Failed;
            f.reason = "no report that reached the test buffer";
        }
        fleet.hosts.push_back(std::move(f));
    }
    hosts.clear();

    // Each group's figures, from its hosts that did not fail.
    const std::pair<Field, GroupFigure FleetGroup::*> figures[] = {
        {&FleetHost::single_gbps, &FleetGroup::single_gbps},
        {&FleetHost::peak_gbps, &FleetGroup::peak_gbps},
        {&FleetHost::scaling, &FleetGroup::scaling},
        {&FleetHost::arena_ns_per_block, &FleetGroup::arena_ns_per_block},
    };
    for (const auto& [field, figure] : figures) {
        std::vector<std::vector<double>> values(fleet.groups.size());
        for (const FleetHost& f : fleet.hosts) {
            if (f.group >= 0 && f.verdict != Verdict::Failed && f.*field) {
                values[static_cast<std::size_t>(f.group)].push_back(*(f.*field));
            }
        }
        for (std::size_t g = 0; g < fleet.groups.size(); ++g) fleet.groups[g].*figure = group_figure(values[g]);
    }

    // Slow: below the median by more than the allowed drop, and outside the band.
    for (FleetHost& f : fleet.hosts) {
        if (f.verdict != Verdict::Ok) continue;
        const FleetGroup& g = fleet.groups[static_cast<std::size_t>(f.group)];
        for (const SlowCheck& check : kSlowChecks) {
            const std::optional<double>& value = f.*check.field;
            const GroupFigure& figure = g.*check.figure;
            if (!value || figure.count == 0 || figure.median <= 0.0) continue;
            const double drop = (figure.median - *value) / figure.median * kPercent;
            if (drop <= settings.max_drop_percent || *value >= figure.low || drop <= f.drop_percent) continue;
            f.verdict = Verdict::Slow;
            f.drop_percent = drop;
            f.reason = std::string(check.name) + " " + fixed(*value, 2) + " GB/s is " + fixed(drop, 1) +
                       "% below the group's median " + fixed(figure.median, 2) + " (band " + fixed(figure.low, 2) +
                       " to " + fixed(figure.high, 2) + ")";
        }
    }

    // Expected hosts without a result.
    std::set<std::string> seen;
    for (const FleetHost& f : fleet.hosts) seen.insert(f.host);
    for (const std::string& name : settings.expected) {
        if (!seen.insert(name).second) continue;
        FleetHost f;
        f.host = name;
        f.verdict = Verdict::Missing;
        f.reason = "expected, but no result was found";
        fleet.hosts.push_back(std::move(f));
    }

    std::sort(fleet.hosts.begin(), fleet.hosts.end(), [](const FleetHost& a, const FleetHost& b) {
        if (a.verdict != b.verdict) return a.verdict < b.verdict;
        if (a.drop_percent != b.drop_percent) return a.drop_percent > b.drop_percent;
        return natural_less(a.host, b.host);
    });
    return fleet;
}

std::size_t count_verdict(const Fleet& fleet, Verdict verdict) {
    return static_cast<std::size_t>(std::count_if(fleet.hosts.begin(), fleet.hosts.end(),
                                                  [&](const FleetHost& h) { return h.verdict == verdict; }));
}

int fleet_status(const Fleet& fleet) { return count_verdict(fleet, Verdict::Ok) == fleet.hosts.size() ? 0 : 1; }

}  // namespace korvanex::report
