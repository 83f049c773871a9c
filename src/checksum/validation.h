// Section [4]: the scalar reference checksum against the AVX2 checksums, and
// the run's verdict.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/options.h"
#include "bench/throughput.h"

namespace korvanex {

// Sums the buffer with the scalar kernel, prints section [4] (the failure line
// to `err`) and returns Pass, Mismatch or Avx2Unusable. A measurement whose
// passes disagreed shows a total that differs from the scalar checksum: its
// checksum pass's, or else its first other total.
ExitStatus run_validation_section(std::FILE* out, std::FILE* err, const std::uint8_t* data, std::uint64_t size,
                                  bool avx2_is_usable, const ThroughputHandoff& measured);

}  // namespace korvanex
