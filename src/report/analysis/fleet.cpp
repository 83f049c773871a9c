#include "analysis/fleet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "analysis/compare.h"
#include "analysis/runs.h"
#include "analysis/statistics.h"
#include "model/figures.h"
#include "model/run_outcome.h"

#include "model/format.h"
#include "model/version.h"

namespace korvanex::report {

namespace {

constexpr double kPercent = 100.0;
// The signal the kernel's out-of-memory killer sends.
constexpr int kSigKill = 9;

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

}  // namespace

const char* verdict_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::Mismatch: return "mismatch";
        case Verdict::Failed: return "failed";
        case Verdict::Missing: return "missing";
        case Verdict::Unlike: return "unlike";
        case Verdict::Slow: return "slow";
        default: return "ok";
    }
}

HostSummary summarize_host(const RunSet& set) {
    HostSummary host;
    host.host = set.context.host;
    host.source = set.source;
    host.sources = 1;
    host.start_time = set.context.start_time;
    host.runs = set.runs.size();
    if (set.runs.empty()) host.failures.push_back("no runs");
    for (std::size_t i = 0; i < set.runs.size(); ++i) {
        const RunRecord& run = set.runs[i];
        const Report& r = run.report;
        if (run.parsed) take_hardware(host, set.context, r);
        std::vector<std::string> faults = run.parsed ? run_checksum_faults(i, r) : std::vector<std::string>{};
        if (const std::string off = run.parsed ? known_checksum_problem(r) : ""; !off.empty()) {
            faults.insert(faults.begin(), "run " + std::to_string(i + 1) + ": " + off);
        }
        if (run.parsed && r.outcome == Outcome::Mismatch && faults.empty()) {
            faults.push_back("run " + std::to_string(i + 1) + ": invariant MISMATCH");
        }
        if (!faults.empty()) {
            host.mismatches.insert(host.mismatches.end(), faults.begin(), faults.end());
        } else if (!run_passed(run)) {
            std::string reason = "run " + std::to_string(i + 1) + ": " + run_failure(set.runs, i);
            if (ending_signal(run.status) == kSigKill && set.context.memory_limit_bytes) {
                reason += "; the memory limit may have been reached";
            }
            host.failures.push_back(std::move(reason));
        }
        if (!run.parsed) continue;
        for (const Figure& figure : figures()) {
            if (const std::optional<double>& value = r.*figure.field) host.values[figure.index].push_back(*value);
        }
        if (r.buffer_bytes && r.scalar_checksum) {
            add_checksum(host, *r.buffer_bytes, *r.scalar_checksum);
        }
    }
    if (set.machine && set.machine->memory.known && !set.machine->memory.modules.empty()) {
        const std::vector<MemoryModule>& modules = set.machine->memory.modules;
        host.memory_modules = modules.size();
        for (const MemoryModule& m : modules) {
            if (m.configured_mts && (!host.configured_mts || *m.configured_mts < *host.configured_mts)) {
                host.configured_mts = *m.configured_mts;
            }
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
    if (!into.memory_modules) into.memory_modules = more.memory_modules;
    if (!into.configured_mts) into.configured_mts = more.configured_mts;
    const auto append = [](auto& to, auto& from) { to.insert(to.end(), from.begin(), from.end()); };
    for (std::size_t i = 0; i < kFigureCount; ++i) append(into.values[i], more.values[i]);
    append(into.failures, more.failures);
    append(into.mismatches, more.mismatches);
    for (const auto& [length, sum] : more.checksums) add_checksum(into, length, sum);
}

namespace {

// Hosts are compared within one hardware model, at one buffer length.
using GroupKey = std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t, std::string, std::uint64_t>;

GroupKey group_key(const HostSummary& h) {
    return {h.vendor,    h.family.value_or(0),      h.model.value_or(0), h.stepping.value_or(0),
            h.cpu_brand, h.buffer_bytes.value_or(0)};
}

GroupKey without_brand(GroupKey key) {
    std::get<4>(key).clear();
    return key;
}

bool grouped(const HostSummary& h) { return h.has_hardware && h.buffer_bytes.has_value(); }

constexpr std::size_t kMaxReasons = 3;

std::string joined_reasons(const std::vector<std::string>& reasons) {
    std::string text;
    for (std::size_t i = 0; i < reasons.size() && i < kMaxReasons; ++i) text += (i == 0 ? "" : "; ") + reasons[i];
    if (reasons.size() > kMaxReasons) text += "; and " + std::to_string(reasons.size() - kMaxReasons) + " more";
    return text;
}

// A figure as the outputs print it.
double as_printed(double value, int decimals) { return std::stod(fixed(value, decimals)); }

// Memory in tenths of a GiB, as the report prints it.
std::int64_t memory_tenths(double gib) { return std::llround(gib * 10.0); }

// Equal within kMemoryTolerancePercent of `reference`, on the printed figures.
bool memory_alike(std::int64_t tenths, std::int64_t reference) {
    const std::int64_t difference = tenths > reference ? tenths - reference : reference - tenths;
    return static_cast<double>(difference) * kPercent <= kMemoryTolerancePercent * static_cast<double>(reference);
}

bool is_stale(const HostSummary& h, const FleetSettings& settings) {
    if (!settings.max_age_seconds || h.start_time.empty()) return false;
    const std::optional<std::int64_t> start = unix_seconds(h.start_time);
    return start && static_cast<double>(settings.now - *start) > *settings.max_age_seconds;
}

// The machine an input describes, for the "one name, two machines" warning.
std::string machine_label(const HostSummary& h) {
    std::string label = h.vendor;
    if (h.family && h.model && h.stepping) {
        label += " " + std::to_string(*h.family) + "/" + std::to_string(*h.model) + "/" + std::to_string(*h.stepping);
    }
    if (!h.cpu_brand.empty()) label += ", " + h.cpu_brand;
    if (h.logical_processors) label += ", " + std::to_string(*h.logical_processors) + " logical processors";
    if (h.memory_total_gib) label += ", " + fixed(*h.memory_total_gib, 1) + " GiB";
    return label;
}

bool same_machine(const HostSummary& a, const HostSummary& b) {
    if (!a.has_hardware || !b.has_hardware) return true;
    const bool memory = !a.memory_total_gib || !b.memory_total_gib ||
                        memory_alike(memory_tenths(*a.memory_total_gib), memory_tenths(*b.memory_total_gib));
    return a.vendor == b.vendor && a.family == b.family && a.model == b.model && a.stepping == b.stepping &&
           (a.cpu_brand.empty() || b.cpu_brand.empty() || a.cpu_brand == b.cpu_brand) &&
           a.logical_processors == b.logical_processors && memory;
}

// The hosts of one name pooled; a warning where their inputs describe
// different machines. Stale inputs are left out; a host with nothing else
// is missing, with the time of its newest stale record.
std::vector<HostSummary> pool_hosts(std::vector<HostSummary> inputs, const FleetSettings& settings, Fleet& fleet,
                                    std::vector<FleetHost>& stale) {
    std::stable_sort(inputs.begin(), inputs.end(),
                     [](const HostSummary& a, const HostSummary& b) { return a.host < b.host; });
    std::vector<HostSummary> hosts;
    for (std::size_t i = 0; i < inputs.size();) {
        std::size_t end = i;
        while (end < inputs.size() && inputs[end].host == inputs[i].host) ++end;
        std::optional<HostSummary> pooled;
        std::string newest_stale;
        std::vector<std::string> machines;  // "file (machine)", one per different machine
        std::vector<const HostSummary*> seen;
        for (std::size_t k = i; k < end; ++k) {
            HostSummary& input = inputs[k];
            if (is_stale(input, settings)) {
                newest_stale = std::max(newest_stale, input.start_time);
                continue;
            }
            if (input.has_hardware &&
                std::none_of(seen.begin(), seen.end(), [&](const HostSummary* s) { return same_machine(*s, input); })) {
                seen.push_back(&input);
                machines.push_back(input.source + " (" + machine_label(input) + ")");
            }
        }
        if (machines.size() > 1) {
            fleet.warnings.push_back(inputs[i].host + ": one name, " + std::to_string(machines.size()) +
                                     " machines, pooled as one host: " + join(machines, "; "));
        }
        for (std::size_t k = i; k < end; ++k) {
            if (is_stale(inputs[k], settings)) continue;
            if (pooled) {
                merge_host(*pooled, std::move(inputs[k]));
            } else {
                pooled = std::move(inputs[k]);
            }
        }
        if (pooled) {
            hosts.push_back(std::move(*pooled));
        } else {
            FleetHost f;
            f.host = inputs[i].host;
            f.source = inputs[i].source;
            f.verdict = Verdict::Missing;
            f.reason = "stale: from " + newest_stale;
            stale.push_back(std::move(f));
        }
        i = end;
    }
    return hosts;
}

// The most common value among `values` and how many hold it; `alike` says
// which count as one. Ties go to the first in order.
template <typename T, typename Alike>
std::pair<T, std::size_t> majority(const std::vector<T>& values, Alike alike) {
    std::pair<T, std::size_t> best{T{}, 0};
    for (const T& candidate : values) {
        const auto count = static_cast<std::size_t>(
            std::count_if(values.begin(), values.end(), [&](const T& v) { return alike(v, candidate); }));
        if (count > best.second) best = {candidate, count};
    }
    return best;
}

// A count that must be the same on every host of a group, and how to say
// that it is not.
struct CountCheck {
    std::optional<std::uint64_t> HostSummary::*field;
    std::vector<std::uint64_t> values;  // of the group's hosts that have it
    std::uint64_t value;                // the majority's
    std::size_t count;                  // hosts with the majority's value
    std::string (*describe)(std::uint64_t);
    std::string (*describe_peers)(std::uint64_t);
};

// Unlike: the host's memory or logical processors differ from those of most
// of its group. "471.5 GiB where 40 of 41 peers have 503.5 GiB".
void judge_unlike(Fleet& fleet, const std::vector<HostSummary>& hardware) {
    for (std::size_t g = 0; g < fleet.groups.size(); ++g) {
        std::vector<std::size_t> members;
        for (std::size_t i = 0; i < fleet.hosts.size(); ++i) {
            if (fleet.hosts[i].group == static_cast<int>(g)) members.push_back(i);
        }
        std::vector<std::int64_t> memory;
        std::vector<std::uint64_t> processors;
        for (const std::size_t i : members) {
            if (hardware[i].memory_total_gib) memory.push_back(memory_tenths(*hardware[i].memory_total_gib));
            if (hardware[i].logical_processors) processors.push_back(*hardware[i].logical_processors);
        }
        const auto [memory_value, memory_count] = majority(memory, memory_alike);
        const auto [processor_value, processor_count] =
            majority(processors, [](std::uint64_t a, std::uint64_t b) { return a == b; });
        // The memory modules, where records carry them: a module missing or a
        // memory profile off on one host shows here even where the totals
        // would hide it.
        std::vector<CountCheck> count_checks = {
            {&HostSummary::memory_modules, {}, 0, 0,
             [](std::uint64_t n) { return std::to_string(n) + " memory module" + (n == 1 ? "" : "s"); },
             [](std::uint64_t n) { return "have " + std::to_string(n); }},
            {&HostSummary::configured_mts, {}, 0, 0,
             [](std::uint64_t n) { return "memory at " + std::to_string(n) + " MT/s"; },
             [](std::uint64_t n) { return "run at " + std::to_string(n) + " MT/s"; }},
        };
        for (CountCheck& check : count_checks) {
            for (const std::size_t i : members) {
                if (hardware[i].*(check.field)) check.values.push_back(*(hardware[i].*(check.field)));
            }
            std::tie(check.value, check.count) =
                majority(check.values, [](std::uint64_t a, std::uint64_t b) { return a == b; });
        }
        FleetGroup& group = fleet.groups[g];
        if (memory_count * 2 > memory.size()) group.memory_total_gib = static_cast<double>(memory_value) / 10.0;
        if (processor_count * 2 > processors.size()) group.logical_processors = processor_value;
        for (const std::size_t i : members) {
            FleetHost& f = fleet.hosts[i];
            const HostSummary& h = hardware[i];
            std::vector<std::string> differences;
            if (memory_count * 2 > memory.size() && h.memory_total_gib &&
                !memory_alike(memory_tenths(*h.memory_total_gib), memory_value)) {
                differences.push_back(fixed(*h.memory_total_gib, 1) + " GiB where " + std::to_string(memory_count) +
                                      " of " + std::to_string(memory.size() - 1) + " peers have " +
                                      fixed(static_cast<double>(memory_value) / 10.0, 1) + " GiB");
            }
            if (processor_count * 2 > processors.size() && h.logical_processors &&
                *h.logical_processors != processor_value) {
                differences.push_back(std::to_string(*h.logical_processors) + " logical processors where " +
                                      std::to_string(processor_count) + " of " + std::to_string(processors.size() - 1) +
                                      " peers have " + std::to_string(processor_value));
            }
            for (const CountCheck& check : count_checks) {
                if (check.count * 2 > check.values.size() && h.*(check.field) && *(h.*(check.field)) != check.value) {
                    differences.push_back(check.describe(*(h.*(check.field))) + " where " + std::to_string(check.count) +
                                          " of " + std::to_string(check.values.size() - 1) + " peers " +
                                          check.describe_peers(check.value));
                }
            }
            if (differences.empty() || f.verdict != Verdict::Ok) continue;
            f.verdict = Verdict::Unlike;
            f.reason = join(differences, "; ");
        }
    }
}

}  // namespace

Fleet judge_fleet(std::vector<HostSummary> inputs, const FleetSettings& settings) {
    Fleet fleet;
    fleet.max_drop_percent = settings.max_drop_percent;

    // One summary per host, however many inputs it came from.
    std::vector<FleetHost> stale;
    std::vector<HostSummary> hosts = pool_hosts(std::move(inputs), settings, fleet, stale);

    // Groups: one hardware model (signature and brand) at one buffer length,
    // largest first. A host without a brand joins the one group of its
    // signature that has one.
    std::map<GroupKey, std::size_t> sizes;
    for (const HostSummary& h : hosts) {
        if (grouped(h) && !h.cpu_brand.empty()) ++sizes[group_key(h)];
    }
    std::map<GroupKey, std::vector<GroupKey>> branded;  // signature and buffer -> its groups with a brand
    for (const auto& [key, size] : sizes) branded[without_brand(key)].push_back(key);
    const auto key_of = [&](const HostSummary& h) {
        const GroupKey key = group_key(h);
        if (!h.cpu_brand.empty()) return key;
        const auto it = branded.find(key);
        return it != branded.end() && it->second.size() == 1 ? it->second.front() : key;
    };
    for (const HostSummary& h : hosts) {
        if (grouped(h) && h.cpu_brand.empty()) ++sizes[key_of(h)];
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

    std::vector<HostSummary> hardware;  // each host's, without its figures
    for (HostSummary& h : hosts) {
        FleetHost f;
        f.host = h.host;
        f.source = h.source;
        f.runs = h.runs;
        for (std::size_t i = 0; i < kFigureCount; ++i) f.figures[i] = median_if_any(h.values[i]);
        if (grouped(h)) {
            f.group = index[key_of(h)];
            FleetGroup& g = fleet.groups[static_cast<std::size_t>(f.group)];
            if (g.vendor.empty() || (g.cpu_brand.empty() && !h.cpu_brand.empty())) {
                g.vendor = h.vendor;
                g.family = h.family;
                g.model = h.model;
                g.stepping = h.stepping;
                g.cpu_brand = h.cpu_brand;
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
        HostSummary kept;
        kept.memory_total_gib = h.memory_total_gib;
        kept.logical_processors = h.logical_processors;
        kept.memory_modules = h.memory_modules;
        kept.configured_mts = h.configured_mts;
        hardware.push_back(std::move(kept));
    }
    hosts.clear();
    judge_unlike(fleet, hardware);
    for (const FleetGroup& g : fleet.groups) {
        if (g.hosts == 1) {
            for (const FleetHost& f : fleet.hosts) {
                if (f.group >= 0 && fleet.groups[static_cast<std::size_t>(f.group)].id == g.id) {
                    fleet.warnings.push_back(g.id + " holds one host, " + f.host +
                                             ": no peer to compare it with, so it cannot "
                                             "be judged slow or unlike");
                }
            }
        }
    }

    // Each group's figures, from its hosts that are neither failed nor unlike.
    for (std::size_t figure = 0; figure < kFigureCount; ++figure) {
        std::vector<std::vector<double>> values(fleet.groups.size());
        for (const FleetHost& f : fleet.hosts) {
            const std::optional<double>& value = f.figures[figure];
            if (f.group >= 0 && (f.verdict == Verdict::Ok || f.verdict == Verdict::Mismatch) && value) {
                values[static_cast<std::size_t>(f.group)].push_back(*value);
            }
        }
        for (std::size_t g = 0; g < fleet.groups.size(); ++g) fleet.groups[g].figures[figure] = group_figure(values[g]);
    }

    // Slow: below the median by more than the allowed drop, and outside the
    // band, on the figures as printed. An unlike host stays unlike, its
    // slowness named as well.
    for (FleetHost& f : fleet.hosts) {
        if (f.verdict != Verdict::Ok && f.verdict != Verdict::Unlike) continue;
        const FleetGroup& g = fleet.groups[static_cast<std::size_t>(f.group)];
        std::string slowness;
        double worst = 0.0;
        for (const Figure& judged : figures()) {
            if (!judged.fleet_judged) continue;
            const std::optional<double>& value = f.figures[judged.index];
            const GroupFigure& figure = g.figures[judged.index];
            if (!value || figure.count == 0 || figure.median <= 0.0) continue;
            const int decimals = judged.decimals;
            const double shown = as_printed(*value, decimals);
            const double median = as_printed(figure.median, decimals);
            if (median <= 0.0) continue;
            const double drop = as_printed((median - shown) / median * kPercent, 1);
            if (drop <= settings.max_drop_percent || shown >= as_printed(figure.low, decimals) || drop <= worst) {
                continue;
            }
            worst = drop;
            slowness = std::string(judged.name) + " " + fixed(shown, decimals) + " " + judged.unit + " is " +
                       fixed(drop, 1) + "% below the group's median " + fixed(median, decimals) + " (band " +
                       fixed(figure.low, decimals) + " to " + fixed(figure.high, decimals) + ")";
        }
        if (slowness.empty()) continue;
        f.drop_percent = worst;
        if (f.verdict == Verdict::Unlike) {
            f.reason += "; and slow: " + slowness;
        } else {
            f.verdict = Verdict::Slow;
            f.reason = slowness;
        }
    }

    // Expected hosts without a result, each once.
    std::set<std::string> seen;
    for (const FleetHost& f : fleet.hosts) seen.insert(f.host);
    for (FleetHost& f : stale) {
        seen.insert(f.host);
        fleet.hosts.push_back(std::move(f));
    }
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
