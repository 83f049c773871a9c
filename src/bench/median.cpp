/*
 * Median by full sort; an even count gives the upper middle element.
 */
#include "bench/median.h"

#include <algorithm>

namespace korvanex {

double median_of(double* samples, std::size_t count) {
    std::sort(samples, samples + count);
    return samples[count / 2];
}

}  // namespace korvanex
