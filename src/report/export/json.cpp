/*
 * Builds the ordered JSON documents the exporters write: one report, a machine, a whole run
 * record, a fleet, and a baseline comparison. record_to_json nests machine_to_json and to_json and
 * adds statistics for each buffer size from group_statistics. fleet_to_json reuses host_json, so
 * its host rows match the fleet CSV. Keys appear in the order they are assigned, and the CSV code
 * takes its columns from that order. Most unknown values are written as null rather than left out,
 * so the key set stays fixed.
 */
#include "export/json.h"

#include "model/run_outcome.h"
#include "analysis/baseline.h"
#include "analysis/statistics.h"
#include "export/fleet_cells.h"
#include "export/text.h"
#include "model/version.h"

#include "model/save_folder.h"

namespace korvanex::report {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json stats_json(const FigureSummary& f) {
    const FigureStats& s = f.stats;
    ordered_json j;
    j["n"] = s.count;
    // With no runs, min, median, max and mean are null; deviation, relative deviation and spread
    // each have their own known flag instead.
    j["min"] = s.count > 0 ? ordered_json(s.min) : ordered_json(nullptr);
    j["median"] = s.count > 0 ? ordered_json(s.median) : ordered_json(nullptr);
    j["max"] = s.count > 0 ? ordered_json(s.max) : ordered_json(nullptr);
    j["mean"] = s.count > 0 ? ordered_json(s.mean) : ordered_json(nullptr);
    j["standard_deviation"] = s.deviation_known ? ordered_json(s.standard_deviation) : ordered_json(nullptr);
    j["relative_deviation_percent"] =
        s.relative_deviation_known ? ordered_json(s.relative_deviation_percent) : ordered_json(nullptr);
    j["spread_percent"] = s.spread_known ? ordered_json(s.spread_percent) : ordered_json(nullptr);
    j["outlier_runs"] = f.outlier_runs;
    return j;
}

// A figure with no hosts has only "hosts" and a null "median". "mad" and "band" appear only for
// figures the fleet judges by, with "band" as a two-element [low, high] array.
ordered_json figure_json(const GroupFigure& f, bool band) {
    ordered_json j;
    j["hosts"] = f.count;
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

// Every value is listed. The mean and its printed form are null when there are no values, and
// stddev is null below two values, so one value gives n 1, a mean and a null stddev.
ordered_json side_json(const std::vector<double>& values, double mean, double stddev,
                                 const std::string& printed) {
    ordered_json j;
    j["n"] = values.size();
    j["values"] = values;
    j["mean"] = values.empty() ? ordered_json(nullptr) : ordered_json(mean);
    j["mean_printed"] = values.empty() ? ordered_json(nullptr) : ordered_json(printed);
    j["stddev"] = values.size() < 2 ? ordered_json(nullptr) : ordered_json(stddev);
    return j;
}

}  // namespace

// Adding, removing or moving a key here changes the default CSV columns and the columns of
// runs_csv. Source and version are not taken from the Report.
nlohmann::ordered_json to_json(const std::string& source, const Report& r) {
    nlohmann::ordered_json j;
    j["source"] = source;
    j["version"] = companion_version();
    j["mode"] = r.mode;
    j["priority_high"] = r.priority_high;
    j["memory_total_gib"] = r.memory_total_gib;
    j["memory_available_gib"] = r.memory_available_gib;
    j["buffer_policy"] = r.buffer_policy;
    j["policy_requested_mb"] = or_null(r.policy_requested_mb);
    j["policy_share_percent"] = or_null(r.policy_share_percent);
    j["policy_buffer_mib"] = or_null(r.policy_buffer_mib);
    j["vendor"] = or_null(r.vendor);
    j["family"] = or_null(r.family);
    j["model"] = or_null(r.model);
    j["stepping"] = or_null(r.stepping);
    j["logical_lanes"] = or_null(r.logical_lanes);
    j["cpuid_max_leaf"] = or_null(r.cpuid_max_leaf);
    j["cache_line_bytes"] = or_null(r.cache_line_bytes);
    j["avx2_silicon"] = or_null(r.avx2_silicon);
    j["avx2_usable"] = or_null(r.avx2_usable);
    j["avx512f"] = or_null(r.avx512f);
    j["arena_ns_per_block"] = or_null(r.arena_ns_per_block);
    j["arena_blocks"] = or_null(r.arena_blocks);
    j["threads"] = or_null(r.threads);
    j["buffer_bytes"] = or_null(r.buffer_bytes);
    j["single_gbps"] = or_null(r.single_gbps);
    j["peak_gbps"] = or_null(r.peak_gbps);
    j["scaling"] = or_null(r.scaling);
    j["single_pass_ms"] = or_null(r.single_pass_ms);
    j["peak_pass_ms"] = or_null(r.peak_pass_ms);
    j["scalar_checksum"] = or_null(r.scalar_checksum);
    j["single_checksum"] = or_null(r.single_checksum);
    j["peak_checksum"] = or_null(r.peak_checksum);
    j["invariant"] = or_null(r.invariant);
    j["outcome"] = outcome_name(r.outcome);
    return j;
}

ordered_json machine_to_json(const Machine& machine) {
    ordered_json caches = ordered_json::array();
    for (const Cache& c : machine.caches) {
        caches.push_back({{"level", c.level},
                          {"type", c.type},
                          {"size_bytes", c.size_bytes},
                          {"shared_by", c.shared_by},
                          {"instances", c.instances}});
    }
    ordered_json nodes = ordered_json::array();
    for (const NumaNode& n : machine.numa_nodes) nodes.push_back({{"node", n.node}, {"processors", n.processors}});
    const MemoryModules& memory = machine.memory;
    // Null when the modules are unknown, and an array, which may be empty, when they are known;
    // "modules_unknown" carries the reason in the first case.
    ordered_json modules = nullptr;
    if (memory.known) {
        modules = ordered_json::array();
        for (const MemoryModule& m : memory.modules) {
            modules.push_back({{"locator", m.locator},
                               {"bank_locator", m.bank_locator},
                               {"size_bytes", or_null(m.size_bytes)},
                               {"type", m.type},
                               {"rated_mts", or_null(m.rated_mts)},
                               {"configured_mts", or_null(m.configured_mts)},
                               {"data_width_bits", or_null(m.data_width_bits)},
                               {"rank", or_null(m.rank)},
                               {"manufacturer", m.manufacturer},
                               {"part_number", m.part_number},
                               {"form_factor", m.form_factor},
                               {"buffering", m.buffering},
                               {"array", or_null(m.array)}});
        }
    }
    ordered_json j;
    j["caches"] = caches;
    // last_level_cache_bytes is worked out from the machine here, and its value is exported beside
    // the raw cache list.
    j["last_level_cache_bytes"] = or_null(last_level_cache_bytes(machine));
    j["hypervisor"] = or_null(machine.hypervisor);
    j["numa_nodes"] = nodes;
    j["smbios_source"] = memory.source;
    j["smbios_version"] = memory.smbios_version;
    j["modules_unknown"] = memory.known ? ordered_json(nullptr) : ordered_json(memory.unknown_reason);
    j["memory_slots"] = or_null(memory.slots);
    j["empty_slots"] = memory.empty_slots;
    j["empty_slot_banks"] = memory.empty_slot_banks;
    j["memory_arrays"] = or_null(memory.arrays);
    j["smbios_notes"] = memory.notes;
    j["modules"] = modules;
    return j;
}

ordered_json record_to_json(const RunSet& set) {
    const RunContext& c = set.context;
    ordered_json j;
    j["schema"] = kRecordSchema;
    j["version"] = companion_version();
    ordered_json context;
    context["version"] = c.version;
    context["host"] = c.host;
    context["os"] = c.os;
    context["kernel"] = c.kernel;
    context["start_time"] = c.start_time;
    context["benchmark_path"] = c.benchmark_path;
    context["benchmark_sha256"] = c.benchmark_sha256;
    context["arguments"] = c.arguments;
    context["cpu_brand"] = c.cpu_brand;
    context["logical_processors"] = or_null(c.logical_processors);
    context["affinity"] = c.affinity;
    context["memory_total_bytes"] = or_null(c.memory_total_bytes);
    context["memory_limit_bytes"] = or_null(c.memory_limit_bytes);
    context["transparent_hugepages"] = or_null(c.transparent_hugepages);
    context["governor"] = or_null(c.governor);
    context["turbo"] = or_null(c.turbo);
    j["context"] = context;
    // The "machine" key is left out entirely, not set to null, when the set has no machine.
    if (set.machine) j["machine"] = machine_to_json(*set.machine);
    j["warnings"] = ordered_json::array();
    for (const Warning& w : set.warnings) j["warnings"].push_back({{"problem", w.problem}, {"remedy", w.remedy}});
    j["runs"] = ordered_json::array();
    for (std::size_t i = 0; i < set.runs.size(); ++i) {
        const RunRecord& r = set.runs[i];
        ordered_json run;
        run["run"] = i + 1;
        run["status"] = r.status;
        run["duration_seconds"] = r.duration_seconds;
        run["stderr"] = r.stderr_lines;
        // A parsed run gets a null error, and an unparsed one gets a null report below.
        run["error"] = r.parsed ? ordered_json(nullptr) : ordered_json(r.error);
        run["timed_out_after"] = r.timed_out_after.empty() ? ordered_json(nullptr) : ordered_json(r.timed_out_after);
        // run_failure is given the whole run list and the index, and an empty result becomes null.
        const std::string failure = run_failure(set.runs, i);
        run["failure"] = failure.empty() ? ordered_json(nullptr) : ordered_json(failure);
        // A run's report source is its run file name, numbered from one like the "run" field.
        run["report"] = r.parsed ? to_json(run_file_name(i + 1, RunFile::Report), r.report) : ordered_json(nullptr);
        j["runs"].push_back(run);
    }
    j["interrupted"] = set.interrupted;
    // With no soak record the key is still written, as null.
    if (set.soak) {
        const SoakRecord& soak = *set.soak;
        j["soak"] = {{"budget_seconds", soak.budget_seconds},
                     {"elapsed_seconds", soak.elapsed_seconds},
                     {"keep_going", soak.keep_going},
                     {"stopped", soak.stopped}};
    } else {
        j["soak"] = nullptr;
    }
    j["statistics"] = ordered_json::array();
    // One entry per buffer group from group_statistics, with each figure's stats under that
    // figure's key.
    for (const BufferGroup& g : group_statistics(set.runs)) {
        ordered_json group;
        group["buffer_bytes"] = or_null(g.buffer_bytes);
        group["runs"] = g.runs;
        ordered_json figures_json;
        for (const FigureSummary& f : g.figures) figures_json[f.figure->key] = stats_json(f);
        group["figures"] = figures_json;
        j["statistics"].push_back(group);
    }
    return j;
}

std::string record_text(const RunSet& set) {
    return json_document(record_to_json(set));
}


nlohmann::ordered_json fleet_to_json(const Fleet& fleet, const std::string& version) {
    nlohmann::ordered_json j;
    j["schema"] = kFleetSchema;
    j["kind"] = "fleet";
    j["version"] = version;
    // The band and tolerance constants are written with the fleet's own drop limit, so a reader
    // can see the settings that produced the verdicts.
    j["settings"] = {{"max_drop_percent", fleet.max_drop_percent},
                     {"band_width", kBandWidth},
                     {"mad_scale", kMadScale},
                     {"memory_tolerance_percent", kMemoryTolerancePercent}};
    nlohmann::ordered_json counts;
    counts["hosts"] = fleet.hosts.size();
    // The same verdict order as counts_line, after a total "hosts" entry.
    for (const Verdict v :
         {Verdict::Ok, Verdict::Slow, Verdict::Unlike, Verdict::Mismatch, Verdict::Failed, Verdict::Missing}) {
        counts[verdict_name(v)] = count_verdict(fleet, v);
    }
    j["counts"] = counts;
    j["generated"] = fleet.generated;
    j["warnings"] = fleet.warnings;
    j["groups"] = nlohmann::ordered_json::array();
    for (const FleetGroup& g : fleet.groups) {
        nlohmann::ordered_json group;
        group["group"] = g.id;
        group["key"] = g.key;
        group["hosts"] = g.hosts;
        group["vendor"] = g.vendor;
        group["family"] = or_null(g.family);
        group["model"] = or_null(g.model);
        group["stepping"] = or_null(g.stepping);
        group["cpu_brand"] = g.cpu_brand.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(g.cpu_brand);
        group["logical_processors"] = or_null(g.logical_processors);
        group["memory_total_gib"] = or_null(g.memory_total_gib);
        group["buffer_bytes"] = or_null(g.buffer_bytes);
        for (const Figure& figure : figures()) {
            // The band is included only for figures the fleet judges hosts by.
            group[figure.key] = figure_json(g.figures[figure.index], figure.fleet_judged);
        }
        j["groups"].push_back(std::move(group));
    }
    j["hosts"] = nlohmann::ordered_json::array();
    // Host rows come from host_json, the same objects the fleet CSV writes.
    for (const FleetHost& h : fleet.hosts) j["hosts"].push_back(host_json(fleet, h));
    return j;
}

nlohmann::ordered_json baseline_to_json(const BaselineVerdict& v) {
    nlohmann::ordered_json j;
    j["schema"] = kRecordSchema;
    j["version"] = companion_version();
    // It uses the record schema constant, and "kind" sets it apart from a run record.
    j["kind"] = "baseline-comparison";
    j["status"] = v.status;
    j["verdict"] = outcome_text(v);
    j["baseline"] = {{"sources", v.baseline_sources}, {"runs", v.baseline_runs}};
    j["current"] = {{"sources", v.current_sources}, {"runs", v.current_runs}};
    // The noise test is described by name with its alpha and confidence constants, so the output
    // states how each p-value below was judged.
    j["noise_test"] = {{"name", "Mann-Whitney U, one-sided"}, {"alpha", kNoiseAlpha}, {"correction", "Holm"},
                       {"confidence", kConfidence}};
    j["missing"] = v.missing;
    j["allow_different"] = v.allow_different;
    j["differences"] = nlohmann::ordered_json::array();
    for (const Difference& d : v.differences) {
        j["differences"].push_back({{"what", d.what}, {"baseline", d.baseline}, {"current", d.current}});
    }
    j["allow_partial"] = v.allow_partial;
    j["partial"] = nlohmann::ordered_json::array();
    for (const PartialSource& p : v.partial) {
        j["partial"].push_back({{"side", p.side}, {"source", p.source}, {"reasons", p.reasons}});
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
        fj["baseline"] = side_json(f.baseline, f.baseline_mean, f.baseline_stddev, f.baseline_printed);
        fj["current"] = side_json(f.current, f.current_mean, f.current_stddev, f.current_printed);
        // The drop is null unless the figure was compared, and the p-values and family are null
        // unless noise was judged.
        fj["drop_percent"] = f.compared ? nlohmann::ordered_json(f.drop_percent) : nlohmann::ordered_json(nullptr);
        fj["past_limit"] = f.past_limit;
        fj["p_value"] = f.noise_judged ? nlohmann::ordered_json(f.p_value) : nlohmann::ordered_json(nullptr);
        fj["p_value_holm"] = f.noise_judged ? nlohmann::ordered_json(f.p_holm) : nlohmann::ordered_json(nullptr);
        fj["family"] = f.noise_judged ? nlohmann::ordered_json(f.family) : nlohmann::ordered_json(nullptr);
        fj["regression"] = f.regression;
        const auto known = [](bool is, double value) {
            return is ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
        };
        fj["shift_percent"] = known(f.shift_known, f.shift_percent);
        // The interval bounds need both the shift and the interval to be known.
        fj["shift_low_percent"] = known(f.shift_known && f.interval_known, f.interval_low);
        fj["shift_high_percent"] = known(f.shift_known && f.interval_known, f.interval_high);
        fj["best_p_value"] = known(f.advised, f.best_p);
        // A runs_needed value of zero or less is written as null even when the figure is advised.
        fj["runs_needed"] = f.advised && f.runs_needed > 0 ? nlohmann::ordered_json(f.runs_needed)
                                                           : nlohmann::ordered_json(nullptr);
        // "text" holds the same line figure_line produces, so the JSON carries the printed verdict
        // as well as its numbers.
        fj["text"] = figure_line(f);
        j["figures"].push_back(fj);
    }
    return j;
}

}  // namespace korvanex::report
