/*
 * Judges a fleet of hosts from their run sets. Each set becomes a HostSummary (hardware, per-run
 * figures, failures and checksum faults), and summaries of one host name are merged. judge_fleet
 * groups hosts with the same hardware and buffer, gives each host a verdict and gives each group
 * medians with a MAD-based band. Verdicts follow a precedence: checksum faults beat failures,
 * failures beat a missing buffer, and only hosts still ok are tested for slowness against their
 * group. The text, JSON, CSV, Markdown and SVG writers only read the judged Fleet, and all list
 * hosts in the order judge_fleet sorted them.
 */
#include "fleet.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "compare.h"
#include "runs.h"
#include "soak.h"
#include "statistics.h"

namespace korvanex::report {

namespace {

constexpr double kPercent = 100.0;
constexpr int kFirstSignal = 128;  // a status above this: killed by signal (status - 128)
// Exit statuses that host_run_failure turns into words: no test buffer, and an all-thread team
// that could not start.
constexpr int kStatusNoBuffer = 3;
constexpr int kStatusThreadStart = 4;

// Empty input gives no median, so the figure prints as missing rather than as 0.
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
    // Half the band's width. For example, with kBandWidth 3 and kMadScale 1.4826, a median of 20
    // and a MAD of 0.5 give a half width of 2.22 and a band of 17.78 to 22.22. No values leave
    // count 0 and the default figure.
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
    // Steps through both names together: letters compare one by one, and aligned runs of digits
    // compare as numbers. For example, "node2" against "node10" compares 2 with 10 and is true.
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
            // Leading zeros are skipped while keeping one digit. After that, a shorter digit run
            // is the smaller number, and runs of equal length compare digit by digit.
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
    // When one name runs out first, the shorter remainder sorts first. Equal remainders fall back
    // to plain string order, which separates names such as "n07" and "n7" that compare equal by
    // value.
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

// A failed run as the fleet's reason names it; a run that timed out or that
// a signal ended in the words that run, the soak and the gate use.
std::string host_run_failure(const std::vector<RunRecord>& runs, std::size_t index) {
    const RunRecord& run = runs[index];
    // The index is 0-based; the message numbers runs from 1.
    const std::string prefix = "run " + std::to_string(index + 1) + ": ";
    // Timeouts, and statuses above 128 (ended by a signal), use run_failure's wording. Otherwise
    // an unparsed run shows its parse error.
    if (!run.timed_out_after.empty() || run.status > kFirstSignal) return prefix + run_failure(runs, index);
    if (!run.parsed) return prefix + "no report: " + run.error;
    switch (run.report.outcome) {
        case Outcome::Unsupported:
            return prefix + "AVX2 is not usable";
        case Outcome::Incomplete:
            if (run.status == kStatusNoBuffer) return prefix + "no test buffer (status 3)";
            if (run.status == kStatusThreadStart) return prefix + "the all-thread team could not start (status 4)";
            return prefix + "the report ends early (status " + std::to_string(run.status) + ")";
        // Any other outcome means the report itself was complete, so only the exit status is left
        // to explain the failure.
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
    // The brand comes from the run set's context, not from the report.
    host.cpu_brand = context.cpu_brand;
    host.logical_processors = r.logical_lanes;
    // The report's own lane count wins, and the context's count is the fallback.
    if (!host.logical_processors && context.logical_processors) host.logical_processors = *context.logical_processors;
    host.memory_total_gib = r.memory_total_gib;
    host.buffer_bytes = r.buffer_bytes;
}

// Keeps each (buffer length, checksum) pair once, by a linear search. A host whose runs summed one
// length differently keeps both pairs, which judge_fleet hands to differing_checksums.
void add_checksum(HostSummary& host, std::uint64_t length, std::int64_t sum) {
    const std::pair<std::uint64_t, std::int64_t> entry{length, sum};
    if (std::find(host.checksums.begin(), host.checksums.end(), entry) == host.checksums.end()) {
        host.checksums.push_back(entry);
    }
}

using Field = std::optional<double> FleetHost::*;

// Ties a host figure to its group figure, with the name used in the slow reason. kSlowChecks lists
// only single and peak, so scaling and arena never make a host slow.
struct SlowCheck {
    const char* name;
    Field field;
    GroupFigure FleetGroup::*figure;
};

const SlowCheck kSlowChecks[] = {
    {"single", &FleetHost::single_gbps, &FleetGroup::single_gbps},
    {"peak", &FleetHost::peak_gbps, &FleetGroup::peak_gbps},
};

// `value` with 1, 2 or 3 decimals.
std::string fixed(double value, int decimals) {
    // Any decimals value other than 3 or 1 gives 2.
    return format_number(decimals == 3 ? "%.3f" : decimals == 1 ? "%.1f" : "%.2f", value);
}

}  // namespace

const char* verdict_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::Mismatch: return "mismatch";
        case Verdict::Failed: return "failed";
        case Verdict::Missing: return "missing";
        case Verdict::Slow: return "slow";
        // Ok, and any verdict the switch does not name, print as "ok".
        default: return "ok";
    }
}

