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
#include "io/input.h"

namespace korvanex::report {

namespace {

constexpr double kPercent = 100.0;
constexpr double kBytesPerGiB = 1024.0 * kBytesPerMiB;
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
    host.interrupted = set.interrupted;
    if (set.runs.empty() && !set.interrupted) host.failures.push_back("no runs");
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
    // The machine's installed memory where the record has it: in a container,
    // the report's total is the container's limit, alike on every node.
    if (host.has_hardware && set.context.memory_total_bytes) {
        host.memory_total_gib = static_cast<double>(*set.context.memory_total_bytes) / kBytesPerGiB;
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

HostSummary summarize_input(const FleetInput& input) {
    if (!input.loaded.ok) return unreadable_host(input.host, input_name(input.path), describe(input.loaded.problem));
    HostSummary host = summarize_host(input.loaded.set);
    if (host.host.empty()) host.host = input.host;
    return host;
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
    into.interrupted = into.interrupted || more.interrupted;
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

// Memory in tenths of a GiB, as the report prints it.
std::int64_t memory_tenths(double gib) { return std::llround(gib * 10.0); }

// Equal within kMemoryTolerancePercent of `reference`, on the printed figures.
bool memory_alike(std::int64_t tenths, std::int64_t reference) {
    const std::int64_t difference = tenths > reference ? tenths - reference : reference - tenths;
    return static_cast<double>(difference) * kPercent <= kMemoryTolerancePercent * static_cast<double>(reference);
}

bool is_stale(const HostSummary& h, const FleetSettings& settings) {
    if ((!settings.max_age_seconds && !settings.since) || h.start_time.empty()) return false;
    const std::optional<std::int64_t> start = unix_seconds(h.start_time);
    if (!start) return false;
    if (settings.since && *start < *settings.since - kClockSkewSeconds) return true;
    return settings.max_age_seconds && static_cast<double>(settings.now - *start) > *settings.max_age_seconds;
}

// The machine an input describes, for the "one name, two machines" warning.
std::string machine_label(const HostSummary& h) {
    std::string label = processor_text(h.vendor, h.family, h.model, h.stepping);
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

// The most common value among `values` and how many hold it; `alike(v, c)`
// says whether v counts as candidate c, and the values that count as c must
// lie together in sorted order (as values equal, or within a percentage of c,
// do). Ties go to the value that came first. One sort and a search per
// distinct value: n log n, however many hosts hold one value.
template <typename T, typename Alike>
std::pair<T, std::size_t> majority(const std::vector<T>& values, Alike alike) {
    std::vector<std::pair<T, std::size_t>> sorted;  // (value, its position)
    sorted.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) sorted.emplace_back(values[i], i);
    std::sort(sorted.begin(), sorted.end());
    std::pair<T, std::size_t> best{T{}, 0};
    std::size_t best_position = values.size();
    for (std::size_t i = 0; i < sorted.size();) {
        const T candidate = sorted[i].first;
        const std::size_t first_position = sorted[i].second;  // the smallest: pairs sort by position last
        const auto below = std::partition_point(sorted.begin(), sorted.end(), [&](const auto& v) {
            return v.first < candidate && !alike(v.first, candidate);
        });
        const auto above = std::partition_point(below, sorted.end(), [&](const auto& v) {
            return v.first <= candidate || alike(v.first, candidate);
        });
        const auto count = static_cast<std::size_t>(above - below);
        if (count > best.second || (count == best.second && first_position < best_position)) {
            best = {candidate, count};
            best_position = first_position;
        }
        while (i < sorted.size() && sorted[i].first == candidate) ++i;
    }
    return best;
}

bool equal_counts(std::uint64_t a, std::uint64_t b) { return a == b; }

// A count that must be the same on every host of a group, how to say that it
// is not, and the majority of the group's hosts that have it.
struct CountCheck {
    std::optional<std::uint64_t> HostSummary::*field;
    std::string (*describe)(std::uint64_t);
    std::string (*describe_peers)(std::uint64_t);
    std::vector<std::uint64_t> values{};  // of the group's hosts that have it
    std::uint64_t value = 0;              // the majority's
    std::size_t count = 0;                // hosts with the majority's value

    bool has_majority() const { return count * 2 > values.size(); }
};

// The memory modules, where records carry them: a module missing or a memory
// profile off on one host shows here even where the totals would hide it.
std::vector<CountCheck> module_checks() {
    return {
        {&HostSummary::memory_modules,
         [](std::uint64_t n) { return std::to_string(n) + " memory module" + (n == 1 ? "" : "s"); },
         [](std::uint64_t n) { return "have " + std::to_string(n); }},
        {&HostSummary::configured_mts, [](std::uint64_t n) { return "memory at " + std::to_string(n) + " MT/s"; },
         [](std::uint64_t n) { return "run at " + std::to_string(n) + " MT/s"; }},
    };
}

// Hosts are grouped by hardware model (signature and brand) at one buffer
// length; a host without a brand joins the one group of its signature that
// has one.
class Grouping {
public:
    explicit Grouping(const std::vector<HostSummary>& hosts) {
        for (const HostSummary& h : hosts) {
            if (grouped(h) && !h.cpu_brand.empty()) ++sizes_[group_key(h)];
        }
        for (const auto& [key, size] : sizes_) branded_[without_brand(key)].push_back(key);
        for (const HostSummary& h : hosts) {
            if (grouped(h) && h.cpu_brand.empty()) ++sizes_[key_of(h)];
        }
    }

    GroupKey key_of(const HostSummary& h) const {
        const GroupKey key = group_key(h);
        if (!h.cpu_brand.empty()) return key;
        const auto it = branded_.find(key);
        return it != branded_.end() && it->second.size() == 1 ? it->second.front() : key;
    }

    const std::map<GroupKey, std::size_t>& sizes() const { return sizes_; }

private:
    std::map<GroupKey, std::size_t> sizes_;
    std::map<GroupKey, std::vector<GroupKey>> branded_;  // signature and buffer -> its groups with a brand
};

// A group's label, the same from run to run while its hardware is: "g" and
// 8 hexadecimal digits of a hash (FNV-1a) of what the group is keyed by.
std::string stable_group_id(const GroupKey& key) {
    std::uint32_t hash = 2166136261u;
    const auto add = [&](const std::string& part) {
        for (const char c : part) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        hash = (hash ^ 0xffu) * 16777619u;  // a separator no byte of UTF-8 text is
    };
    add(std::get<0>(key));
    add(std::to_string(std::get<1>(key)));
    add(std::to_string(std::get<2>(key)));
    add(std::to_string(std::get<3>(key)));
    add(std::get<4>(key));
    add(std::to_string(std::get<5>(key)));
    char text[16];
    std::snprintf(text, sizeof text, "%08x", hash);
    return std::string("g") + text;
}

// The groups, largest first, and each grouped host's index into them.
std::map<GroupKey, int> make_groups(const Grouping& grouping, Fleet& fleet) {
    std::vector<std::pair<GroupKey, std::size_t>> order(grouping.sizes().begin(), grouping.sizes().end());
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::map<GroupKey, int> index;
    for (const auto& [key, size] : order) {
        index[key] = static_cast<int>(fleet.groups.size());
        FleetGroup g;
        g.id = "g" + std::to_string(fleet.groups.size() + 1);
        g.key = stable_group_id(key);
        g.hosts = size;
        fleet.groups.push_back(g);
    }
    return index;
}

// The group's hardware, from its first host, or its first with a brand.
void describe_group(FleetGroup& g, const HostSummary& h) {
    if (!g.vendor.empty() && (!g.cpu_brand.empty() || h.cpu_brand.empty())) return;
    g.vendor = h.vendor;
    g.family = h.family;
    g.model = h.model;
    g.stepping = h.stepping;
    g.cpu_brand = h.cpu_brand;
    g.buffer_bytes = h.buffer_bytes;
}

// The host as the table shows it: its medians, its group, and the verdicts
// its own records give (mismatch, failed), before it meets its peers.
FleetHost judge_alone(HostSummary& h, int group, const FleetSettings& settings) {
    FleetHost f;
    f.host = h.host;
    f.source = h.source;
    f.runs = h.runs;
    f.group = group;
    for (std::size_t i = 0; i < kFigureCount; ++i) f.figures[i] = median_if_any(h.values[i]);
    std::vector<std::string> mismatches = std::move(h.mismatches);
    for (std::string& d : differing_checksums(h.checksums)) mismatches.push_back(std::move(d));
    if (h.interrupted) {
        const std::string when = settings.job_timed_out ? "stopped at the job's time limit" : "stopped by a signal";
        h.failures.insert(h.failures.begin(), when + " after " + std::to_string(h.runs) + " run" +
                                                  (h.runs == 1 ? "" : "s"));
    }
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
    return f;
}

// What judging a host against its peers needs of its summary.
HostSummary hardware_of(const HostSummary& h) {
    HostSummary kept;
    kept.memory_total_gib = h.memory_total_gib;
    kept.logical_processors = h.logical_processors;
    kept.memory_modules = h.memory_modules;
    kept.configured_mts = h.configured_mts;
    return kept;
}

// Each group's hosts, as indices into fleet.hosts, in one pass.
std::vector<std::vector<std::size_t>> group_members(const Fleet& fleet) {
    std::vector<std::vector<std::size_t>> members(fleet.groups.size());
    for (std::size_t i = 0; i < fleet.hosts.size(); ++i) {
        if (fleet.hosts[i].group >= 0) members[static_cast<std::size_t>(fleet.hosts[i].group)].push_back(i);
    }
    return members;
}

// "471.5 GiB where 40 of 41 peers have 503.5 GiB"
std::string unlike_text(const std::string& own, std::size_t count, std::size_t peers, const std::string& theirs) {
    return own + " where " + std::to_string(count) + " of " + std::to_string(peers) + " peers " + theirs;
}

// Unlike: the host's memory, logical processors or memory modules differ
// from those of most of its group.
void judge_unlike_group(Fleet& fleet, std::size_t g, const std::vector<std::size_t>& members,
                        const std::vector<HostSummary>& hardware) {
    std::vector<std::int64_t> memory;
    std::vector<std::uint64_t> processors;
    for (const std::size_t i : members) {
        if (hardware[i].memory_total_gib) memory.push_back(memory_tenths(*hardware[i].memory_total_gib));
        if (hardware[i].logical_processors) processors.push_back(*hardware[i].logical_processors);
    }
    const auto [memory_value, memory_count] = majority(memory, memory_alike);
    const auto [processor_value, processor_count] = majority(processors, equal_counts);
    const bool memory_majority = memory_count * 2 > memory.size();
    const bool processor_majority = processor_count * 2 > processors.size();
    std::vector<CountCheck> checks = module_checks();
    for (CountCheck& check : checks) {
        for (const std::size_t i : members) {
            if (hardware[i].*(check.field)) check.values.push_back(*(hardware[i].*(check.field)));
        }
        std::tie(check.value, check.count) = majority(check.values, equal_counts);
    }
    FleetGroup& group = fleet.groups[g];
    if (memory_majority) group.memory_total_gib = static_cast<double>(memory_value) / 10.0;
    if (processor_majority) group.logical_processors = processor_value;
    for (const std::size_t i : members) {
        FleetHost& f = fleet.hosts[i];
        const HostSummary& h = hardware[i];
        if (f.verdict != Verdict::Ok) continue;
        std::vector<std::string> differences;
        if (memory_majority && h.memory_total_gib && !memory_alike(memory_tenths(*h.memory_total_gib), memory_value)) {
            differences.push_back(unlike_text(fixed(*h.memory_total_gib, 1) + " GiB", memory_count, memory.size() - 1,
                                              "have " + fixed(static_cast<double>(memory_value) / 10.0, 1) + " GiB"));
        }
        if (processor_majority && h.logical_processors && *h.logical_processors != processor_value) {
            differences.push_back(unlike_text(std::to_string(*h.logical_processors) + " logical processors",
                                              processor_count, processors.size() - 1,
                                              "have " + std::to_string(processor_value)));
        }
        for (const CountCheck& check : checks) {
            if (check.has_majority() && h.*(check.field) && *(h.*(check.field)) != check.value) {
                differences.push_back(unlike_text(check.describe(*(h.*(check.field))), check.count,
                                                  check.values.size() - 1, check.describe_peers(check.value)));
            }
        }
        if (differences.empty()) continue;
        f.verdict = Verdict::Unlike;
        f.reason = join(differences, "; ");
    }
}

// A group of one host cannot judge it: said once per such group.
void warn_lone_hosts(Fleet& fleet, const std::vector<std::vector<std::size_t>>& members) {
    for (std::size_t g = 0; g < fleet.groups.size(); ++g) {
        if (members[g].size() != 1) continue;
        fleet.warnings.push_back(fleet.groups[g].id + " holds one host, " + fleet.hosts[members[g].front()].host +
                                 ": no peer to compare it with, so it cannot be judged slow or unlike");
    }
}

// Each group's figures, from its hosts that are neither failed nor unlike.
void group_bands(Fleet& fleet) {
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
}

// How slow the host is on its worst figure: below the median by more than the
// allowed drop, and outside the band, on the figures as printed; empty when
// it is not.
std::string slowness(const FleetHost& f, const FleetGroup& g, double max_drop_percent, double& worst) {
    std::string text;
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
        if (drop <= max_drop_percent || shown >= as_printed(figure.low, decimals) || drop <= worst) continue;
        worst = drop;
        text = std::string(judged.name) + " " + fixed(shown, decimals) + " " + judged.unit + " is " + fixed(drop, 1) +
               "% below the group's median " + fixed(median, decimals) + " (band " + fixed(figure.low, decimals) +
               " to " + fixed(figure.high, decimals) + ")";
    }
    return text;
}

// Slow hosts. An unlike host stays unlike, its slowness named as well.
void judge_slow(Fleet& fleet, double max_drop_percent) {
    for (FleetHost& f : fleet.hosts) {
        if (f.verdict != Verdict::Ok && f.verdict != Verdict::Unlike) continue;
        double worst = 0.0;
        const std::string slow = slowness(f, fleet.groups[static_cast<std::size_t>(f.group)], max_drop_percent, worst);
        if (slow.empty()) continue;
        f.drop_percent = worst;
        if (f.verdict == Verdict::Unlike) {
            f.reason += "; and slow: " + slow;
        } else {
            f.verdict = Verdict::Slow;
            f.reason = slow;
        }
    }
}

// Hosts without a result: stale ones, and expected ones never seen; each once.
void add_missing(Fleet& fleet, std::vector<FleetHost> stale, const FleetSettings& settings) {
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
        f.reason = settings.job_timed_out ? "expected, but no result was found; the job reached its time limit"
                                          : "expected, but no result was found";
        fleet.hosts.push_back(std::move(f));
    }
}

// Worst first, then the furthest below its median, then by name.
void sort_hosts(Fleet& fleet) {
    std::sort(fleet.hosts.begin(), fleet.hosts.end(), [](const FleetHost& a, const FleetHost& b) {
        if (a.verdict != b.verdict) return a.verdict < b.verdict;
        if (a.drop_percent != b.drop_percent) return a.drop_percent > b.drop_percent;
        return natural_less(a.host, b.host);
    });
}

}  // namespace

Fleet judge_fleet(std::vector<HostSummary> inputs, const FleetSettings& settings) {
    Fleet fleet;
    fleet.max_drop_percent = settings.max_drop_percent;
    fleet.generated = settings.now;

    std::vector<FleetHost> stale;
    std::vector<HostSummary> hosts = pool_hosts(std::move(inputs), settings, fleet, stale);

    const Grouping grouping(hosts);
    const std::map<GroupKey, int> index = make_groups(grouping, fleet);
    std::vector<HostSummary> hardware;  // each host's, without its figures
    hardware.reserve(hosts.size());
    fleet.hosts.reserve(hosts.size() + stale.size() + settings.expected.size());
    for (HostSummary& h : hosts) {
        int group = -1;
        if (grouped(h)) {
            group = index.at(grouping.key_of(h));
            describe_group(fleet.groups[static_cast<std::size_t>(group)], h);
        }
        fleet.hosts.push_back(judge_alone(h, group, settings));
        hardware.push_back(hardware_of(h));
    }
    hosts.clear();

    const std::vector<std::vector<std::size_t>> members = group_members(fleet);
    for (std::size_t g = 0; g < fleet.groups.size(); ++g) judge_unlike_group(fleet, g, members[g], hardware);
    warn_lone_hosts(fleet, members);
    group_bands(fleet);
    judge_slow(fleet, settings.max_drop_percent);
    add_missing(fleet, std::move(stale), settings);
    sort_hosts(fleet);
    return fleet;
}

std::size_t count_verdict(const Fleet& fleet, Verdict verdict) {
    return static_cast<std::size_t>(std::count_if(fleet.hosts.begin(), fleet.hosts.end(),
                                                  [&](const FleetHost& h) { return h.verdict == verdict; }));
}

int fleet_status(const Fleet& fleet) { return count_verdict(fleet, Verdict::Ok) == fleet.hosts.size() ? 0 : 1; }

}  // namespace korvanex::report
