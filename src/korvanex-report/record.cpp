/*
 * Loads and writes run records: sets of benchmark runs with their context, warnings, machine
 * section and per-figure statistics. load_runs picks the input's kind. A directory holding the
 * saved record file is read as that record, and any other directory is rebuilt from the run-N.txt,
 * .err and .status files that main's run command writes, each read by read_run. Text starting with
 * '{' goes to record_from_json, whose Reader keeps only the first problem. Any other text becomes
 * a one-run set. record_to_json writes the layout record_from_json reads, tagged with the schema
 * number that reading checks.
 */
#include "record.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "input.h"
#include "statistics.h"

namespace korvanex::report {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kRunStem = "run-";

// Minimum, median, maximum and mean are null when no values were counted. Each deviation or spread
// field is null when its known flag is false, so a reader never takes a placeholder 0 for a real
// figure.
ordered_json stats_json(const FigureSummary& f) {
    const FigureStats& s = f.stats;
    ordered_json j;
    j["n"] = s.count;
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

// Reads the keys of a JSON object into plain fields; the first problem wins.
class Reader {
public:
    // Empty while no problem has been found. Once set, find returns nullptr for every later key,
    // so all further reads are skipped and the first message is the one reported.
    std::string error;

    // Every key asked for must be present, optional ones included (they may be null). A missing
    // key gives a message such as: the context has no "host".
    const json* find(const json& object, const char* key, const char* where) {
        if (!error.empty()) return nullptr;
        const auto it = object.find(key);
        if (it == object.end()) {
            error = std::string(where) + " has no \"" + key + "\"";
            return nullptr;
        }
        return &*it;
    }
    // A null value leaves the field unchanged; any other non-string sets the wrong-type error.
    void string(const json& object, const char* key, const char* where, std::string& into) {
        const json* v = find(object, key, where);
        if (v == nullptr || v->is_null()) return;
        if (!v->is_string()) return wrong(key, where);
        into = v->get<std::string>();
    }
    // A null value leaves the optional empty. Otherwise it reads through the plain string overload
    // into a local and stores that.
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
    // Unlike the other readers, null is not accepted here, since a null is not an array. A
    // non-string item stops the reading, and items before it stay appended.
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

// Splits on '\n' and drops one trailing '\r' from each line, so CRLF text reads like LF text. A
// final newline adds no empty last line, and empty text gives no lines: "a\r\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The error text is built by input_error, so it follows the format of the other input messages.
LoadResult failure(const std::string& name, const std::string& reason) {
    LoadResult result;
    result.error = input_error(name, reason);
    return result;
}

// The run numbers of a save folder's run-N.txt files, in order.
std::vector<unsigned long> saved_runs(const fs::path& folder, std::string& error) {
    std::vector<unsigned long> numbers;
    std::error_code code;
    // The error_code forms of the constructor and increment stop the loop on the first listing
    // failure instead of throwing; that failure's message goes to error.
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        const std::string name = it->path().filename().string();
        const std::string stem = kRunStem;
        if (name.size() <= stem.size() + 4 || name.compare(0, stem.size(), stem) != 0 ||
            name.compare(name.size() - 4, 4, ".txt") != 0) {
            continue;
        }
        const std::string digits = name.substr(stem.size(), name.size() - stem.size() - 4);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        numbers.push_back(std::strtoul(digits.c_str(), nullptr, 10));
    }
    if (code) error = code.message();
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// A saved record file in the folder takes precedence over the run files. Otherwise each run is
// rebuilt by read_run. The host comes from the folder's name; a path ending in a separator has an
// empty filename, so "out/lab-7/" gives "lab-7".
LoadResult load_folder(const std::string& path) {
    const fs::path folder(path);
    const fs::path saved = folder / kSavedRecordName;
    std::error_code code;
    // A failure to check for the file counts the same as its absence.
    if (fs::exists(saved, code)) return load_runs(saved.string());
    std::string error;
    const std::vector<unsigned long> numbers = saved_runs(folder, error);
    if (!error.empty()) return failure(path, error);
    if (numbers.empty()) return failure(path, "no run-N.txt reports in the folder");
    LoadResult result;
    result.set.source = path;
    result.set.context.version = companion_version();
    result.set.context.host = folder.filename().empty() ? folder.parent_path().filename().string()
                                                        : folder.filename().string();
    for (const unsigned long n : numbers) {
        result.set.runs.push_back(read_run((folder / (kRunStem + std::to_string(n))).string()));
    }
    result.ok = true;
    return result;
}

}  // namespace

// Only the .txt report decides parsed. The status defaults to the outcome's code, or 1 when
// unparsed. A .status file starting with a number overrides it, because strtol leaves end at the
// start when there are no digits. A missing .err leaves no lines.
RunRecord read_run(const std::string& stem) {
    RunRecord run;
    std::string text;
    std::string reason;
    if (!read_input(stem + ".txt", text, reason)) {
        run.error = input_error(stem + ".txt", reason);
    } else {
        const ParseResult parsed = parse_report(text);
        run.parsed = parsed.ok;
        if (parsed.ok) {
            run.report = parsed.report;
        } else {
            run.error = error_message(stem + ".txt", parsed.error);
        }
    }
    run.status = run.parsed ? outcome_status(run.report.outcome) : 1;
    if (read_input(stem + ".status", text, reason)) {
        char* end = nullptr;
        const long status = std::strtol(text.c_str(), &end, 10);
        if (end != text.c_str()) run.status = static_cast<int>(status);
    }
    if (read_input(stem + ".err", text, reason)) run.stderr_lines = lines_of(text);
    return run;
}

// A run passes only with exit status 0, a parsed report and a Pass outcome.
bool run_passed(const RunRecord& run) {
    return run.status == 0 && run.parsed && run.report.outcome == Outcome::Pass;
}

// Pass 0, Mismatch 1, Unsupported 2; Incomplete and any other value give 3.
int outcome_status(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pass:
            return 0;
        case Outcome::Mismatch:
            return 1;
        case Outcome::Unsupported:
            return 2;
        case Outcome::Incomplete:
            break;
    }
    return 3;
}

// Runs are numbered from 1, and each parsed report is named run-i.txt whatever file it came from.
// An unparsed run writes a null report with its error, and a parsed one a null error. Statistics
// are recomputed from the runs at every write; record_from_json does not read them back.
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
    // Empty optionals are written as null, which record_from_json reads back as empty.
    context["logical_processors"] = or_null(c.logical_processors);
    context["affinity"] = c.affinity;
    context["memory_total_bytes"] = or_null(c.memory_total_bytes);
    context["transparent_hugepages"] = or_null(c.transparent_hugepages);
    context["governor"] = or_null(c.governor);
    context["turbo"] = or_null(c.turbo);
    j["context"] = context;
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
        run["error"] = r.parsed ? ordered_json(nullptr) : ordered_json(r.error);
        run["report"] = r.parsed ? to_json(kRunStem + std::to_string(i + 1) + ".txt", r.report) : ordered_json(nullptr);
        j["runs"].push_back(run);
    }
    j["statistics"] = ordered_json::array();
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
    // Same dump settings as the parse command: indent of 2, non-ASCII kept, invalid UTF-8
    // replaced.
    return record_to_json(set).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// The schema must be an integer equal to kRecordSchema, and the message quotes any other value
