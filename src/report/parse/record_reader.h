// The one JSON reader of reports and run records.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "model/problem.h"
#include "model/record.h"

namespace korvanex::report {

struct LoadResult {
    bool ok = false;
    RunSet set;
    InputProblem problem;  // when not ok
};

// The report of a `parse` JSON object, read back; false, with the key, when a
// key is missing or holds the wrong type.
bool from_json(const nlohmann::json& object, Report& report, std::string& error);

// The "machine" section of a run record read back; false, naming the key
// that is missing or of the wrong type.
bool machine_from_json(const nlohmann::json& json, Machine& machine, std::string& error);

// A run record (schema kRecordSchema) read back. Reading checks the schema and
// names what is missing.
LoadResult record_from_json(const std::string& source, const nlohmann::json& json);

}  // namespace korvanex::report
