// Every JSON that korvanex-report writes: reports, run records, fleets.
// Strings that are not UTF-8 are written with U+FFFD in their place.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "analysis/baseline.h"
#include "analysis/fleet.h"
#include "export/json_value.h"
#include "model/record.h"

namespace korvanex::report {

// One flat JSON object: "source" (the report's name), "version" (the
// companion's), then every figure in the documented column order; an empty
// figure is null.
nlohmann::ordered_json to_json(const std::string& source, const Report& report);

// The "machine" section of the run record.
nlohmann::ordered_json machine_to_json(const Machine& machine);

// The run record as JSON (schema 1), statistics per figure included.
nlohmann::ordered_json record_to_json(const RunSet& set);

// The record as the text of a JSON file, indented, with a final line feed;
// bytes that are not UTF-8 (a benchmark's standard error may hold any) are
// written as U+FFFD.
std::string record_text(const RunSet& set);

// The verdict of compare --baseline, for --export-json (docs/baseline-verdict.md).
nlohmann::ordered_json baseline_to_json(const BaselineVerdict& verdict);

// The fleet as JSON (schema kFleetSchema): settings, counts, groups, hosts.
nlohmann::ordered_json fleet_to_json(const Fleet& fleet, const std::string& version);

}  // namespace korvanex::report
