/*
 * Supplies the benchmarks' big-buffer size, overridable through KORVANEX_BENCH_MIB, and their
 * filled test patterns, cached by size for the program's life.
 */
#include "bench_support.h"

#include <cstdlib>
#include <map>

#include "bench/test_buffer.h"

namespace korvanex::bench {

std::uint64_t big_buffer_bytes() {
    // 2 GiB: four times the largest last-level cache a machine of ours reports.
    std::uint64_t mib = 2048;
    if (const char* text = std::getenv("KORVANEX_BENCH_MIB")) {
        const unsigned long long value = std::strtoull(text, nullptr, 10);
        // A missing, non-numeric or zero value keeps the 2048 MiB default.
        if (value > 0) mib = value;
    }
    return mib * kMiB;
}

const std::uint8_t* pattern(std::uint64_t size) {
    static std::map<std::uint64_t, TestBuffer> buffers;
    auto found = buffers.find(size);
    if (found == buffers.end()) {
        TestBuffer buffer = reserve_test_buffer(size);
        // A failed reservation is not cached, so a later call for the same size tries again.
        if (buffer.data == nullptr) return nullptr;
        fill_xorshift32(buffer.data, buffer.size);
        // Later calls for this size return the same filled data without refilling.
        found = buffers.emplace(size, std::move(buffer)).first;
    }
    return found->second.data;
}

}  // namespace korvanex::bench
