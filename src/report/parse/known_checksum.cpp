/*
 * Computes, caches and applies the checksum that every test buffer of a given length produces.
 * settle_outcome records a report's known checksum first, then turns a Pass into Mismatch when a
 * present single-thread or peak checksum differs from the scalar one, or when the scalar one is
 * not the known answer.
 */
#include "parse/known_checksum.h"

#include <map>
#include <optional>
#include <string>
#include <mutex>

#include "bench/pattern_checksum.h"
#include "model/run_outcome.h"
#include "probe/memory.h"

namespace korvanex::report {

std::optional<std::int64_t> known_checksum(std::uint64_t length) {
    // Lengths of zero or above the buffer cap get no answer and never reach pattern_checksum.
    if (length == 0 || length > buffer_limits::kCapBytes) return std::nullopt;
    // The static cache and its mutex let several threads settle reports at once. The lock is held
    // through the computation, so each length is computed only once.
    static std::mutex lock;
    static std::map<std::uint64_t, std::int64_t> known;
    const std::lock_guard<std::mutex> held(lock);
    const auto found = known.find(length);
    if (found != known.end()) return found->second;
    const std::int64_t sum = pattern_checksum(length);
    known.emplace(length, sum);
    return sum;
}

void settle_outcome(Report& r) {
    if (r.buffer_bytes) r.known_checksum = known_checksum(*r.buffer_bytes);
    if (r.outcome != Outcome::Pass) return;
    bool agree = true;
    for (const std::optional<std::int64_t>* sum : {&r.single_checksum, &r.peak_checksum}) {
        // An absent checksum does not break agreement; only one that is present must equal the
        // scalar checksum.
        agree = agree && (!*sum || *sum == r.scalar_checksum);
    }
    // known_checksum_problem reads r.known_checksum, which is why that field is set at the top
    // before any early return.
    if (!agree || !known_checksum_problem(r).empty()) r.outcome = Outcome::Mismatch;
}

}  // namespace korvanex::report
