#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outcome.h"
#include "report_lines.h"
#include "run_process.h"

namespace korvanex::testing {
namespace {

// Processor models and what their CPUID says. The emulator answers leaf 4
// (the cache line) only for Intel vendors. A Haswell cut down to leaf 5 has
// AVX2 in a leaf the program must not read: it reports no AVX2 and leaves it
// unused, while the cache line shows that leaf 4 was read.
struct Model {
    const char* cpu;
    const char* vendor;
    const char* signature;
    const char* max_leaf;
    const char* cache_line;
    bool avx2;  // in silicon and usable alike for these models
};

TEST(Processors, SectionOneShowsTheModelAndAvx2DecidesTheStatus) {
    if (!program_on_path(kEmulator)) GTEST_SKIP() << kEmulator << " is not installed: no emulated processor";
    const Model models[] = {
        {"Opteron_G1", "AuthenticAMD", "family 15, model 6, stepping 1", "5", "0", false},
        {"Haswell,level=5", "GenuineIntel", "family 6, model 60, stepping 4", "5", "64", false},
        {"EPYC", "AuthenticAMD", "family 23, model 1, stepping 2", "13", "0", true},
    };
    for (const Model& m : models) {
        SCOPED_TRACE(m.cpu);
        ProcessOptions options;
        options.argv = {kEmulator, "-cpu", m.cpu, korvanex_path(), "--size-mb", "1"};
        options.timeout_seconds = 300;
        const ProcessResult run = run_process(options);
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.term_signal, 0) << "the baseline build must start on every x86-64 processor";
        ReportShape shape = floor_run_shape();
        shape.vendor = m.vendor;
        shape.signature = lit(m.signature);
        shape.avx2_silicon = m.avx2 ? "yes" : "no";
        shape.avx2_usable = m.avx2;
        expect_lines(run.out, expected_report(shape));
        const std::vector<std::string> lines = split_lines(run.out);
        ASSERT_GT(lines.size(), 17u);
        EXPECT_EQ(lines[12], std::string("    CPUID max leaf     ") + m.max_leaf);
        EXPECT_EQ(lines[13], std::string("    cache line         ") + m.cache_line + " bytes");
        EXPECT_EQ(lines[16], "    AVX-512F           no");
        EXPECT_EQ(without_emulator_warnings(run.err), "");
        EXPECT_EQ(run.exit_code, m.avx2 ? 0 : 2);
    }
}

}  // namespace
}  // namespace korvanex::testing
