// Report texts as korvanex prints them, for the tests of korvanex-report that
// need a report with figures known in advance.
#pragma once

#include <cstdint>
#include <string>

namespace korvanex::report::testing {

// A passing beast-mode run on eight processors, with the share policy.
inline const std::string kPassReport =
    "KORVANEX\n"
    "===============================\n"
    "\n"
    "    mode               beast\n"
    "    priority           high (process priority class)\n"
    "    memory             15.6 GiB total, 11.2 GiB available\n"
    "    buffer policy      1.60% of total RAM -> 256.1 MiB (32 MiB floor, 4096 MiB cap, 40% of available)\n"
    "\n"
    "[1] PHYSICAL SYSTEM CORE TOPOLOGY (CPUID LANES)\n"
    "    vendor             GenuineIntel\n"
    "    signature          family 6, model 158, stepping 10\n"
    "    logical lanes      8 (OS-reported)\n"
    "    CPUID max leaf     22\n"
    "    cache line         64 bytes\n"
    "    AVX2 silicon       yes\n"
    "    AVX2 usable        yes\n"
    "    AVX-512F           no\n"
    "\n"
    "[2] MONOTONIC ARENA ALLOCATION SPEED\n"
    "    0.412 ns/block, 500000 blocks, median of 7 runs\n"
    "\n"
    "[3] PEAK HARDWARE AVX2 THROUGHPUT\n"
    "    mode               beast, 8 threads\n"
    "    buffer             256.06 MiB (268500977 bytes), xorshift32\n"
    "    single thread      14.02 GB/s, median of 5 x 8 passes\n"
    "    peak (8 threads)  41.37 GB/s, median of 5 x 8 passes\n"
    "    scaling            2.95x over one thread\n"
    "    pass wall time     19.151 ms single, 6.490 ms peak\n"
    "\n"
    "[4] ARITHMETIC CHECKSUM INVARIANT VALIDATION\n"
    "    scalar checksum    -1889\n"
    "    AVX2 single        -1889\n"
    "    AVX2 peak          -1889\n"
    "    invariant          MATCH\n"
    "\n"
    "RESULT: PASS\n";

// The checksum every 268500977-byte buffer gives, as kPassReport prints it,
// and the one every 39269171-byte buffer (--normal's) gives.
constexpr std::int64_t kPassChecksum = -1889;
constexpr std::int64_t kFixedLengthChecksum = 1945;

// The same run with one AVX2 checksum off: standard output ends at the
// invariant line.
inline std::string mismatch_report() {
    std::string text = kPassReport;
    text.replace(text.find("    AVX2 peak          -1889"), 28, "    AVX2 peak          -1888");
    text.replace(text.find("MATCH\n"), std::string::npos, "MISMATCH\n");
    return text;
}

// The sample run with --normal's policy and buffer (39269171 bytes), every
// checksum `checksum`: kFixedLengthChecksum passes, any other is off the
// checksum that length always gives.
inline std::string fixed_length_report(std::int64_t checksum) {
    std::string text = kPassReport;
    const auto replace = [&text](const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    };
    replace("1.60% of total RAM -> 256.1 MiB (32 MiB floor, 4096 MiB cap, 40% of available)",
            "fixed 37.45 MiB (--normal)");
    replace("256.06 MiB (268500977 bytes)", "37.45 MiB (39269171 bytes)");
    replace("-1889", std::to_string(checksum));
    return text;
}

// `text` with every LF turned into CR LF.
inline std::string with_crlf(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The first `count` lines of `text`.
inline std::string first_lines(const std::string& text, int count) {
    std::size_t end = 0;
    for (int i = 0; i < count; ++i) end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

}  // namespace korvanex::report::testing
