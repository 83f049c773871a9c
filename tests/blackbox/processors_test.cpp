#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "report_lines.h"
#include "run_process.h"
#include "sanitizer.h"

namespace korvanex::testing {
namespace {

// Processor models and what their CPUID says; empty fields are not checked.
// The emulator answers leaf 4 (the cache line) only for Intel vendors. A
// Haswell cut down to leaf 5 has AVX2 in a leaf the program must not read: it
// reports no AVX2 and leaves it unused, while the cache line shows that leaf 4
// was read. A Haswell without xsave has AVX2 in silicon, but the AVX register
// state is not enabled, so AVX2 is not usable. A Haswell without AVX has
// xsave and OSXSAVE, but the system leaves the AVX state out of XCR0: AVX2
// in silicon and not usable, which only XGETBV's answer, read with the AVX
// and SSE bits both, tells.
struct Model {
    const char* cpu;
    const char* vendor;     // pattern
    const char* signature;  // pattern
    const char* max_leaf;
    const char* cache_line;
    bool avx2_silicon;
    bool avx2_usable;
};

void PrintTo(const Model& m, std::ostream* os) { *os << m.cpu; }

class Processors : public ::testing::TestWithParam<Model> {
protected:
    void SetUp() override {
        if (!program_on_path(kEmulator)) GTEST_SKIP() << kEmulator << " is not installed: no emulated processor";
        if (built_with_address_sanitizer()) GTEST_SKIP() << "AddressSanitizer's runtime does not run under " << kEmulator;
    }
};

// Every model starts the baseline build; section [1] shows what its CPUID
// says, and AVX2 decides the status and the forms of sections [3] and [4].
TEST_P(Processors, SectionOneShowsTheModelAndAvx2DecidesTheStatus) {
    const Model& m = GetParam();
    ProcessOptions options;
    options.argv = {kEmulator, "-cpu", m.cpu, korvanex_path(), "--size-mb", "1"};
    options.timeout_seconds = 300;
    const ProcessResult run = run_process(options);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.term_signal, 0) << "the baseline build must start on every x86-64 processor";
    ReportShape shape = floor_run_shape();
    if (*m.vendor != '\0') shape.vendor = m.vendor;
    if (*m.signature != '\0') shape.signature = m.signature;
    shape.avx2_silicon = m.avx2_silicon ? "yes" : "no";
    shape.avx2_usable = m.avx2_usable;
    expect_lines(run.out, expected_report(shape));
    const std::vector<std::string> lines = split_lines(run.out);
    ASSERT_GT(lines.size(), 17u);
    if (*m.max_leaf != '\0') {
        EXPECT_EQ(lines[12], std::string("    CPUID max leaf     ") + m.max_leaf);
    }
    if (*m.cache_line != '\0') {
        EXPECT_EQ(lines[13], std::string("    cache line         ") + m.cache_line + " bytes");
    }
    EXPECT_EQ(lines[16], "    AVX-512F           no");
    EXPECT_EQ(without_emulator_warnings(run.err), "");
    EXPECT_EQ(run.exit_code, m.avx2_usable ? 0 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Emulated, Processors,
    ::testing::Values(Model{"Nehalem", "", "", "", "", false, false},
                      Model{"Haswell,-xsave", "", "", "", "", true, false},
                      Model{"Haswell,-avx", "", "", "", "", true, false},
                      Model{"Haswell", "GenuineIntel", R"(family 6, model 60, stepping \d+)", "", "", true, true},
                      Model{"Opteron_G1", "AuthenticAMD", "family 15, model 6, stepping 1", "5", "0", false, false},
                      Model{"Haswell,level=5", "GenuineIntel", "family 6, model 60, stepping 4", "5", "64", false,
                            false},
                      Model{"EPYC", "AuthenticAMD", "family 23, model 1, stepping 2", "13", "0", true, true}),
    [](const ::testing::TestParamInfo<Model>& param_info) {
        std::string name;
        for (const char* c = param_info.param.cpu; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
        }
        return name;
    });

}  // namespace
}  // namespace korvanex::testing