HostSummary summarize_host(const RunSet& set) {
    HostSummary host;
    host.host = set.context.host;
    host.source = set.source;
    host.sources = 1;
    host.runs = set.runs.size();
    // A set without runs fails the host with the reason "no runs".
    if (set.runs.empty()) host.failures.push_back("no runs");
    for (std::size_t i = 0; i < set.runs.size(); ++i) {
        const RunRecord& run = set.runs[i];
        const Report& r = run.report;
        if (run.parsed) take_hardware(host, set.context, r);
        // Faults come only from parsed reports, and a fault in run i names that run.
        std::vector<std::string> faults = run.parsed ? run_checksum_faults(i, r) : std::vector<std::string>{};
        // A Mismatch outcome with no specific fault still counts, under a generic reason, so it
        // cannot pass as a mere failure.
        if (run.parsed && r.outcome == Outcome::Mismatch && faults.empty()) {
            faults.push_back("run " + std::to_string(i + 1) + ": invariant MISMATCH");
        }
        // A run with checksum faults is recorded as a mismatch only, not also as a failure.
        if (!faults.empty()) {
            host.mismatches.insert(host.mismatches.end(), faults.begin(), faults.end());
        } else if (!run_passed(run)) {
            host.failures.push_back(host_run_failure(set.runs, i));
        }
        // Unparsed runs add no figures. Parsed runs add theirs even if the run failed; judge_fleet
        // later leaves failed hosts out of group figures.
        if (!run.parsed) continue;
        if (r.single_gbps) host.single_gbps.push_back(*r.single_gbps);
        if (r.peak_gbps) host.peak_gbps.push_back(*r.peak_gbps);
        if (r.scaling) host.scaling.push_back(*r.scaling);
        if (r.arena_ns_per_block) host.arena_ns_per_block.push_back(*r.arena_ns_per_block);
        // Only a report with both a buffer length and a scalar checksum adds a pair.
        if (r.buffer_bytes && r.scalar_checksum) {
            add_checksum(host, *r.buffer_bytes, *r.scalar_checksum);
        }
    }
    return host;
}

// A summary for input that could not be read: no runs and no hardware, with one failure reason
// that later gives it a Failed verdict.
HostSummary unreadable_host(const std::string& host, const std::string& source, const std::string& reason) {
    HostSummary h;
    h.host = host;
    h.source = source;
    h.sources = 1;
    h.failures.push_back(reason);
    return h;
}

