// CPU identification: what CPUID says about the processor, and whether AVX2
// code may run in this process.
#pragma once

#include <cstdint>
#include <cstdio>

namespace korvanex {

struct CpuIdentity {
    char vendor[13] = {};
    std::uint32_t max_leaf = 0;
    std::uint32_t family = 0;
    std::uint32_t model = 0;
    std::uint32_t stepping = 0;
    std::uint32_t logical_lanes = 0;
    std::uint32_t cache_line_bytes = 0;
    bool avx2_silicon = false;
    bool avx512f = false;
};

struct CpuidRegisters {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

// One execution of CPUID with EAX = leaf and ECX = subleaf. The real
// instruction in a run; tests substitute their own register values.
struct CpuidSource {
    CpuidRegisters (*query)(void* context, std::uint32_t leaf, std::uint32_t subleaf);
    void* context;
};

// The CPUID instruction itself.
CpuidRegisters execute_cpuid(std::uint32_t leaf, std::uint32_t subleaf);

// Fills the record from `source`, with `logical_lanes` as the processor count.
CpuIdentity identify_cpu_from(CpuidSource source, std::uint32_t logical_lanes);

// Fills the record from this processor and the operating system.
CpuIdentity identify_cpu();

// True when AVX2 instructions may execute here: the processor has AVX2 and
// the operating system saves the AVX register state.
bool avx2_usable();

// Section [1].
void print_cpu_section(std::FILE* out, const CpuIdentity& cpu, bool avx2_is_usable);

}  // namespace korvanex
