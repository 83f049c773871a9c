// The checksum every test buffer of a given length must give. The pattern is
// fixed: a length always yields the same bytes, so the same checksums, in
// every run and on every machine. A report whose checksums differ from that
// answer comes from a buffer that changed after its fill (a memory fault,
// which both kernels read alike) or was altered after korvanex printed it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/report.h"

namespace korvanex::report {

// The checksum of a `length`-byte buffer, from the benchmark's own fill and
// scalar kernel (bench/pattern_checksum). Computed once per distinct length
// and kept for the life of the process; safe to call from several threads.
// nullopt for a length korvanex never uses: 0, or above its 4096 MiB cap.
std::optional<std::int64_t> known_checksum(std::uint64_t length);

// The report's outcome as every output gives it: a report that says PASS
// with checksums that differ from each other or from the known answer is a
// mismatch. Called once where a
// report comes in (the parse command, a run's files, a plain report, a
// record), so that every output takes the same outcome.
void settle_outcome(Report& r);

}  // namespace korvanex::report
