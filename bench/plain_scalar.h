/*
 * Declares the plain byte-loop checksum that the scalar benchmark compares against.
 */
#pragma once

#include <cstdint>

namespace korvanex::bench {

std::int64_t plain_scalar_checksum(const std::uint8_t* data, std::uint64_t length);

}  // namespace korvanex::bench