void merge_host(HostSummary& into, HostSummary more) {
    // Ranks how much hardware a summary knows: 2 with a buffer length, 1 with hardware only, 0
    // with none.
    const auto known = [](const HostSummary& h) { return h.buffer_bytes ? 2 : h.has_hardware ? 1 : 0; };
    // Only a strictly richer summary is swapped in, so on a tie the first one's hardware stays.
    // Host name and source always stay the first summary's.
    if (known(more) > known(into)) {
        const std::string host = into.host;
        const std::string source = into.source;
        std::swap(into, more);
        into.host = host;
        into.source = source;
    }
    // Counts add up and lists concatenate, so a host's medians cover every run from all of its
    // inputs.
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
    // Absent values become 0, so two hosts that both lack a model share a key. Memory of 15.56 GiB
    // becomes 156.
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
    // Shows the first three reasons. For example, five reasons give "a; b; c; and 2 more".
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
    // Only hosts with hardware and a buffer length join a group. The others are never given one
    // here and are judged below.
    const auto grouped = [](const HostSummary& h) { return h.has_hardware && h.buffer_bytes.has_value(); };
    for (const HostSummary& h : hosts) {
        if (grouped(h)) ++sizes[group_key(h)];
    }
    std::vector<std::pair<GroupKey, std::size_t>> order(sizes.begin(), sizes.end());
    // Largest group first. Groups of equal size keep the map's key order, which compares vendor
    // first. Ids g1, g2 … follow this order.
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
            // A group's description comes from its first member in host-name order. Members agree
            // on every key field, but memory only agrees to 0.1 GiB, so the first host's exact
            // value is shown.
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
        // Precedence: any mismatch, including checksums that differ for one buffer length, beats
        // recorded failures. Failures beat the lack of a group, and a host that passes all three
        // stays ok.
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
    // Mismatch and ok hosts both feed the group figures; only hosts judged Failed are left out.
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
        // An ok host always has a group, because a host without one was marked mismatch or failed
        // above.
        if (f.verdict != Verdict::Ok) continue;
        const FleetGroup& g = fleet.groups[static_cast<std::size_t>(f.group)];
        for (const SlowCheck& check : kSlowChecks) {
            const std::optional<double>& value = f.*check.field;
            const GroupFigure& figure = g.*check.figure;
            if (!value || figure.count == 0 || figure.median <= 0.0) continue;
            const double drop = (figure.median - *value) / figure.median * kPercent;
            // Slow needs three things: a drop above the allowed percent, a value below the band's
            // low end, and a drop larger than any earlier check's. For example, a median of 20 and
            // a single of 16 give 20%, slow at a 10% limit with a band low of 17.78. A peak drop
            // of 25% would then replace that reason.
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
        // Names with a result, and repeats within the expected list, are skipped, so each missing
        // host appears once.
        if (!seen.insert(name).second) continue;
        FleetHost f;
        f.host = name;
        f.verdict = Verdict::Missing;
        f.reason = "expected, but no result was found";
        fleet.hosts.push_back(std::move(f));
    }

    std::sort(fleet.hosts.begin(), fleet.hosts.end(), [](const FleetHost& a, const FleetHost& b) {
        // Hosts sort by verdict in the enum's declared order, then by larger drop first, then by
        // natural name order.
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

// 0 only when every host is ok, which includes an empty fleet; 1 otherwise.
int fleet_status(const Fleet& fleet) { return count_verdict(fleet, Verdict::Ok) == fleet.hosts.size() ? 0 : 1; }

std::string group_label(const FleetGroup& g) {
    std::string label = g.vendor;
    // Family, model and stepping appear only when all three are known. For example: "vendor family
    // 6 model 85 stepping 7, brand, 16 CPUs, 62.8 GiB, buffer 67108864 bytes".
    if (g.family && g.model && g.stepping) {
        label += " family " + std::to_string(*g.family) + " model " + std::to_string(*g.model) + " stepping " +
                 std::to_string(*g.stepping);
    }
    if (!g.cpu_brand.empty()) label += ", " + g.cpu_brand;
    if (g.logical_processors) label += ", " + std::to_string(*g.logical_processors) + " CPUs";
    if (g.memory_total_gib) label += ", " + fixed(*g.memory_total_gib, 1) + " GiB";
    label += ", buffer " + (g.buffer_bytes ? std::to_string(*g.buffer_bytes) + " bytes" : std::string("-"));
    return label;
}

namespace {

std::string group_id(const Fleet& fleet, const FleetHost& h) {
    return h.group < 0 ? std::string("-") : fleet.groups[static_cast<std::size_t>(h.group)].id;
}

std::string figure_text(const GroupFigure& f, int decimals, bool band) {
    // A group with no counted hosts shows "-". The band is shown only for single and peak, which
    // the slow test uses.
    if (f.count == 0) return "-";
    std::string text = fixed(f.median, decimals);
    if (band) text += " (band " + fixed(f.low, decimals) + " to " + fixed(f.high, decimals) + ")";
    return text;
}

std::string counts_line(const Fleet& fleet) {
    // For example, "5 hosts: 3 ok, 1 slow, 0 mismatch, 1 failed, 0 missing". Every verdict is
    // listed, even at zero.
    std::string line = std::to_string(fleet.hosts.size()) + " hosts:";
    const Verdict order[] = {Verdict::Ok, Verdict::Slow, Verdict::Mismatch, Verdict::Failed, Verdict::Missing};
    bool first = true;
    for (const Verdict v : order) {
        line += std::string(first ? " " : ", ") + std::to_string(count_verdict(fleet, v)) + " " + verdict_name(v);
        first = false;
    }
    return line;
}

nlohmann::ordered_json figure_json(const GroupFigure& f, bool band) {
    nlohmann::ordered_json j;
    j["hosts"] = f.count;
    // An empty figure keeps its host count of 0 and a null median, and carries no band keys.
    if (f.count == 0) {
        j["median"] = nullptr;
        return j;
    }
    j["median"] = f.median;
    if (band) {
        j["mad"] = f.mad;
        j["band"] = {f.low, f.high};
    }
    return j;
}

nlohmann::ordered_json host_json(const Fleet& fleet, const FleetHost& h) {
    nlohmann::ordered_json j;
    // ordered_json keeps the keys in insertion order. fleet_to_csv takes its columns from these
    // keys, so a key added here also adds a CSV column. Empty strings become null.
    j["host"] = h.host;
    j["group"] = h.group < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(group_id(fleet, h));
    j["verdict"] = verdict_name(h.verdict);
    j["reason"] = h.reason.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(h.reason);
    j["runs"] = h.runs;
    j["single_gbps"] = or_null(h.single_gbps);
    j["peak_gbps"] = or_null(h.peak_gbps);
    j["scaling"] = or_null(h.scaling);
    j["arena_ns_per_block"] = or_null(h.arena_ns_per_block);
    j["source"] = h.source.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(h.source);
    return j;
}


}  // namespace

void print_fleet(std::FILE* out, const Fleet& fleet) {
    // The host column is at least 4 wide, the length of its header.
    std::size_t width = 4;
    for (const FleetHost& h : fleet.hosts) width = std::max(width, h.host.size());
    const int w = static_cast<int>(width);
    std::fprintf(out, "%-*s  %-8s  %-5s  %11s  %10s  %7s  %14s  %s\n", w, "host", "verdict", "group", "single GB/s",
                 "peak GB/s", "scaling", "arena ns/block", "reason");
    for (const FleetHost& h : fleet.hosts) {
        std::fprintf(out, "%-*s  %-8s  %-5s  %11s  %10s  %7s  %14s  %s\n", w, h.host.c_str(), verdict_name(h.verdict),
                     group_id(fleet, h).c_str(), format_figure(h.single_gbps, "%.2f").c_str(),
                     format_figure(h.peak_gbps, "%.2f").c_str(), format_figure(h.scaling, "%.2f").c_str(),
                     format_figure(h.arena_ns_per_block, "%.3f").c_str(), h.reason.empty() ? "-" : h.reason.c_str());
    }
    std::fprintf(out, "\ngroups (medians of the hosts that did not fail; band: median +/- %.0f x %.4f x MAD)\n",
                 kBandWidth, kMadScale);
    for (const FleetGroup& g : fleet.groups) {
        std::fprintf(out, "%-5s  %zu host%s  %s\n", g.id.c_str(), g.hosts, g.hosts == 1 ? "" : "s",
                     group_label(g).c_str());
        std::fprintf(out, "       single GB/s %s, peak GB/s %s, scaling %s, arena ns/block %s\n",
                     figure_text(g.single_gbps, 2, true).c_str(), figure_text(g.peak_gbps, 2, true).c_str(),
                     figure_text(g.scaling, 2, false).c_str(), figure_text(g.arena_ns_per_block, 3, false).c_str());
    }
    std::fprintf(out, "\nfleet: %s\n", counts_line(fleet).c_str());
}

nlohmann::ordered_json fleet_to_json(const Fleet& fleet, const std::string& version) {
    nlohmann::ordered_json j;
    j["schema"] = kFleetSchema;
    j["kind"] = "fleet";
    j["version"] = version;
    j["settings"] = {{"max_drop_percent", fleet.max_drop_percent},
                     {"band_width", kBandWidth},
                     {"mad_scale", kMadScale}};
    nlohmann::ordered_json counts;
    counts["hosts"] = fleet.hosts.size();
    for (const Verdict v : {Verdict::Ok, Verdict::Slow, Verdict::Mismatch, Verdict::Failed, Verdict::Missing}) {
        counts[verdict_name(v)] = count_verdict(fleet, v);
    }
    j["counts"] = counts;
    j["groups"] = nlohmann::ordered_json::array();
    for (const FleetGroup& g : fleet.groups) {
        nlohmann::ordered_json group;
        group["group"] = g.id;
        group["hosts"] = g.hosts;
        group["vendor"] = g.vendor;
        group["family"] = or_null(g.family);
        group["model"] = or_null(g.model);
        group["stepping"] = or_null(g.stepping);
        group["cpu_brand"] = g.cpu_brand.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(g.cpu_brand);
        group["logical_processors"] = or_null(g.logical_processors);
        group["memory_total_gib"] = or_null(g.memory_total_gib);
        group["buffer_bytes"] = or_null(g.buffer_bytes);
        group["single_gbps"] = figure_json(g.single_gbps, true);
        group["peak_gbps"] = figure_json(g.peak_gbps, true);
        group["scaling"] = figure_json(g.scaling, false);
        group["arena_ns_per_block"] = figure_json(g.arena_ns_per_block, false);
        j["groups"].push_back(std::move(group));
    }
    j["hosts"] = nlohmann::ordered_json::array();
    for (const FleetHost& h : fleet.hosts) j["hosts"].push_back(host_json(fleet, h));
    return j;
}

std::string fleet_to_csv(const Fleet& fleet) {
    std::vector<nlohmann::ordered_json> rows;
    rows.reserve(fleet.hosts.size());
    for (const FleetHost& h : fleet.hosts) rows.push_back(host_json(fleet, h));
    std::vector<std::string> columns;
    // The header comes from a default FleetHost, so the columns are present even when the fleet
    // has no hosts.
    const nlohmann::ordered_json header = host_json(fleet, FleetHost{});
    for (auto it = header.begin(); it != header.end(); ++it) columns.push_back(it.key());
    return to_csv(columns, rows);
}

std::string fleet_to_markdown(const Fleet& fleet) {
    std::string md = "## Korvanex fleet\n\n" + counts_line(fleet) + "\n\n";
    md += "| host | verdict | group | single GB/s | peak GB/s | scaling | arena ns/block | reason |\n";
    md += "|---|---|---|---:|---:|---:|---:|---|\n";
    for (const FleetHost& h : fleet.hosts) {
        md += "| " + markdown_cell(h.host) + " | " + verdict_name(h.verdict) + " | " + group_id(fleet, h) + " | " +
              format_figure(h.single_gbps, "%.2f") + " | " + format_figure(h.peak_gbps, "%.2f") + " | " +
              format_figure(h.scaling, "%.2f") + " | " + format_figure(h.arena_ns_per_block, "%.3f") + " | " +
              markdown_cell(h.reason.empty() ? "-" : h.reason) + " |\n";
    }
    md += "\n| group | hosts | hardware | single GB/s | peak GB/s | scaling | arena ns/block |\n";
    md += "|---|---:|---|---|---|---:|---:|\n";
    for (const FleetGroup& g : fleet.groups) {
        md += "| " + g.id + " | " + std::to_string(g.hosts) + " | " + markdown_cell(group_label(g)) + " | " +
              figure_text(g.single_gbps, 2, true) + " | " + figure_text(g.peak_gbps, 2, true) + " | " +
              figure_text(g.scaling, 2, false) + " | " + figure_text(g.arena_ns_per_block, 3, false) + " |\n";
    }
    // The band note in this text is fixed, not built from kBandWidth and kMadScale.
    md += "\nA host is slow when its single or peak GB/s is more than " + fixed(fleet.max_drop_percent, 1) +
          "% below its group's median and outside the band (median +/- 3 x 1.4826 x MAD).\n";
    return md;
}

namespace {

constexpr double kSvgWidth = 960.0;
constexpr double kSvgHeader = 70.0;
constexpr double kGroupHeight = 260.0;
constexpr double kPlotWidth = 400.0;
constexpr double kPlotHeight = 170.0;
// Two strips side by side per group. The second ends at 550 + 400 = 950, inside the 960 width.
constexpr double kPlotLeft[] = {70.0, 550.0};
constexpr double kPlotTop = 50.0;  // below the group's title
constexpr std::size_t kMaxLabels = 8;
constexpr std::size_t kMaxLabelLength = 24;
constexpr double kYTicks = 4.0;

const char* verdict_colour(Verdict v) {
    switch (v) {
        case Verdict::Slow: return "#d62728";
        case Verdict::Mismatch: return "#9467bd";
        case Verdict::Failed: return "#7f7f7f";
        default: return "#1f77b4";
    }
}

// At most kMaxLabelLength characters, the middle left out.
std::string short_name(const std::string& name) {
    // Keeps (24 - 3) / 2 = 10 bytes at each end, 23 in all. For example,
    // "a-very-long-host-name-number-42" becomes "a-very-lon...-number-42".
    if (name.size() <= kMaxLabelLength) return name;
    const std::size_t keep = (kMaxLabelLength - 3) / 2;
    return name.substr(0, keep) + "..." + name.substr(name.size() - keep);
}

std::string n0(double v) { return format_number("%.0f", v); }
std::string n1(double v) { return format_number("%.1f", v); }

struct Dot {
    double value;
    const FleetHost* host;
};

void draw_strip(std::string& svg, double left, double top, const char* title, const GroupFigure& figure,
                std::vector<Dot> dots) {
    // Dots are placed by rank after sorting, so x shows order and only y shows the value.
    std::sort(dots.begin(), dots.end(), [](const Dot& a, const Dot& b) { return a.value < b.value; });
    svg += "<text x=\"" + n0(left) + "\" y=\"" + n0(top - 8) + "\" font-weight=\"bold\">" + title +
           ", hosts sorted by value</text>\n";
    svg += "<rect x=\"" + n0(left) + "\" y=\"" + n0(top) + "\" width=\"" + n0(kPlotWidth) + "\" height=\"" +
           n0(kPlotHeight) + "\" fill=\"none\" stroke=\"#999999\"/>\n";
    // Also reached when a group has dots but no counted figure, such as a group whose hosts all
    // failed.
    if (dots.empty() || figure.count == 0) {
        svg += "<text x=\"" + n0(left + kPlotWidth / 2) + "\" y=\"" + n0(top + kPlotHeight / 2) +
               "\" text-anchor=\"middle\">no values</text>\n";
        return;
    }
    double low = std::min(dots.front().value, figure.low);
    double high = std::max(dots.back().value, figure.high);
    // The range covers the dots and the band, plus 8% of the span, at least 2% of the top or 0.01.
    // For example, 17.78 to 22.22 pads by 0.36. The pad is never zero, so high exceeds low and
    // y_of never divides by zero, even when all values are equal.
    const double pad = std::max((high - low) * 0.08, std::max(std::fabs(high) * 0.02, 0.01));
    low = std::max(0.0, low - pad);
    high += pad;
    const auto y_of = [&](double v) { return top + kPlotHeight - (v - low) / (high - low) * kPlotHeight; };
    // The band, the median and the axis ticks.
    svg += "<rect x=\"" + n0(left) + "\" y=\"" + n1(y_of(figure.high)) + "\" width=\"" + n0(kPlotWidth) +
           "\" height=\"" + n1(y_of(figure.low) - y_of(figure.high)) +
           "\" fill=\"#2ca02c\" fill-opacity=\"0.15\"><title>band " + fixed(figure.low, 2) + " to " +
           fixed(figure.high, 2) + "</title></rect>\n";
    svg += "<line x1=\"" + n0(left) + "\" x2=\"" + n0(left + kPlotWidth) + "\" y1=\"" + n1(y_of(figure.median)) +
           "\" y2=\"" + n1(y_of(figure.median)) + "\" stroke=\"#2ca02c\" stroke-width=\"1.5\"><title>median " +
           fixed(figure.median, 2) + "</title></line>\n";
    for (int t = 0; t <= static_cast<int>(kYTicks); ++t) {
        const double v = low + (high - low) * t / kYTicks;
        svg += "<text x=\"" + n0(left - 6) + "\" y=\"" + n1(y_of(v) + 4) + "\" text-anchor=\"end\">" + fixed(v, 2) +
               "</text>\n";
    }
    const double step = kPlotWidth / static_cast<double>(dots.size());
    // The radius follows the spacing: 10 dots give a step of 40 and the cap of 4, while 300 give
    // about 1.33.
    const double radius = std::clamp(step / 2.5, 1.0, 4.0);
    std::size_t labels = 0;
    for (std::size_t i = 0; i < dots.size(); ++i) {
        const Dot& d = dots[i];
        const bool outside = d.value < figure.low || d.value > figure.high;
        const double x = left + step * (static_cast<double>(i) + 0.5);
        const double y = y_of(d.value);
        svg += "<circle cx=\"" + n1(x) + "\" cy=\"" + n1(y) + "\" r=\"" + n1(outside ? radius + 1.5 : radius) +
               "\" fill=\"" + verdict_colour(d.host->verdict) + "\"" +
               (outside ? " stroke=\"black\" stroke-width=\"1\"" : "") + "><title>" + xml_escaped(d.host->host) + ": " +
               fixed(d.value, 2) + " GB/s, " + verdict_name(d.host->verdict) + "</title></circle>\n";
        // At most 8 outside hosts are named. Dots are sorted ascending, so the lowest values get
        // the labels.
        if (outside && labels < kMaxLabels) {
            ++labels;
            svg += "<text x=\"" + n1(x + radius + 4) + "\" y=\"" + n1(y + 4) + "\" font-size=\"10\">" +
                   xml_escaped(short_name(d.host->host)) + "</text>\n";
        }
    }
}

}  // namespace

std::string fleet_svg(const Fleet& fleet) {
    // Height keeps room for one row even when there are no groups, for the "no host with figures"
    // line.
    const std::size_t rows = std::max<std::size_t>(fleet.groups.size(), 1);
    const double height = kSvgHeader + kGroupHeight * static_cast<double>(rows);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + n0(kSvgWidth) + "\" height=\"" + n0(height) +
           "\" viewBox=\"0 0 " + n0(kSvgWidth) + " " + n0(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<title>Korvanex fleet: each group's hosts, GB/s (10^9 bytes/s)</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"20\" y=\"26\" font-size=\"16\" font-weight=\"bold\">Korvanex fleet, " +
           xml_escaped(counts_line(fleet)) + "</text>\n";
    svg += "<text x=\"20\" y=\"46\">GB/s (10^9 bytes/s). Green: the group's median and band. Ringed: outside the "
           "band. Colour: ok, <tspan fill=\"#d62728\">slow</tspan>, <tspan fill=\"#9467bd\">mismatch</tspan>, "
           "<tspan fill=\"#7f7f7f\">failed</tspan>.</text>\n";
    if (fleet.groups.empty()) {
        svg += "<text x=\"20\" y=\"" + n0(kSvgHeader + 20) + "\">no host with figures</text>\n";
    }
    for (std::size_t g = 0; g < fleet.groups.size(); ++g) {
        const FleetGroup& group = fleet.groups[g];
        const double top = kSvgHeader + kGroupHeight * static_cast<double>(g);
        svg += "<text x=\"20\" y=\"" + n0(top + 16) + "\" font-weight=\"bold\">" + xml_escaped(group.id) + ": " +
               std::to_string(group.hosts) + " host" + (group.hosts == 1 ? "" : "s") + ", " +
               xml_escaped(group_label(group)) + "</text>\n";
        std::vector<Dot> single;
        std::vector<Dot> peak;
        // Every host of the group gets a dot, failed ones in grey, although the band leaves failed
        // hosts out.
        for (const FleetHost& h : fleet.hosts) {
            // Hosts without a group never match, since g is never negative.
            if (h.group != static_cast<int>(g)) continue;
            if (h.single_gbps) single.push_back({*h.single_gbps, &h});
            if (h.peak_gbps) peak.push_back({*h.peak_gbps, &h});
        }
        draw_strip(svg, kPlotLeft[0], top + kPlotTop, "single thread GB/s", group.single_gbps, std::move(single));
        draw_strip(svg, kPlotLeft[1], top + kPlotTop, "all threads (peak) GB/s", group.peak_gbps, std::move(peak));
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace korvanex::report
