// Fuzzes the command line and the memory figures through parse_options and
// choose_buffer_size, and checks what must hold for every input.
//
// Input: 18 bytes of memory figures (total and available, each 8 bytes
// little-endian, then one shift count for each, so that the figures range over
// every magnitude), followed by the arguments after the program's name,
// separated by NUL bytes. Shorter inputs read as zeros.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/options.h"
#include "probe/memory.h"

namespace {

using korvanex::BufferPlan;
using korvanex::BufferPolicy;
using korvanex::MemoryStatus;
using korvanex::RunMode;
using korvanex::RunOptions;
namespace limits = korvanex::buffer_limits;

constexpr std::size_t kFigureBytes = 8;
constexpr std::size_t kHeaderBytes = 2 * kFigureBytes + 2;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

std::uint64_t figure(const std::uint8_t* header, std::size_t index) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < kFigureBytes; ++i) {
        value |= static_cast<std::uint64_t>(header[index * kFigureBytes + i]) << (8 * i);
    }
    return value >> (header[2 * kFigureBytes + index] % 64);
}

// The greatest length a rule may choose under a cap: the cap moved by the
// offset step, or the floor when that is larger.
std::uint64_t within_cap(std::uint64_t cap) {
    const std::uint64_t stepped = cap > UINT64_MAX - limits::kOffsetStep ? UINT64_MAX : cap + limits::kOffsetStep;
    return stepped > limits::kFloorBytes ? stepped : limits::kFloorBytes;
}

bool any_argument_is(const std::vector<char*>& argv, const char* option) {
    for (std::size_t i = 1; i + 1 < argv.size(); ++i) {
        if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t header[kHeaderBytes] = {};
    const std::size_t header_size = size < kHeaderBytes ? size : kHeaderBytes;
    if (header_size > 0) std::memcpy(header, data, header_size);
    MemoryStatus memory;
    memory.total_bytes = figure(header, 0);
    memory.available_bytes = figure(header, 1);

    // Every argument in a block of its own, so that reading past its end is
    // caught; the vector ends with a null pointer, as a real one does.
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<char*> argv;
    static char program_name[] = "korvanex";
    argv.push_back(program_name);
    if (size >= kHeaderBytes) {
        const std::uint8_t* at = data + kHeaderBytes;
        const std::uint8_t* const end = data + size;
        while (true) {
            const std::uint8_t* stop = static_cast<const std::uint8_t*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
            if (stop == nullptr) stop = end;
            const auto length = static_cast<std::size_t>(stop - at);
            storage.emplace_back(new char[length + 1]);
            if (length > 0) std::memcpy(storage.back().get(), at, length);
            storage.back()[length] = '\0';
            argv.push_back(storage.back().get());
            if (stop == end) break;
            at = stop + 1;
        }
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);

    const RunOptions options = korvanex::parse_options(argc, argv.data());
    require(!options.high_priority, "parse_options never grants the priority");
    if (!any_argument_is(argv, "--normal")) require(options.mode == RunMode::Beast, "beast mode without --normal");
    if (!any_argument_is(argv, "--percent")) require(options.percent == 0.0, "percent without --percent");
    if (!any_argument_is(argv, "--size-mb")) require(options.size_mb == 0, "size without --size-mb");

    const BufferPlan plan = korvanex::choose_buffer_size(options, memory);
    const bool size_set = options.size_mb > 0;
    const bool percent_set = !(options.percent <= 0.0);
    const BufferPolicy policy = size_set                                                 ? BufferPolicy::Explicit
                                : options.mode == RunMode::Beast || percent_set ? BufferPolicy::ShareOfTotal
                                                                                : BufferPolicy::FixedNormal;
    require(plan.policy == policy, "the policy follows the options");
    require(plan.requested_mb == options.size_mb, "the requested size is the option's");

    const bool fallback = policy == BufferPolicy::ShareOfTotal && memory.total_bytes == 0;
    if (policy == BufferPolicy::FixedNormal) {
        require(plan.bytes == limits::kFixedNormalBytes, "normal mode's fixed length");
    } else if (fallback) {
        require(plan.bytes == limits::kNoTotalFallbackBytes, "the fallback length without a total");
        require(plan.share_percent == 0.0, "no share without a total");
    } else {
        require(plan.bytes >= limits::kFloorBytes && plan.bytes <= limits::kCapBytes, "the length is within the bounds");
    }

    if (policy == BufferPolicy::Explicit) {
        const std::uint64_t asked = static_cast<std::uint64_t>(options.size_mb) * limits::kMiB;
        require(plan.bytes <= within_cap(asked), "no more than was asked for");
        if (memory.available_bytes != 0) {
            const auto cap = static_cast<std::uint64_t>(static_cast<long double>(memory.available_bytes) * 0.8L);
            require(plan.bytes <= within_cap(cap + 1), "80% of the available memory");
        }
    }
    if (policy == BufferPolicy::ShareOfTotal && !fallback) {
        require(std::isfinite(plan.share_percent), "a finite share");
        require(plan.share_percent == static_cast<double>(plan.bytes) / static_cast<double>(memory.total_bytes) * 100.0,
                "the share is the length's");
        if (memory.available_bytes != 0) {
            const auto cap = static_cast<std::uint64_t>(static_cast<double>(memory.available_bytes) * 0.4);
            require(plan.bytes <= within_cap(cap), "40% of the available memory");
        }
    }

    // The header lines for every plan, to a sink.
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    if (sink != nullptr) korvanex::print_memory_lines(sink, memory, plan);
    return 0;
}
