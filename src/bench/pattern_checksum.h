// The checksum that the test pattern of a given length must give: the
// benchmark's own fill and scalar kernel, run over the pattern chunk after
// chunk, so that no buffer of the whole length is ever held.
#pragma once

#include <cstdint>

namespace korvanex {

// The scalar checksum (checksum_scalar) of the first `size` bytes of the
// pattern that fill_xorshift32 writes. Streams the pattern through one small
// block on the calling thread; a 4 GiB length takes a few seconds.
std::int64_t pattern_checksum(std::uint64_t size);

}  // namespace korvanex
