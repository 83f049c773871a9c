// The comparison point for checksum_scalar: the plain byte loop, one byte per
// step with a 64-bit sum, built with -O2 as an ordinary build would.
#include "plain_scalar.h"

namespace korvanex::bench {

std::int64_t plain_scalar_checksum(const std::uint8_t* data, std::uint64_t length) {
    std::int64_t sum = 0;
    for (std::uint64_t i = 0; i < length; ++i) {
        const unsigned b = data[i];
        const unsigned c0 = b & 3u;
        const unsigned c1 = (b >> 2) & 3u;
        const unsigned c2 = (b >> 4) & 3u;
        const unsigned c3 = b >> 6;
        sum += static_cast<int>(c0 == 1u) - static_cast<int>(c0 == 2u);
        sum += static_cast<int>(c1 == 1u) - static_cast<int>(c1 == 2u);
        sum += static_cast<int>(c2 == 1u) - static_cast<int>(c2 == 2u);
        sum += static_cast<int>(c3 == 1u) - static_cast<int>(c3 == 2u);
    }
    return sum;
}

}  // namespace korvanex::bench
