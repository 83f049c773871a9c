/*
 * Computes and memoises the checksum that a filled buffer of a given length must give, and uses it
 * together with the report's AVX2 checksums to turn a passing report into a mismatch.
 */
#include "model/known_checksum.h"

#include <map>
#include <mutex>

#include "bench/pattern_checksum.h"
#include "probe/memory.h"

namespace korvanex::report {

std::optional<std::int64_t> known_checksum(std::uint64_t length) {
    // Zero and lengths above the buffer cap get no expected sum, so reports with them are never
    // judged by it.
    if (length == 0 || length > buffer_limits::kCapBytes) return std::nullopt;
    static std::mutex lock;
    static std::map<std::uint64_t, std::int64_t> known;
    // The lock is held across pattern_checksum, so concurrent callers asking for a new length wait
    // instead of computing it twice.
    const std::lock_guard<std::mutex> held(lock);
    const auto found = known.find(length);
    if (found != known.end()) return found->second;
    const std::int64_t sum = pattern_checksum(length);
    known.emplace(length, sum);
    return sum;
}

std::string known_checksum_problem(const Report& r) {
    if (!r.buffer_bytes || !r.scalar_checksum) return "";
    const std::optional<std::int64_t> expected = known_checksum(*r.buffer_bytes);
    if (!expected || *r.scalar_checksum == *expected) return "";
    return "checksum " + std::to_string(*r.scalar_checksum) + " where every " + std::to_string(*r.buffer_bytes) +
           "-byte buffer sums to " + std::to_string(*expected) +
           ": the buffer changed after it was filled (a memory fault), or the report was altered";
}

void settle_outcome(Report& r) {
    // Only a passing report is rechecked; other outcomes are left as they are.
    if (r.outcome != Outcome::Pass) return;
    bool agree = true;
    for (const std::optional<std::int64_t>* sum : {&r.single_checksum, &r.peak_checksum}) {
        // An absent AVX2 checksum counts as agreeing; a present one must equal the scalar
        // checksum.
        agree = agree && (!*sum || *sum == r.scalar_checksum);
    }
    if (!agree || !known_checksum_problem(r).empty()) r.outcome = Outcome::Mismatch;
}

}  // namespace korvanex::report
