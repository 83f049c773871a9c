/*
 * Turns a path into a RunSet by looking at what is there. A directory goes to load_folder. Text
 * whose first non-blank character is '{' goes to record_from_json. Anything else is parsed as one
 * plain report. A folder holding the saved record is read through that record; otherwise each
 * run-N.txt is read by read_run together with its .status and .err files. Every parsed report
 * passes through settle_outcome before its exit status is derived, so status and outcome agree
 * whichever form the run came in.
 */
#include "parse/load.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "io/input.h"
#include "parse/known_checksum.h"
#include "model/text.h"
#include "model/version.h"
#include "parse/record_reader.h"
#include "parse/report_parser.h"
#include "platform/names.h"

#include "model/save_folder.h"

#include "model/run_outcome.h"

namespace korvanex::report {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Splits on '\n' and drops one trailing '\r' per line, so CRLF files read like LF ones; a final
// newline adds no empty line: "3\n" gives {"3"}, "" gives none, while "a\n\nb" keeps its empty
// middle line.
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

LoadResult failure(const std::string& name, const std::string& reason) {
    LoadResult result;
    result.problem = {valid_utf8(name), reason};
    return result;
}

// The run numbers of a save folder's run-N.txt files, in order.
std::vector<std::size_t> saved_runs(const fs::path& folder, std::string& error) {
    std::vector<std::size_t> numbers;
    std::error_code code;
    // Stops at the first iteration error and keeps what it gathered, which the caller discards
    // once `error` is set; only names saved_run_file takes as the report file count, so a lone
    // .err or .status file makes no run.
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        const std::optional<SavedRunFile> file = saved_run_file(platform::name_of(it->path().filename()));
        if (file && file->file == RunFile::Report) numbers.push_back(file->number);
    }
    if (code) error = code.message();
    // Directory order is unspecified; sorting gives runs in number order and is required by the
    // binary_search in load_folder.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

LoadResult load_folder(const std::string& path) {
    const fs::path folder = platform::path_of(path);
    const fs::path saved = folder / kSavedRecordName;
    std::error_code code;
    // When the folder holds the saved record, only that record is read and the run-N files beside
    // it are ignored.
    if (fs::exists(saved, code)) {
        // The folder's record, named as the folder was given.
        LoadResult result = load_runs(platform::name_of(saved));
        if (result.ok) result.set.source = path;
        return result;
    }
    std::string error;
    const std::vector<std::size_t> numbers = saved_runs(folder, error);
    if (!error.empty()) return failure(path, error);
    if (numbers.empty()) return failure(path, "no run-N.txt reports in the folder");
    LoadResult result;
    result.set.source = input_name(path);
    result.set.context.version = companion_version();
    // A path ending in a separator has an empty filename, so the parent's is used: "saves/host1/"
    // gives host "host1".
    result.set.context.host = valid_utf8(platform::name_of(folder.filename().empty() ? folder.parent_path().filename()
                                                                                     : folder.filename()));
    // Lists gaps below the highest number: files 1, 3 and 5 give missing runs 2 and 4; 0 is never
    // listed, and nothing above the highest can be seen.
    for (std::size_t n = 1; n < numbers.back(); ++n) {
        if (!std::binary_search(numbers.begin(), numbers.end(), n)) result.set.missing_runs.push_back(n);
    }
    for (const std::size_t n : numbers) {
        ReadRunResult read = read_run(platform::name_of(folder / run_stem(n)));
        // Only a bad .status file makes read_run fail, and it ends the whole load; an unreadable
        // or unparsable report stays in its run as `error`.
        if (!read.ok) {
            LoadResult bad;
            bad.problem = read.problem;
            return bad;
        }
        result.set.runs.push_back(std::move(read.run));
    }
    result.ok = true;
    return result;
}

}  // namespace

ReadRunResult read_run(const std::string& stem) {
    ReadRunResult result;
    RunRecord& run = result.run;
    std::string text;
    std::string reason;
    if (!read_input(stem + run_file_extension(RunFile::Report), text, reason)) {
        run.error = reason;
    } else {
        const ParseResult parsed = parse_report(text);
        run.parsed = parsed.ok;
        if (parsed.ok) {
            run.report = parsed.report;
            settle_outcome(run.report);
        } else {
            run.error = describe(parsed.error);
        }
    }
    run.status = run.parsed ? outcome_status(run.report.outcome) : 1;
    const std::string status_file = stem + run_file_extension(RunFile::Status);
    std::error_code code;
    // A failing exists check sets `code` and returns false, so the run keeps the fallback status
    // from above as if there were no file.
    if (fs::exists(platform::path_of(status_file), code)) {
        if (!read_input(status_file, text, reason)) {
            result.problem = {status_file, reason};
            return result;
        }
        // The status, alone on the first line; "timed out after D" may follow.
        const std::vector<std::string> lines = lines_of(text);
        const std::string first = lines.empty() ? "" : lines[0];
        // At most nine digits after an optional '-' keeps strtol's result within int (999999999 at
        // most); a third line, an empty first line or a second line that does not carry text after
        // the timed-out prefix is rejected, so "0\n\n" fails.
        const bool negative = !first.empty() && first[0] == '-';
        const std::string digits = negative ? first.substr(1) : first;
        const bool second_ok =
            lines.size() < 2 || (lines.size() == 2 && lines[1].rfind(kTimedOutLine, 0) == 0 &&
                                 lines[1].size() > std::string(kTimedOutLine).size());
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos ||
            !second_ok) {
            result.problem = {status_file,
                              text.empty() ? "the file is empty, not an exit status" : "not an exit status"};
            return result;
        }
        run.status = static_cast<int>(std::strtol(first.c_str(), nullptr, 10));
        if (lines.size() == 2) run.timed_out_after = lines[1].substr(std::string(kTimedOutLine).size());
    }
    if (read_input(stem + run_file_extension(RunFile::Stderr), text, reason)) run.stderr_lines = lines_of(text);
    result.ok = true;
    return result;
}

LoadResult load_runs(const std::string& path) {
    const std::string name = input_name(path);
    std::error_code code;
    if (path != "-" && fs::is_directory(platform::path_of(path), code)) return load_folder(path);
    std::string text;
    std::string error;
    if (!read_input(path, text, error)) return failure(name, error);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Leading whitespace is skipped, so a record with a blank first line still counts as JSON;
    // empty or blank input falls through to parse_report.
    if (first != std::string::npos && text[first] == '{') {
        // Parsed with exceptions off: malformed JSON yields a discarded value and so a failure
        // result instead of a throw.
        const json j = json::parse(text, nullptr, false);
        if (j.is_discarded()) return failure(name, "not a report, and not valid JSON");
        return record_from_json(name, j);
    }
    LoadResult result;
    const ParseResult parsed = parse_report(text);
    if (!parsed.ok) {
        result.problem = {name, describe(parsed.error)};
        return result;
    }
    RunRecord run;
    run.parsed = true;
    run.report = parsed.report;
    settle_outcome(run.report);
    run.status = outcome_status(run.report.outcome);
    result.set.source = name;
    result.set.context.version = companion_version();
    // The host is the file name without extension: "reports/host1.txt" gives "host1"; for "-" it
    // is the input's display name.
    result.set.context.host = path == "-" ? name : valid_utf8(platform::name_of(platform::path_of(path).stem()));
    result.set.runs.push_back(run);
    result.ok = true;
    return result;
}

}  // namespace korvanex::report
