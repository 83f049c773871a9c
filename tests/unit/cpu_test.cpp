/*
 * Checks CPU identification against a fake processor. FakeCpuid is handed to identify_cpu_from as
 * a CpuidSource made of a function pointer and a context. It answers each leaf from a table and
 * logs every (leaf, subleaf) query, so tests can assert both the decoded record and the exact
 * sequence of leaves read for a given highest leaf. Helpers build register values from
 * four-character strings and fill a complete processor whose leaf 0 sets the highest leaf.
 * print_cpu_section output is compared byte for byte through a CapturedFile, and a last test runs
 * identify_cpu on the real processor.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "captured_file.h"
#include "probe/cpu.h"

namespace korvanex {
namespace {

using Call = std::pair<std::uint32_t, std::uint32_t>;  // leaf, subleaf

// A processor made of a table: the registers each leaf returns (leaves not in
// the table read as zeros), and every CPUID execution in order.
struct FakeCpuid {
    // Keyed by leaf only: the subleaf is logged but never selects an entry, so a leaf answers the
    // same for any subleaf.
    std::map<std::uint32_t, CpuidRegisters> leaves;
    // Appended on each query in call order; tests compare the whole vector, so both the count and
    // the order of queries are checked.
    std::vector<Call> calls;

    // Static with a void* context so it fits the function-pointer slot of CpuidSource; the context
    // must be the FakeCpuid that identify passes in.
    static CpuidRegisters query(void* context, std::uint32_t leaf, std::uint32_t subleaf) {
        auto* self = static_cast<FakeCpuid*>(context);
        self->calls.emplace_back(leaf, subleaf);
        // A leaf missing from the table answers with value-initialized registers, that is all
        // zeros.
        const auto found = self->leaves.find(leaf);
        return found == self->leaves.end() ? CpuidRegisters{} : found->second;
    }
    // Passes lanes through untouched; the cases that pass 3 or 12 check that logical_lanes is the
    // caller's figure and is not read from CPUID.
    CpuIdentity identify(std::uint32_t lanes = 8) { return identify_cpu_from(CpuidSource{&FakeCpuid::query, this}, lanes); }
};

// Packs four characters with the first in the lowest byte: the loop starts at the last character
// and shifts it up each round, so "Genu" puts 'G' in bits 0-7 and 'u' in bits 24-31, the byte
// order in which the vendor text sits in a register.
std::uint32_t chars(const char* four) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(four[i]);
    return value;
}

// Leaf 0 of a processor whose highest leaf is `max_leaf`, vendor "GenuineIntel".
CpuidRegisters vendor_leaf(std::uint32_t max_leaf) {
    // Filled in EBX, EDX, ECX order so the twelve characters read Genu, ineI, ntel.
    CpuidRegisters r;
    r.eax = max_leaf;
    r.ebx = chars("Genu");
    r.edx = chars("ineI");
    r.ecx = chars("ntel");
    return r;
}

CpuidRegisters eax_only(std::uint32_t eax) {
    CpuidRegisters r;
    r.eax = eax;
    return r;
}

CpuidRegisters ebx_only(std::uint32_t ebx) {
    CpuidRegisters r;
    r.ebx = ebx;
    return r;
}

// Fills every leaf the identification might read; `max_leaf` decides which it may.
FakeCpuid full_processor(std::uint32_t max_leaf) {
    // Every leaf is filled whatever max_leaf says, so a leaf read beyond it would show up in the
    // call log or as nonzero fields; the signature decodes to family 6, model 158, stepping 10.
    FakeCpuid cpu;
    cpu.leaves[0] = vendor_leaf(max_leaf);
    cpu.leaves[1] = eax_only(0x000906EA);
    cpu.leaves[4] = ebx_only(0x01C0003F);                     // line size 63 + 1, other bits set
    // Bit 5 sets avx2_silicon and bit 16 sets avx512f; the extra 0x8 must leave both flags alone.
    cpu.leaves[7] = ebx_only((1u << 5) | (1u << 16) | 0x8u);  // AVX2, AVX-512F
    return cpu;
}

struct SignatureCase {
    std::uint32_t eax;
    std::uint32_t family;
    std::uint32_t model;
    std::uint32_t stepping;
};

// Family is EAX bits 8-11, model bits 4-7, stepping bits 0-3; for family 15 the extended family in
// bits 20-27 is added, and for family 6 or 15 the extended model in bits 16-19 becomes the model's
// high nibble. For example, 0x000906EA gives stepping 0xA = 10, family 6 and model (9 << 4) + 0xE
// = 158, while 0x00870F10 gives family 15 + 8 = 23 and model (7 << 4) + 1 = 113.
TEST(IdentifyCpu, DecodesSignature) {
    const SignatureCase cases[] = {
        {0x000906EA, 6, 158, 10},    // extended model combined for family 6
        {0x000926EA, 6, 158, 10},    // processor type bits ignored
        {0x00870F10, 23, 113, 0},    // extended family and model for family 15
        {0x00030F41, 15, 52, 1},     // family 15 with extended family 0
        {0x0FF00F00, 270, 0, 0},     // all eight extended-family bits
        {0x000F0532, 5, 3, 2},       // other families keep the 4-bit model
        {0x0FFF0A7C, 10, 7, 12},
    };
    // Uses a fresh fake per case, with highest leaf 1 so only the vendor and signature leaves are
    // reachable; the hex signature goes into each failure message.
    for (const SignatureCase& c : cases) {
        FakeCpuid fake = full_processor(1);
        fake.leaves[1] = eax_only(c.eax);
        const CpuIdentity cpu = fake.identify();
        EXPECT_EQ(cpu.family, c.family) << std::hex << c.eax;
        EXPECT_EQ(cpu.model, c.model) << std::hex << c.eax;
        EXPECT_EQ(cpu.stepping, c.stepping) << std::hex << c.eax;
    }
}

struct MaxLeafCase {
    std::uint32_t max_leaf;
    std::vector<Call> calls;
    bool filled_vendor;  // vendor and signature read
    std::uint32_t cache_line_bytes;
    bool features;
};

TEST(IdentifyCpu, QueriesOnlyLeavesTheProcessorReports) {
    // Leaf 0 is queried four times before leaf 1, and every expected subleaf is 0; any added or
    // dropped query changes this vector and fails every row.
    const std::vector<Call> vendor_and_signature = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}};
    // Builds the expected log as the common vendor-and-signature prefix followed by the leaves
    // read after it.
    auto with = [&](std::vector<Call> tail) {
        std::vector<Call> all = vendor_and_signature;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // Rows by highest leaf: 0 reads leaf 0 three times and leaves defaults with vendor "unknown";
    // 1 to 3 add leaf 1; 4 to 6 re-read leaf 0 and then read leaf 4 for the cache line; 7 and
    // above read leaf 7 between two leaf-0 reads before leaf 4, and only then report the feature
    // flags.
    const MaxLeafCase cases[] = {
        {0, {{0, 0}, {0, 0}, {0, 0}}, false, 0, false},
        {1, vendor_and_signature, true, 0, false},
        {3, vendor_and_signature, true, 0, false},
        {4, with({{0, 0}, {4, 0}}), true, 64, false},
        {6, with({{0, 0}, {4, 0}}), true, 64, false},
        {7, with({{0, 0}, {7, 0}, {0, 0}, {4, 0}}), true, 64, true},
        {0x20, with({{0, 0}, {7, 0}, {0, 0}, {4, 0}}), true, 64, true},
    };
    for (const MaxLeafCase& c : cases) {
        SCOPED_TRACE(c.max_leaf);
        FakeCpuid fake = full_processor(c.max_leaf);
        // Three lanes differ from the default 8, so each row, including max leaf 0, proves the
        // argument is copied through.
        const CpuIdentity cpu = fake.identify(3);
        EXPECT_EQ(fake.calls, c.calls);
        EXPECT_EQ(cpu.max_leaf, c.max_leaf);
        EXPECT_EQ(cpu.logical_lanes, 3u);
        EXPECT_STREQ(cpu.vendor, c.filled_vendor ? "GenuineIntel" : "unknown");
        EXPECT_EQ(cpu.family, c.filled_vendor ? 6u : 0u);
        EXPECT_EQ(cpu.model, c.filled_vendor ? 158u : 0u);
        EXPECT_EQ(cpu.stepping, c.filled_vendor ? 10u : 0u);
        EXPECT_EQ(cpu.cache_line_bytes, c.cache_line_bytes);
        EXPECT_EQ(cpu.avx2_silicon, c.features);
        EXPECT_EQ(cpu.avx512f, c.features);
    }
}

// Different characters in each register show that the vendor is assembled in EBX, EDX, ECX order.
TEST(IdentifyCpu, VendorRegistersInOrderEbxEdxEcx) {
    FakeCpuid fake = full_processor(0xD);
    fake.leaves[0].ebx = chars("Auth");
    fake.leaves[0].edx = chars("enti");
    fake.leaves[0].ecx = chars("cAMD");
    const CpuIdentity cpu = fake.identify();
    EXPECT_STREQ(cpu.vendor, "AuthenticAMD");
    // The vendor array holds a terminator right after the twelve characters.
    EXPECT_EQ(cpu.vendor[12], '\0');
}

// A vendor string that is empty at its first byte is replaced by "unknown", even though later
// bytes are nonzero.
TEST(IdentifyCpu, VendorWithLeadingNulIsUnknown) {
    FakeCpuid fake = full_processor(0xD);
    fake.leaves[0].ebx = chars("Genu") & 0xFFFFFF00u;  // first byte NUL, the rest not
    const CpuIdentity cpu = fake.identify();
    EXPECT_STREQ(cpu.vendor, "unknown");
    EXPECT_EQ(cpu.family, 6u);  // the rest of the record is still filled
}

// cache_line_bytes is the low 12 bits of leaf 4 EBX plus one, except that a zero field gives 0: 63
// gives 64 and 0xFFF gives 4096, while 0xFFFFF000, whose low 12 bits are zero, gives 0; bits above
// the field are ignored, as 0xABC0003F shows.
TEST(IdentifyCpu, CacheLineFromLeafFourLowBits) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {63, 64}, {0, 0}, {0xFFFFF000u, 0}, {0x0000003Fu | 0xABC00000u, 64}, {127, 128}, {0xFFF, 4096},
    };
    for (const auto& [ebx, line] : cases) {
        FakeCpuid fake = full_processor(0xD);
        fake.leaves[4] = ebx_only(ebx);
        EXPECT_EQ(fake.identify().cache_line_bytes, line) << std::hex << ebx;
    }
}

// Each row sets one of the two bits, or every bit except both, so neither flag can come from the
// wrong bit or from the register as a whole.
TEST(IdentifyCpu, FeatureBitsAreIndependent) {
    const struct {
        std::uint32_t ebx;
        bool avx2;
        bool avx512f;
    } cases[] = {
        {1u << 5, true, false},
        {1u << 16, false, true},
        {~((1u << 5) | (1u << 16)), false, false},
    };
    for (const auto& c : cases) {
        // Highest leaf 7 is the lowest at which leaf 7 is read.
        FakeCpuid fake = full_processor(7);
        fake.leaves[7] = ebx_only(c.ebx);
        const CpuIdentity cpu = fake.identify();
        EXPECT_EQ(cpu.avx2_silicon, c.avx2) << std::hex << c.ebx;
        EXPECT_EQ(cpu.avx512f, c.avx512f) << std::hex << c.ebx;
    }
}

// Returns the text of one print_cpu_section call; if the capture file cannot be opened, the
// failure is recorded and an empty string is returned, so the caller's comparison fails as well.
std::string section_of(const CpuIdentity& cpu, bool usable) {
    unit::CapturedFile out;
    EXPECT_TRUE(out.ok());
    if (!out.ok()) return std::string();
    // usable is passed apart from the record and drives the "AVX2 usable" line.
    print_cpu_section(out.get(), cpu, usable);
    return out.text();
}

TEST(PrintCpuSection, NineLinesExact) {
    // Highest leaf 0x16 prints as decimal 22.
    FakeCpuid fake = full_processor(0x16);
    // With only bit 5 set, the section shows AVX2 yes and AVX-512F no.
    fake.leaves[7] = ebx_only(1u << 5);
    const CpuIdentity cpu = fake.identify(12);
    EXPECT_EQ(section_of(cpu, true),
              "[1] PHYSICAL SYSTEM CORE TOPOLOGY (CPUID LANES)\n"
              "    vendor             GenuineIntel\n"
              "    signature          family 6, model 158, stepping 10\n"
              "    logical lanes      12 (OS-reported)\n"
              "    CPUID max leaf     22\n"
              "    cache line         64 bytes\n"
              "    AVX2 silicon       yes\n"
              "    AVX2 usable        yes\n"
              "    AVX-512F           no\n\n");
    // AVX2 in silicon but the operating system has not enabled its state.
    const std::string unusable = section_of(cpu, false);
    // Searches for the two adjacent lines, so the rest of the block is not tied to this case.
    EXPECT_NE(unusable.find("    AVX2 silicon       yes\n    AVX2 usable        no\n"), std::string::npos) << unusable;
}

TEST(PrintCpuSection, NothingQueriable) {
    // Highest leaf 0 leaves every decoded field at its default, yet all nine lines still print,
    // with zeros and "unknown".
    FakeCpuid fake = full_processor(0);
    const CpuIdentity cpu = fake.identify(1);
    EXPECT_EQ(section_of(cpu, false),
              "[1] PHYSICAL SYSTEM CORE TOPOLOGY (CPUID LANES)\n"
              "    vendor             unknown\n"
              "    signature          family 0, model 0, stepping 0\n"
              "    logical lanes      1 (OS-reported)\n"
              "    CPUID max leaf     0\n"
              "    cache line         0 bytes\n"
              "    AVX2 silicon       no\n"
              "    AVX2 usable        no\n"
              "    AVX-512F           no\n\n");
}

TEST(PrintCpuSection, LargeValuesPrintUnsigned) {
    // Sets fields directly, bypassing CPUID, to reach values the fake never produces.
    CpuIdentity cpu{};
    std::strcpy(cpu.vendor, "ABCDEFGHIJKL");
    // Must print as 4294967295, so the printer formats this field unsigned.
    cpu.max_leaf = 0xFFFFFFFFu;
    cpu.family = 270;
    cpu.logical_lanes = 4096;
    cpu.avx512f = true;
    const std::string text = section_of(cpu, true);
    EXPECT_NE(text.find("    vendor             ABCDEFGHIJKL\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    CPUID max leaf     4294967295\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    signature          family 270, model 0, stepping 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    logical lanes      4096 (OS-reported)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    AVX-512F           yes\n\n"), std::string::npos) << text;
}

TEST(IdentifyCpu, RealProcessor) {
    const CpuIdentity cpu = identify_cpu();
    EXPECT_GE(cpu.logical_lanes, 1u);
    // The vendor must be terminated inside its array before strlen reads it.
    EXPECT_NE(std::memchr(cpu.vendor, '\0', sizeof cpu.vendor), nullptr);
    EXPECT_GT(std::strlen(cpu.vendor), 0u);
    EXPECT_GE(cpu.max_leaf, 1u);  // every x86-64 processor has leaf 1
    // The usable flag needs the silicon bit.
    if (avx2_usable()) {
        EXPECT_TRUE(cpu.avx2_silicon);
    }
}

}  // namespace
}  // namespace korvanex