// found. Context, machine, warnings and runs are then read in that order. Any error drops the
// partly built set and returns a failure.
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
    // A missing context has already set the error inside find, so the block below never
    // dereferences a null pointer.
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
        in.string(*context, "transparent_hugepages", where, c.transparent_hugepages);
        in.string(*context, "governor", where, c.governor);
        in.boolean(*context, "turbo", where, c.turbo);
    }
    // The machine section is optional: absent or null leaves set.machine empty.
    if (const auto machine = j.find("machine"); in.error.empty() && machine != j.end() && !machine->is_null()) {
        Machine m;
        std::string error;
        if (!machine_from_json(*machine, m, error)) in.error = "the machine section: " + error;
        set.machine = m;
    }
    const json* warnings = in.find(j, "warnings", "the record");
    if (warnings != nullptr) {
        if (!warnings->is_array()) in.error = "the record's \"warnings\" is not an array";
        // The error is tested first, so a non-array or an earlier problem ends the loop before any
        // element is read.
        for (std::size_t i = 0; in.error.empty() && i < warnings->size(); ++i) {
            Warning w;
            in.string((*warnings)[i], "problem", "a warning", w.problem);
            in.string((*warnings)[i], "remedy", "a warning", w.remedy);
            set.warnings.push_back(w);
        }
    }
    const json* runs = in.find(j, "runs", "the record");
    if (runs != nullptr && !runs->is_array()) in.error = "the record's \"runs\" is not an array";
    // When "runs" is missing, find has set the error, and the check short-circuits before runs is
    // dereferenced.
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
        // A null report marks a run that was not parsed, which is why parsed is set only inside
        // this branch.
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

LoadResult load_runs(const std::string& path) {
    const std::string name = input_name(path);
    std::error_code code;
    // Standard input is never treated as a folder. A failed directory check falls through to
    // reading the path as a file.
    if (path != "-" && fs::is_directory(path, code)) return load_folder(path);
    std::string text;
    std::string error;
    if (!read_input(path, text, error)) return failure(name, error);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // The first non-blank character picks the kind: '{' means a run record in JSON, anything else
    // a single report.
    if (first != std::string::npos && text[first] == '{') {
        // Parsing without exceptions returns a discarded value for invalid JSON instead of
        // throwing.
        const json j = json::parse(text, nullptr, false);
        if (j.is_discarded()) return failure(name, "not a report, and not valid JSON");
        return record_from_json(name, j);
    }
    LoadResult result;
    const ParseResult parsed = parse_report(text);
    if (!parsed.ok) {
        result.error = error_message(name, parsed.error);
        return result;
    }
    RunRecord run;
    run.parsed = true;
    run.report = parsed.report;
    run.status = outcome_status(parsed.report.outcome);
    result.set.source = name;
    result.set.context.version = companion_version();
    // The host for a single report is its file name without extension ("results/box.txt" gives
    // "box"); standard input uses its display name.
    result.set.context.host = path == "-" ? name : fs::path(path).stem().string();
    result.set.runs.push_back(run);
    result.ok = true;
    return result;
}

}  // namespace korvanex::report
