// The median of the timed samples, shared by the arena and throughput
// measurements.
#pragma once

#include <cstddef>

namespace korvanex {

// Sorts `samples` ascending in place and returns the element at count / 2.
// `count` must be at least 1.
double median_of(double* samples, std::size_t count);

}  // namespace korvanex
