#pragma once

#include <cstdint>

namespace korvanex::bench {

// Reads every byte of the range once with plain 32-byte loads and returns a
// fold of them. AVX2 code: call only when AVX2 is usable.
std::uint64_t read_chunk_avx2(const std::uint8_t* data, std::uint64_t length);

// One pass of read_chunk_avx2 over the buffer, split into the throughput
// section's chunks and thread runs exactly as its checksum pass is.
std::uint64_t parallel_read_pass(const std::uint8_t* data, std::uint64_t size, std::int32_t threads);

}  // namespace korvanex::bench
