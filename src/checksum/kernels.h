// The two ternary checksum kernels. Every byte counts as four 2-bit codes:
// code 1 is worth +1, code 2 is worth -1, codes 0 and 3 are worth 0.
//
// This header is included by the AVX2-compiled kernel file, so it must hold
// declarations only: nothing inline, no templates, no other headers but the
// two below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvanex {

// Reference kernel: one byte per step, baseline instruction set.
std::int64_t checksum_scalar(const std::uint8_t* data, std::uint64_t length);

// AVX2 kernel: the measured workload. Call only when AVX2 is usable, and with
// fewer than 2^32 bytes per call.
std::int64_t checksum_avx2(const std::uint8_t* data, std::uint64_t length);

}  // namespace korvanex
