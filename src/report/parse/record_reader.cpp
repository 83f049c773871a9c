#include "parse/record_reader.h"

#include <type_traits>

#include "io/input.h"

namespace korvanex::report {

namespace {

using nlohmann::json;

// Reads the keys of a JSON object into plain fields; the first problem wins.
class Reader {
public:
    std::string error;

    const json* find(const json& object, const char* key, const char* where) {
        if (!error.empty()) return nullptr;
        const auto it = object.find(key);
        if (it == object.end()) {
            error = std::string(where) + " has no \"" + key + "\"";
            return nullptr;
        }
        return &*it;
    }
    void string(const json& object, const char* key, const char* where, std::string& into) {
        const json* v = find(object, key, where);
        if (v == nullptr || v->is_null()) return;
        if (!v->is_string()) return wrong(key, where);
        into = v->get<std::string>();
    }
    void string(const json& object, const char* key, const char* where, std::optional<std::string>& into) {
        std::string text;
        const json* v = find(object, key, where);
        if (v == nullptr || v->is_null()) return;
        string(object, key, where, text);
        into = text;
    }
    template <typename T>
    void number(const json& object, const char* key, const char* where, T& into) {
        const json* v = find(object, key, where);
        if (v == nullptr || v->is_null()) return;
        if (!v->is_number()) return wrong(key, where);
        into = v->get<T>();
    }
    template <typename T>
    void number(const json& object, const char* key, const char* where, std::optional<T>& into) {
        const json* v = find(object, key, where);
        if (v == nullptr || v->is_null()) return;
        if (!v->is_number()) return wrong(key, where);
        into = v->get<T>();
    }
    void boolean(const json& object, const char* key, const char* where, std::optional<bool>& into) {
        const json* v = find(object, key, where);
        if (v == nullptr || v->is_null()) return;
        if (!v->is_boolean()) return wrong(key, where);
        into = v->get<bool>();
    }
    void strings(const json& object, const char* key, const char* where, std::vector<std::string>& into) {
        const json* v = find(object, key, where);
        if (v == nullptr) return;
        if (!v->is_array()) return wrong(key, where);
        for (const json& item : *v) {
            if (!item.is_string()) return wrong(key, where);
            into.push_back(item.get<std::string>());
        }
    }

private:
    void wrong(const char* key, const char* where) {
        error = std::string(where) + "'s \"" + key + "\" has the wrong type";
    }
};

LoadResult failure(const std::string& name, const std::string& reason) {
    LoadResult result;
    result.error = input_error(name, reason);
    return result;
}

}  // namespace

namespace {

// Reads one key of a report object; records the first problem.
class FieldReader {
public:
    explicit FieldReader(const nlohmann::json& object) : object_(object) {}

    template <typename T>
    void get(const char* key, T& into) {
        const nlohmann::json* value = find(key);
        if (value == nullptr) return;
        if (!holds<T>(*value)) {
            wrong(key);
            return;
        }
        into = value->get<T>();
    }
    template <typename T>
    void get(const char* key, std::optional<T>& into) {
        const nlohmann::json* value = find(key);
        if (value == nullptr || value->is_null()) {
            into.reset();
            return;
        }
        if (!holds<T>(*value)) {
            wrong(key);
            return;
        }
        into = value->get<T>();
    }
    const std::string& error() const { return error_; }

private:
    const nlohmann::json& object_;
    std::string error_;

    const nlohmann::json* find(const char* key) {
        if (!error_.empty()) return nullptr;
        const auto it = object_.find(key);
        if (it == object_.end()) {
            error_ = "the report has no \"" + std::string(key) + "\"";
            return nullptr;
        }
        return &*it;
    }
    void wrong(const char* key) { error_ = "the report's \"" + std::string(key) + "\" has the wrong type"; }

