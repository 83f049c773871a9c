/*
 * Turns JSON row objects into CSV text. Every path ends in the column-list to_csv, which writes a
 * header of column names and then one line per row, looking each column up by key. The default
 * columns are the keys that to_json gives a default Report, and the fleet columns are the keys
 * that host_json gives a default FleetHost, so each header follows that exporter's key order.
 * runs_csv puts four run columns in front of the report keys and nulls the report cells of runs
 * that did not parse.
 */
#include "export/csv.h"

#include "export/fleet_cells.h"
#include "export/json.h"
#include "export/text.h"
#include "model/save_folder.h"

namespace korvanex::report {

namespace {

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string csv_field(const nlohmann::ordered_json& value) {
    // Null and absent cells both become empty fields, and any value that is not a string goes out
    // as json_text renders it, without quoting.
    if (value.is_null()) return "";
    if (!value.is_string()) return json_text(value);
    const std::string text = valid_utf8(value.get<std::string>());
    // Strings holding none of comma, quote, CR or LF go out bare; otherwise the whole field is
    // wrapped in quotes and each inner quote is doubled, so say "x" becomes "say ""x""".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::string to_csv(const std::vector<std::string>& columns, const std::vector<nlohmann::ordered_json>& rows) {
    std::string csv;
    // Column names are written without quoting or escaping.
    for (std::size_t c = 0; c < columns.size(); ++c) csv += (c == 0 ? "" : ",") + columns[c];
    csv += "\n";
    for (const nlohmann::ordered_json& row : rows) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // A column the row lacks gives an empty field, so later columns stay in place; row
            // keys that are not columns are dropped.
            const auto it = row.find(columns[c]);
            csv += (c == 0 ? "" : ",") + csv_field(it != row.end() ? *it : nlohmann::ordered_json());
        }
        csv += "\n";
    }
    return csv;
}

std::string to_csv(const std::vector<nlohmann::ordered_json>& rows) {
    std::vector<std::string> columns;
    // The default Report only supplies the key names and their order; its values are thrown away.
    const nlohmann::ordered_json keys = to_json("", Report{});
    for (auto it = keys.begin(); it != keys.end(); ++it) columns.push_back(it.key());
    return to_csv(columns, rows);
}

std::string fleet_to_csv(const Fleet& fleet) {
    std::vector<nlohmann::ordered_json> rows;
    rows.reserve(fleet.hosts.size());
    for (const FleetHost& h : fleet.hosts) rows.push_back(host_json(fleet, h));
    std::vector<std::string> columns;
    // As above, a default FleetHost is built only to read the key order of host_json.
    const nlohmann::ordered_json header = host_json(fleet, FleetHost{});
    for (auto it = header.begin(); it != header.end(); ++it) columns.push_back(it.key());
    return to_csv(columns, rows);
}

std::string runs_csv(const RunSet& set) {
    std::vector<nlohmann::ordered_json> rows;
    for (std::size_t i = 0; i < set.runs.size(); ++i) {
        const RunRecord& run = set.runs[i];
        nlohmann::ordered_json row;
        row["run"] = i + 1;
        row["status"] = run.status;
        row["duration_seconds"] = run.duration_seconds;
        row["error"] = run.parsed ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(run.error);
        const nlohmann::ordered_json report =
            run.parsed ? to_json(run_file_name(i + 1, RunFile::Report), run.report) : to_json("", Report{});
        for (auto it = report.begin(); it != report.end(); ++it) {
            row[it.key()] = run.parsed ? it.value() : nlohmann::ordered_json(nullptr);
        }
        rows.push_back(row);
    }
    // Only the keys listed here reach the CSV, so this list must name the four run keys set above.
    std::vector<std::string> columns = {"run", "status", "duration_seconds", "error"};
    const nlohmann::ordered_json keys = to_json("", Report{});
    for (auto it = keys.begin(); it != keys.end(); ++it) columns.push_back(it.key());
    return to_csv(columns, rows);
}

}  // namespace korvanex::report
