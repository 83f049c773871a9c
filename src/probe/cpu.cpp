/*
 * Reads the processor's identity through CPUID. identify_cpu_from takes its registers from a
 * CpuidSource, so identify_cpu feeds it the real instruction while tests feed their own values.
 * Each leaf goes through guarded_cpuid, which runs leaf 0 again before the leaf asked for.
 * avx2_usable asks the toolchain instead, once per process, and print_cpu_section writes the
 * collected record.
 */
#include "probe/cpu.h"

#include <cpuid.h>

#include "platform/platform.h"

namespace korvanex {

namespace {

constexpr std::uint32_t kVendorLeaf = 0;
constexpr std::uint32_t kSignatureLeaf = 1;
constexpr std::uint32_t kCacheLeaf = 4;
constexpr std::uint32_t kFeatureLeaf = 7;
constexpr std::uint32_t kSubleafZero = 0;

constexpr std::uint32_t kFamilyExtendedMarker = 15;
constexpr std::uint32_t kFamilyWithExtendedModel = 6;
constexpr std::uint32_t kAvx2Bit = 5;      // leaf 7 EBX
constexpr std::uint32_t kAvx512fBit = 16;  // leaf 7 EBX
constexpr std::uint32_t kCacheLineMask = 0xFFF;  // leaf 4 EBX bits 0..11

// Extracts `count` bits starting at bit `low`; count must stay below 32 for the mask to be formed.
std::uint32_t bits(std::uint32_t value, unsigned low, unsigned count) {
    return (value >> low) & ((1u << count) - 1u);
}

// Lowest byte first, so three registers written side by side give twelve characters.
void store_le(char* dst, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) dst[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A guarded query: leaf 0 is executed first, and the leaf itself only when
// the highest leaf reported is non-zero and at least the one asked for.
bool guarded_cpuid(CpuidSource source, std::uint32_t leaf, std::uint32_t subleaf, CpuidRegisters* out) {
    const CpuidRegisters top = source.query(source.context, kVendorLeaf, kSubleafZero);
    if (top.eax == 0 || top.eax < leaf) return false;
    *out = source.query(source.context, leaf, subleaf);
    return true;
}

}  // namespace

CpuidRegisters execute_cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    CpuidRegisters r;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    r.eax = a;
    r.ebx = b;
    r.ecx = c;
    r.edx = d;
    return r;
}

CpuIdentity identify_cpu_from(CpuidSource source, std::uint32_t logical_lanes) {
    CpuIdentity cpu{};
    cpu.logical_lanes = logical_lanes;
    // Read without the guard so that the record holds the highest leaf even when it is 0.
    cpu.max_leaf = source.query(source.context, kVendorLeaf, kSubleafZero).eax;

    CpuidRegisters regs;
    // With a highest leaf of 0 the guard refuses, but it has run all the same.
    if (guarded_cpuid(source, kVendorLeaf, kSubleafZero, &regs) && cpu.max_leaf >= 1) {
        // Twelve bytes from EBX, EDX and ECX in that order; the thirteenth stays 0 from the
        // initialiser and ends the text.
        store_le(cpu.vendor + 0, regs.ebx);
        store_le(cpu.vendor + 4, regs.edx);
        store_le(cpu.vendor + 8, regs.ecx);
    }

    if (guarded_cpuid(source, kSignatureLeaf, kSubleafZero, &regs)) {
        const std::uint32_t eax = regs.eax;
        // For example EAX 0x000906EA gives stepping 10, model 14 and family 6, and family 6 adds
        // extended model 9 times 16, making model 158; only family field 15 also adds bits 20..27.
        const std::uint32_t family_field = bits(eax, 8, 4);
        cpu.stepping = bits(eax, 0, 4);
        cpu.model = bits(eax, 4, 4);
        cpu.family = family_field;
        if (family_field == kFamilyExtendedMarker) cpu.family = family_field + bits(eax, 20, 8);
        if (family_field == kFamilyWithExtendedModel || family_field == kFamilyExtendedMarker) {
            cpu.model += bits(eax, 16, 4) << 4;
        }
    }

    // The max_leaf test spares the guard's leaf-0 query on processors whose highest leaf is below
    // 7.
    if (cpu.max_leaf >= kFeatureLeaf && guarded_cpuid(source, kFeatureLeaf, kSubleafZero, &regs)) {
        cpu.avx2_silicon = ((regs.ebx >> kAvx2Bit) & 1u) != 0;
        cpu.avx512f = ((regs.ebx >> kAvx512fBit) & 1u) != 0;
    }

    if (cpu.max_leaf >= kCacheLeaf && guarded_cpuid(source, kCacheLeaf, kSubleafZero, &regs)) {
        // The field holds the line size minus one: 63 gives 64 bytes, while 0 leaves
        // cache_line_bytes at 0, which prints as 0.
        const std::uint32_t line = regs.ebx & kCacheLineMask;
        if (line != 0) cpu.cache_line_bytes = line + 1;
    }

    // An empty vendor, from a highest leaf of 0 or a refused guard, prints as unknown.
    if (cpu.vendor[0] == '\0') std::snprintf(cpu.vendor, sizeof cpu.vendor, "%s", "unknown");
    return cpu;
}

CpuIdentity identify_cpu() {
    // A lambda without captures converts to the plain function pointer CpuidSource holds; the
    // context is unused, so null.
    const CpuidSource hardware{[](void*, std::uint32_t leaf, std::uint32_t subleaf) {
                                   return execute_cpuid(leaf, subleaf);
                               },
                               nullptr};
    return identify_cpu_from(hardware, platform::affinity_processor_count());
}

bool avx2_usable() {
    // The toolchain's feature query checks the AVX2 bit, OSXSAVE and the
    // XCR0 state bits. It is initialised once, on the first call.
    static const bool usable = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return usable;
}

void print_cpu_section(std::FILE* out, const CpuIdentity& cpu, bool avx2_is_usable) {
    std::fprintf(out, "[1] PHYSICAL SYSTEM CORE TOPOLOGY (CPUID LANES)\n");
    std::fprintf(out, "    vendor             %s\n", cpu.vendor);
    std::fprintf(out, "    signature          family %u, model %u, stepping %u\n", cpu.family, cpu.model,
                 cpu.stepping);
    std::fprintf(out, "    logical lanes      %u (OS-reported)\n", cpu.logical_lanes);
    std::fprintf(out, "    CPUID max leaf     %u\n", cpu.max_leaf);
    std::fprintf(out, "    cache line         %u bytes\n", cpu.cache_line_bytes);
    std::fprintf(out, "    AVX2 silicon       %s\n", cpu.avx2_silicon ? "yes" : "no");
    std::fprintf(out, "    AVX2 usable        %s\n", avx2_is_usable ? "yes" : "no");
    std::fprintf(out, "    AVX-512F           %s\n\n", cpu.avx512f ? "yes" : "no");
}

}  // namespace korvanex
