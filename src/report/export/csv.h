// CSV (RFC 4180, LF line ends) of reports and fleets.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/fleet.h"
#include "model/record.h"

namespace korvanex::report {

// A header line of the JSON keys of a report, then one line per object; null
// is an empty field.
std::string to_csv(const std::vector<nlohmann::ordered_json>& rows);

// The same with the columns given, in order.
std::string to_csv(const std::vector<std::string>& columns, const std::vector<nlohmann::ordered_json>& rows);

// One CSV row per run: run, status, duration, error, then the report's keys.
std::string runs_csv(const RunSet& set);

// One row per host: host, group, verdict, reason, runs, the figures, source.
std::string fleet_to_csv(const Fleet& fleet);

}  // namespace korvanex::report
