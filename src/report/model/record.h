// The run record: one or more runs of the benchmark on one host, with the
// context they ran in. `run` writes it (--export-json), and `compare` and
// `fleet` read it back, together with the other forms a host's results take:
// a plain report, and a `run --save` folder. docs/run-record.md documents
// the JSON form; its top-level "schema" is kRecordSchema.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/machine.h"
#include "model/report.h"

namespace korvanex::report {

// A setting of the machine that makes its figures noisy, and what to do.
struct Warning {
    std::string problem;
    std::string remedy;
};

constexpr int kRecordSchema = 1;

// Where and how the runs were made. Every field but `version` may be empty
// when the record was read from a plain report or a save folder.
struct RunContext {
    std::string version;  // korvanex-report's
    std::string host;     // --host, else the host name
    std::string os;       // "Linux", "Windows"
    std::string kernel;   // release string
    std::string start_time;  // UTC, ISO 8601 to the second: "2026-12-17T05:08:31Z"
    std::string benchmark_path;
    std::string benchmark_sha256;
    std::vector<std::string> arguments;  // the benchmark's
    std::string cpu_brand;
    std::optional<std::uint32_t> logical_processors;  // online
    std::string affinity;  // the processors the runs could use, as a list "0-3,6"
    std::optional<std::uint64_t> memory_total_bytes;
    std::optional<std::uint64_t> memory_limit_bytes;  // the smallest memory cgroup limit below the total
    std::optional<std::string> transparent_hugepages;
    std::optional<std::string> governor;
    std::optional<bool> turbo;
};

// One run: how it ended and what its report said.
struct RunRecord {
    // Exit status; 128 + the signal's number when a signal ended it. For a
    // plain report read back, the status its outcome stands for.
    int status = 0;
    double duration_seconds = 0.0;
    std::vector<std::string> stderr_lines;
    bool parsed = false;
    Report report;      // valid when parsed
    std::string error;  // why the report could not be parsed
    // The --timeout duration as given ("10m") when the companion stopped the
    // run for taking longer; empty otherwise.
    std::string timed_out_after;
};

// Why a soak (run --duration) stopped.
struct SoakRecord {
    double budget_seconds = 0.0;
    double elapsed_seconds = 0.0;  // the runs' durations added up
    bool keep_going = false;
    std::string stopped;  // "budget spent", "first failure" or "interrupted"
};

// A host's runs, as one record.
struct RunSet {
    std::string source;  // the file or folder it was read from
    RunContext context;
    std::vector<Warning> warnings;
    std::vector<RunRecord> runs;
    bool interrupted = false;        // SIGINT or SIGTERM ended the runs early
    std::optional<SoakRecord> soak;  // a run --duration's budget and end
    // Run numbers between 1 and the last that a save folder read without its
    // record lacks (run-2.txt deleted or never written); the runs kept are
    // the others, in order.
    std::vector<std::size_t> missing_runs;
    // The machine the runs were made on; empty for a plain report, a save
    // folder without its record, and records written before it was kept.
    std::optional<Machine> machine;
};

// The name of the record a `run --save` folder holds beside its runs.
constexpr const char* kSavedRecordName = "record.json";

}  // namespace korvanex::report