    template <typename T>
    static bool holds(const nlohmann::json& v) {
        if constexpr (std::is_same_v<T, bool>) {
            return v.is_boolean();
        } else if constexpr (std::is_same_v<T, std::string>) {
            return v.is_string();
        } else if constexpr (std::is_same_v<T, double>) {
            return v.is_number();
        } else if constexpr (std::is_unsigned_v<T>) {
            return v.is_number_unsigned();
        } else {
            return v.is_number_integer();
        }
    }
};

}  // namespace

bool from_json(const nlohmann::json& object, Report& r, std::string& error) {
    if (!object.is_object()) {
        error = "a report is not a JSON object";
        return false;
    }
    FieldReader in(object);
    in.get("mode", r.mode);
    in.get("priority_high", r.priority_high);
    in.get("memory_total_gib", r.memory_total_gib);
    in.get("memory_available_gib", r.memory_available_gib);
    in.get("buffer_policy", r.buffer_policy);
    in.get("policy_requested_mb", r.policy_requested_mb);
    in.get("policy_share_percent", r.policy_share_percent);
    in.get("policy_buffer_mib", r.policy_buffer_mib);
    in.get("vendor", r.vendor);
    in.get("family", r.family);
    in.get("model", r.model);
    in.get("stepping", r.stepping);
    in.get("logical_lanes", r.logical_lanes);
    in.get("cpuid_max_leaf", r.cpuid_max_leaf);
    in.get("cache_line_bytes", r.cache_line_bytes);
    in.get("avx2_silicon", r.avx2_silicon);
    in.get("avx2_usable", r.avx2_usable);
    in.get("avx512f", r.avx512f);
    in.get("arena_ns_per_block", r.arena_ns_per_block);
    in.get("arena_blocks", r.arena_blocks);
    in.get("threads", r.threads);
    in.get("buffer_bytes", r.buffer_bytes);
    in.get("single_gbps", r.single_gbps);
    in.get("peak_gbps", r.peak_gbps);
    in.get("scaling", r.scaling);
    in.get("single_pass_ms", r.single_pass_ms);
    in.get("peak_pass_ms", r.peak_pass_ms);
    in.get("scalar_checksum", r.scalar_checksum);
    in.get("single_checksum", r.single_checksum);
    in.get("peak_checksum", r.peak_checksum);
    in.get("invariant", r.invariant);
    std::string outcome;
    in.get("outcome", outcome);
    if (!in.error().empty()) {
        error = in.error();
        return false;
    }
    for (const Outcome o : {Outcome::Pass, Outcome::Mismatch, Outcome::Unsupported, Outcome::Incomplete}) {
        if (outcome == outcome_name(o)) {
            r.outcome = o;
            return true;
        }
    }
    error = "the report's \"outcome\" is not one of pass, mismatch, unsupported, incomplete";
    return false;
}

LoadResult record_from_json(const std::string& source, const json& j) {
    if (!j.is_object() || !j.contains("schema")) return failure(source, "not a run record: no \"schema\"");
    if (!j["schema"].is_number_integer() || j["schema"].get<long long>() != kRecordSchema) {
        return failure(source, "run record schema " + j["schema"].dump() + " is not supported; this version reads " +
                                   std::to_string(kRecordSchema));
    }
    LoadResult result;
    RunSet& set = result.set;
    set.source = source;
    Reader in;
    const json* context = in.find(j, "context", "the record");
    if (context != nullptr && !context->is_object()) in.error = "the record's \"context\" is not an object";
    if (in.error.empty()) {
        RunContext& c = set.context;
        const char* where = "the context";
        in.string(*context, "version", where, c.version);
        in.string(*context, "host", where, c.host);
        in.string(*context, "os", where, c.os);
        in.string(*context, "kernel", where, c.kernel);
        in.string(*context, "start_time", where, c.start_time);
        in.string(*context, "benchmark_path", where, c.benchmark_path);
        in.string(*context, "benchmark_sha256", where, c.benchmark_sha256);
        in.strings(*context, "arguments", where, c.arguments);
        in.string(*context, "cpu_brand", where, c.cpu_brand);
        in.number(*context, "logical_processors", where, c.logical_processors);
        in.string(*context, "affinity", where, c.affinity);
        in.number(*context, "memory_total_bytes", where, c.memory_total_bytes);
        in.number(*context, "memory_limit_bytes", where, c.memory_limit_bytes);
        in.string(*context, "transparent_hugepages", where, c.transparent_hugepages);
        in.string(*context, "governor", where, c.governor);
        in.boolean(*context, "turbo", where, c.turbo);
    }
    const json* warnings = in.find(j, "warnings", "the record");
    if (warnings != nullptr) {
        if (!warnings->is_array()) in.error = "the record's \"warnings\" is not an array";
        for (std::size_t i = 0; in.error.empty() && i < warnings->size(); ++i) {
            Warning w;
            in.string((*warnings)[i], "problem", "a warning", w.problem);
            in.string((*warnings)[i], "remedy", "a warning", w.remedy);
            set.warnings.push_back(w);
        }
    }
    const json* runs = in.find(j, "runs", "the record");
    if (runs != nullptr && !runs->is_array()) in.error = "the record's \"runs\" is not an array";
    for (std::size_t i = 0; in.error.empty() && i < runs->size(); ++i) {
        const json& item = (*runs)[i];
        const std::string where = "run " + std::to_string(i + 1);
        if (!item.is_object()) {
            in.error = where + " is not an object";
            break;
        }
        RunRecord run;
        in.number(item, "status", where.c_str(), run.status);
        in.number(item, "duration_seconds", where.c_str(), run.duration_seconds);
        in.strings(item, "stderr", where.c_str(), run.stderr_lines);
        in.string(item, "error", where.c_str(), run.error);
        const json* report = in.find(item, "report", where.c_str());
        if (report != nullptr && !report->is_null()) {
            std::string error;
            if (!from_json(*report, run.report, error)) in.error = where + ": " + error;
            run.parsed = true;
        }
        set.runs.push_back(run);
    }
    if (!in.error.empty()) return failure(source, in.error);
    result.ok = true;
    return result;
}

}  // namespace korvanex::report
