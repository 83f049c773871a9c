/*
 * Reads run records, schema-checked JSON exports, back into a RunSet, with Reader doing every
 * field read. Reader keeps the first problem in `error`; once it is set, find returns nullptr and
 * every get does nothing, so callers read a whole section and check once. record_from_json checks
 * the schema and then reads context, machine (through machine_from_json), warnings and runs. Each
 * run's report goes through from_json and then settle_outcome. The optional interrupted and soak
 * parts come last, and the result fails with the first problem met.
 */
#include "parse/record_reader.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "io/input.h"
#include "model/figures.h"
#include "model/format.h"
#include "parse/known_checksum.h"

namespace korvanex::report {

namespace {

using nlohmann::json;

// The one reader of JSON objects into plain fields; the first problem wins.
// A number must fit its field: 1e30 is no exit status, and -1 no count.
class Reader {
public:
    // Empty until the first problem; find refuses to read once it is set, so later reads cannot
    // overwrite it.
    std::string error;

    // A missing key is itself a problem, worded like: the report has no "mode".
    const json* find(const json& object, const char* key, const char* where) {
        if (!error.empty()) return nullptr;
        const auto it = object.find(key);
        if (it == object.end()) {
            error = std::string(where) + " has no \"" + key + "\"";
            return nullptr;
        }
        return &*it;
    }
    template <typename T>
    void get(const json& object, const char* key, const char* where, T& into) {
        const json* v = find(object, key, where);
        if (v == nullptr) return;
        // Null leaves `into` unchanged and is no problem, except for a string list, where null
        // reaches convert and fails as the wrong type.
        if (v->is_null()) {
            if constexpr (!std::is_same_v<T, std::vector<std::string>>) return;
        }
        convert(*v, key, where, into);
    }
    template <typename T>
    void get(const json& object, const char* key, const char* where, std::optional<T>& into) {
        const json* v = find(object, key, where);
        // Both missing and null reset the optional, but a missing key is still an error set by
        // find; only null is an accepted empty value.
        if (v == nullptr || v->is_null()) {
            into.reset();
            return;
        }
        T value{};
        if (convert(*v, key, where, value)) into = value;
    }

    // A field that records of earlier versions lack: absent, it is empty.
    template <typename T>
    void get_if_present(const json& object, const char* key, const char* where, std::optional<T>& into) {
        // Reset first so an absent key leaves the optional empty even if it held a value; the
        // overload below leaves a plain field untouched instead.
        into.reset();
        if (error.empty() && object.contains(key)) get(object, key, where, into);
    }
    template <typename T>
    void get_if_present(const json& object, const char* key, const char* where, T& into) {
        if (error.empty() && object.contains(key)) get(object, key, where, into);
    }
    // The array of objects under `key`; nullptr, with the problem, when it is
    // missing, not an array, or holds anything but objects.
    const json* objects(const json& object, const char* key, const char* where) {
        const json* v = find(object, key, where);
        if (v == nullptr) return nullptr;
        if (!v->is_array()) {
            wrong(key, where, "has the wrong type");
            return nullptr;
        }
        // Every item is checked before the array is returned, so callers can iterate without
        // testing elements.
        for (const json& item : *v) {
            if (!item.is_object()) {
                wrong(key, where, "holds an item that is not an object");
                return nullptr;
            }
        }
        return v;
    }

private:
    template <typename T>
    bool convert(const json& v, const char* key, const char* where, T& into) {
        if constexpr (std::is_same_v<T, std::string>) {
            if (!v.is_string()) return wrong(key, where, "has the wrong type");
            into = v.get<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!v.is_boolean()) return wrong(key, where, "has the wrong type");
            into = v.get<bool>();
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            if (!v.is_array()) return wrong(key, where, "has the wrong type");
            for (const json& item : v) {
                if (!item.is_string()) return wrong(key, where, "has the wrong type");
                // Appends without clearing `into`, so reading onto a non-empty vector keeps its
                // earlier items.
                into.push_back(item.get<std::string>());
            }
        } else if constexpr (std::is_floating_point_v<T>) {
            // Any JSON number is accepted for a floating field, integers such as 3 included.
            if (!v.is_number()) return wrong(key, where, "has the wrong type");
            into = v.get<T>();
        } else {
            static_assert(std::is_integral_v<T>);
            // A float fits an integer field only when whole and finite: 3.0 reads as 3, 3.5 is the
            // wrong type; range is checked before the cast so the conversion cannot overflow.
            if (!v.is_number() || (v.is_number_float() && !whole(v.get<double>()))) {
                return wrong(key, where, "has the wrong type");
            }
            if (!integer_fits<T>(v)) return wrong(key, where, "is out of range");
            into = v.is_number_float() ? static_cast<T>(v.get<double>()) : v.get<T>();
        }
        return true;
    }

