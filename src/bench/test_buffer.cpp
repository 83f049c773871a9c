#include "bench/test_buffer.h"

#include <cstddef>
#include <cstdint>

#include "bench/xorshift_fill.h"
#include "platform/platform.h"

namespace korvanex {

using namespace test_buffer_constants;

TestBuffer::TestBuffer(TestBuffer&& other) noexcept : data(other.data), size(other.size) {
    other.data = nullptr;
    other.size = 0;
}

TestBuffer& TestBuffer::operator=(TestBuffer&& other) noexcept {
    if (this != &other) {
        platform::aligned_release(data);
        data = other.data;
        size = other.size;
        other.data = nullptr;
        other.size = 0;
    }
    return *this;
}

TestBuffer::~TestBuffer() { platform::aligned_release(data); }

std::uint64_t reserved_length(std::uint64_t size) {
    return (size + (kAlignment - 1)) & ~(kAlignment - 1);
}

TestBuffer reserve_test_buffer(std::uint64_t size) { return reserve_test_buffer_within(size, platform::memory_headroom()); }

TestBuffer reserve_test_buffer_within(std::uint64_t size, std::uint64_t headroom) {
    void* block = nullptr;
    const std::uint64_t reserve = reserved_length(size);
    // A block beyond the memory limit would be granted and the process ended
    // by the kernel during the fill, its report lost: it counts as not
    // reserved.
    if (reserve >= size && reserve <= headroom && reserve <= SIZE_MAX) {
        block = platform::aligned_reserve(static_cast<std::size_t>(reserve), kAlignment);
    }
    return TestBuffer(static_cast<std::uint8_t*>(block), size);
}

void fill_xorshift32(std::uint8_t* data, std::uint64_t size) {
    // The same bytes as stepping the generator once per byte, produced by
    // interleaved chains on this thread.
    xorshift::fill_interleaved(data, size, kSeed);
}

}  // namespace korvanex
