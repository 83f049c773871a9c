// The test buffer: a 32-byte aligned block filled with the xorshift32
// pattern, streamed by the throughput passes and the scalar reference.
#pragma once

#include <cstdint>

namespace korvanex {

namespace test_buffer_constants {
constexpr std::uint64_t kAlignment = 32;
constexpr std::uint32_t kSeed = 0x9E3779B9u;
constexpr unsigned kShiftA = 13;  // left
constexpr unsigned kShiftB = 17;  // right
constexpr unsigned kShiftC = 5;   // left
}  // namespace test_buffer_constants

// Owns the block; releases it exactly once when it goes out of scope, also
// when the reservation failed (data null). Movable, not copyable.
struct TestBuffer {
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0;

    TestBuffer() = default;
    TestBuffer(std::uint8_t* block, std::uint64_t bytes) : data(block), size(bytes) {}
    TestBuffer(const TestBuffer&) = delete;
    TestBuffer& operator=(const TestBuffer&) = delete;
    TestBuffer(TestBuffer&& other) noexcept;
    TestBuffer& operator=(TestBuffer&& other) noexcept;
    ~TestBuffer();
};

// `size` raised to the next multiple of 32.
std::uint64_t reserved_length(std::uint64_t size);

// Reserves the block; `data` is null when that failed, or when the block
// does not fit the memory the process may still take
// (platform::memory_headroom).
TestBuffer reserve_test_buffer(std::uint64_t size);

// The same with the headroom given: the block is reserved only when its
// reserved length fits in it.
TestBuffer reserve_test_buffer_within(std::uint64_t size, std::uint64_t headroom);

// Writes the pattern into bytes 0 .. size-1: byte i is the low byte of the
// generator state after its (i+1)-th step.
void fill_xorshift32(std::uint8_t* data, std::uint64_t size);

}  // namespace korvanex