    static bool whole(double d) { return std::isfinite(d) && std::trunc(d) == d; }

    // Whether `v`, a whole JSON number, is within T's range.
    template <typename T>
    static bool integer_fits(const json& v) {
        // Non-negative integers parse as unsigned JSON numbers, so only T's maximum matters:
        // 3000000000 for an int field exceeds 2147483647 and is out of range.
        if (v.is_number_unsigned()) {
            return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
        }
        if (v.is_number_integer()) {
            const std::int64_t n = v.get<std::int64_t>();
            // A signed JSON integer; for an unsigned field any negative value fails, so -1 is no
            // count.
            if constexpr (std::is_unsigned_v<T>) {
                return n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max();
            } else {
                return n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max();
            }
        }
        // A whole float (1e30): strictly inside the range, whose 64-bit limits
        // are not exact as doubles.
        const double d = v.get<double>();
        // For int64_t the maximum rounds up to 9223372036854775808.0; with <= that value would
        // pass and overflow the cast, with < it is rejected.
        return d >= static_cast<double>(std::numeric_limits<T>::min()) &&
               d < static_cast<double>(std::numeric_limits<T>::max());
    }

    // Messages read like: the report's "threads" is out of range; returning false lets convert
    // return it directly.
    bool wrong(const char* key, const char* where, const char* what) {
        error = std::string(where) + "'s \"" + key + "\" " + what;
        return false;
    }
};

LoadResult failure(const std::string& name, const std::string& reason) {
    LoadResult result;
    result.problem = {name, reason};
    return result;
}

}  // namespace


// Fills `r` from a report object; every key must be present, and a null leaves its field as it
// was. Checks run in a fixed order: presence and type, figure bounds, pass times, then the outcome
// name.
bool from_json(const nlohmann::json& object, Report& r, std::string& error) {
    if (!object.is_object()) {
        error = "a report is not a JSON object";
        return false;
    }
    // All reads run even after a failure; Reader ignores those after the first, so the single
    // check below reports the first problem in key order.
    Reader in;
    const char* where = "the report";
    in.get(object, "mode", where, r.mode);
    in.get(object, "priority_high", where, r.priority_high);
    in.get(object, "memory_total_gib", where, r.memory_total_gib);
    in.get(object, "memory_available_gib", where, r.memory_available_gib);
    in.get(object, "buffer_policy", where, r.buffer_policy);
    in.get(object, "policy_requested_mb", where, r.policy_requested_mb);
    in.get(object, "policy_share_percent", where, r.policy_share_percent);
    in.get(object, "policy_buffer_mib", where, r.policy_buffer_mib);
    in.get(object, "vendor", where, r.vendor);
    in.get(object, "family", where, r.family);
    in.get(object, "model", where, r.model);
    in.get(object, "stepping", where, r.stepping);
    in.get(object, "logical_lanes", where, r.logical_lanes);
    in.get(object, "cpuid_max_leaf", where, r.cpuid_max_leaf);
    in.get(object, "cache_line_bytes", where, r.cache_line_bytes);
    in.get(object, "avx2_silicon", where, r.avx2_silicon);
    in.get(object, "avx2_usable", where, r.avx2_usable);
    in.get(object, "avx512f", where, r.avx512f);
    in.get(object, "arena_ns_per_block", where, r.arena_ns_per_block);
    in.get(object, "arena_blocks", where, r.arena_blocks);
    in.get(object, "threads", where, r.threads);
    in.get(object, "buffer_bytes", where, r.buffer_bytes);
    in.get(object, "single_gbps", where, r.single_gbps);
    in.get(object, "peak_gbps", where, r.peak_gbps);
    in.get(object, "scaling", where, r.scaling);
    in.get(object, "single_pass_ms", where, r.single_pass_ms);
    in.get(object, "peak_pass_ms", where, r.peak_pass_ms);
    in.get(object, "scalar_checksum", where, r.scalar_checksum);
    in.get(object, "single_checksum", where, r.single_checksum);
    in.get(object, "peak_checksum", where, r.peak_checksum);
    in.get(object, "invariant", where, r.invariant);
    std::string outcome;
    in.get(object, "outcome", where, outcome);
    if (!in.error.empty()) {
        error = in.error;
        return false;
    }
    // Figures no machine can give would overflow the judgements made on them.
    for (const Figure& figure : figures()) {
        const std::optional<double>& value = r.*figure.field;
        if (value && !figure_in_bounds(figure, *value)) {
            error = std::string(where) + "'s \"" + figure.key + "\" is " + format_number("%g", *value) +
                    ", not a figure " + figure_bounds_text(figure);
            return false;
        }
    }
    // Pass times must be finite and not negative; a null time stays empty and passes.
    for (const auto& [key, value] : {std::pair{"single_pass_ms", r.single_pass_ms}, std::pair{"peak_pass_ms", r.peak_pass_ms}}) {
        if (value && !(std::isfinite(*value) && *value >= 0.0)) {
            error = std::string(where) + "'s \"" + key + "\" is " + format_number("%g", *value) +
                    ", not a time of 0 or more";
            return false;
        }
    }
    // The outcome is taken only as written here; record_from_json applies settle_outcome to it
    // afterwards.
    for (const Outcome o : {Outcome::Pass, Outcome::Mismatch, Outcome::Unsupported, Outcome::Incomplete}) {
        if (outcome == outcome_name(o)) {
            r.outcome = o;
            return true;
        }
    }
    error = "the report's \"outcome\" is not one of pass, mismatch, unsupported, incomplete";
    return false;
}

// Appends caches, NUMA nodes and modules to `machine` and checks Reader's error once at the end,
// so a failure can leave `machine` partly filled.
bool machine_from_json(const json& j, Machine& machine, std::string& error) {
    if (!j.is_object()) {
        error = "\"machine\" is not an object";
        return false;
    }
    Reader in;
    const char* top = "\"machine\"";
    // An item with a bad field is still pushed; the error it set makes the whole section fail.
    if (const json* caches = in.objects(j, "caches", top)) {
        for (const json& item : *caches) {
            Cache c;
            in.get(item, "level", "a cache", c.level);
            in.get(item, "type", "a cache", c.type);
            in.get(item, "size_bytes", "a cache", c.size_bytes);
            in.get(item, "shared_by", "a cache", c.shared_by);
            in.get(item, "instances", "a cache", c.instances);
            machine.caches.push_back(c);
        }
    }
    if (const json* nodes = in.objects(j, "numa_nodes", top)) {
        for (const json& item : *nodes) {
            NumaNode n;
            in.get(item, "node", "a NUMA node", n.node);
            in.get(item, "processors", "a NUMA node", n.processors);
            machine.numa_nodes.push_back(n);
        }
    }
    MemoryModules& memory = machine.memory;
    in.get(j, "smbios_source", top, memory.source);
    in.get(j, "smbios_version", top, memory.smbios_version);
    in.get(j, "modules_unknown", top, memory.unknown_reason);
    in.get(j, "memory_slots", top, memory.slots);
    in.get(j, "empty_slots", top, memory.empty_slots);
    in.get_if_present(j, "empty_slot_banks", top, memory.empty_slot_banks);
    in.get_if_present(j, "memory_arrays", top, memory.arrays);
    in.get_if_present(j, "smbios_notes", top, memory.notes);
    in.get_if_present(j, "hypervisor", top, machine.hypervisor);
    // "modules" must be present; null leaves `memory.known` as it was, while an array, even an
    // empty one, marks it known. objects looks the key up again, so only its array and item checks
    // can fail there.
    const json* modules = in.find(j, "modules", top);
    if (modules != nullptr && !modules->is_null()) {
        if (const json* list = in.objects(j, "modules", top)) {
            memory.known = true;
            for (const json& item : *list) {
                MemoryModule m;
                const char* where = "a module";
                in.get(item, "locator", where, m.locator);
                in.get(item, "bank_locator", where, m.bank_locator);
                in.get(item, "size_bytes", where, m.size_bytes);
                in.get(item, "type", where, m.type);
                in.get(item, "rated_mts", where, m.rated_mts);
                in.get(item, "configured_mts", where, m.configured_mts);
                in.get(item, "data_width_bits", where, m.data_width_bits);
                in.get(item, "rank", where, m.rank);
                in.get(item, "manufacturer", where, m.manufacturer);
                in.get(item, "part_number", where, m.part_number);
                in.get_if_present(item, "form_factor", where, m.form_factor);
                in.get_if_present(item, "buffering", where, m.buffering);
                in.get_if_present(item, "array", where, m.array);
                memory.modules.push_back(m);
            }
        }
    }
    error = in.error;
    return error.empty();
}

// On failure only `problem` is filled, naming `source` and the first problem; on success `set`
// holds every part that was present.
LoadResult record_from_json(const std::string& source, const json& j) {
    if (!j.is_object() || !j.contains("schema")) return failure(source, "not a run record: no \"schema\"");
    // is_number_integer also holds for unsigned integers, so any whole-number schema reaches the
    // comparison; strings, floats and other values fail. The replace handler keeps dump from
    // throwing on a string that is not valid UTF-8, and a string schema such as "2" appears with
    // its quotes.
    if (!j["schema"].is_number_integer() || j["schema"].get<long long>() != kRecordSchema) {
        return failure(source, "run record schema " + j["schema"].dump(-1, ' ', false, json::error_handler_t::replace) +
                                   " is not supported; this version reads " + std::to_string(kRecordSchema));
    }
    LoadResult result;
    RunSet& set = result.set;
    set.source = source;
    Reader in;
    // A missing context sets the error through find, so the block below runs only with a valid
    // `context` pointer.
    const json* context = in.find(j, "context", "the record");
    if (context != nullptr && !context->is_object()) in.error = "the record's \"context\" is not an object";
    if (in.error.empty()) {
        RunContext& c = set.context;
        const char* where = "the context";
        in.get(*context, "version", where, c.version);
        in.get(*context, "host", where, c.host);
        in.get(*context, "os", where, c.os);
        in.get(*context, "kernel", where, c.kernel);
        in.get(*context, "start_time", where, c.start_time);
        in.get(*context, "benchmark_path", where, c.benchmark_path);
        in.get(*context, "benchmark_sha256", where, c.benchmark_sha256);
        in.get(*context, "arguments", where, c.arguments);
        in.get(*context, "cpu_brand", where, c.cpu_brand);
        in.get(*context, "logical_processors", where, c.logical_processors);
        in.get(*context, "affinity", where, c.affinity);
        in.get(*context, "memory_total_bytes", where, c.memory_total_bytes);
        in.get_if_present(*context, "memory_limit_bytes", where, c.memory_limit_bytes);
        in.get(*context, "transparent_hugepages", where, c.transparent_hugepages);
        in.get(*context, "governor", where, c.governor);
        in.get(*context, "turbo", where, c.turbo);
    }
    // A missing or null machine leaves set.machine as it was; a failed read still stores the
    // partial machine, but the error fails the whole record.
    if (const auto machine = j.find("machine"); in.error.empty() && machine != j.end() && !machine->is_null()) {
        Machine m;
        std::string error;
        if (!machine_from_json(*machine, m, error)) in.error = "the machine section: " + error;
        set.machine = m;
    }
    // "warnings" is required; when it is missing or not an array, in.error is set and the loop's
    // error test stops before any size() or indexing.
    const json* warnings = in.find(j, "warnings", "the record");
    if (warnings != nullptr) {
        if (!warnings->is_array()) in.error = "the record's \"warnings\" is not an array";
        for (std::size_t i = 0; in.error.empty() && i < warnings->size(); ++i) {
            Warning w;
            in.get((*warnings)[i], "problem", "a warning", w.problem);
            in.get((*warnings)[i], "remedy", "a warning", w.remedy);
            set.warnings.push_back(w);
        }
    }
    const json* runs = in.find(j, "runs", "the record");
    if (runs != nullptr && !runs->is_array()) in.error = "the record's \"runs\" is not an array";
    // in.error is tested before runs->size(), so a missing "runs" (null pointer, error already
    // set) is never dereferenced.
    for (std::size_t i = 0; in.error.empty() && i < runs->size(); ++i) {
        const json& item = (*runs)[i];
        const std::string where = "run " + std::to_string(i + 1);
        // Run positions count from 1 in messages: the third item is "run 3".
        if (!item.is_object()) {
            in.error = where + " is not an object";
            break;
        }
        RunRecord run;
        in.get(item, "status", where.c_str(), run.status);
        in.get(item, "duration_seconds", where.c_str(), run.duration_seconds);
        in.get(item, "stderr", where.c_str(), run.stderr_lines);
        in.get(item, "error", where.c_str(), run.error);
        // Records written before runs could time out have no such key.
        if (item.contains("timed_out_after")) in.get(item, "timed_out_after", where.c_str(), run.timed_out_after);
        // A null report leaves the run unparsed with a default report; a present one is settled
        // and marked parsed even when from_json failed, because that error fails the record
        // anyway.
        const json* report = in.find(item, "report", where.c_str());
        if (report != nullptr && !report->is_null()) {
            std::string error;
            if (!from_json(*report, run.report, error)) in.error = where + ": " + error;
            settle_outcome(run.report);
            run.parsed = true;
        }
        set.runs.push_back(run);
    }
    // Records written before interruptions and soaks were recorded have
    // neither key.
    if (j.contains("interrupted")) in.get(j, "interrupted", "the record", set.interrupted);
    // A null soak is taken as absent; a non-object is a problem, and set.soak is assigned only
    // after its fields were read.
    if (in.error.empty() && j.contains("soak") && !j["soak"].is_null()) {
        const json& soak = j["soak"];
        SoakRecord s;
        if (!soak.is_object()) in.error = "the record's \"soak\" is not an object";
        if (in.error.empty()) {
            in.get(soak, "budget_seconds", "the soak", s.budget_seconds);
            in.get(soak, "elapsed_seconds", "the soak", s.elapsed_seconds);
            in.get(soak, "keep_going", "the soak", s.keep_going);
            in.get(soak, "stopped", "the soak", s.stopped);
            set.soak = s;
        }
    }
    if (!in.error.empty()) return failure(source, in.error);
    result.ok = true;
    return result;
}

}  // namespace korvanex::report
