#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_lines.h"
#include "run_process.h"

namespace korvanex::testing {
namespace {

// korvanex --size-mb 1 on an emulated processor model.
ProcessResult run_emulated(const std::string& cpu_model) {
    ProcessOptions options;
    options.argv = {kEmulator, "-cpu", cpu_model, korvanex_path(), "--size-mb", "1"};
    options.timeout_seconds = 300;
    return run_process(options);
}

// The emulated model decides AVX2, not this machine.
ReportShape emulated_shape() {
    ReportShape shape = floor_run_shape();
    shape.avx2_usable = false;
    return shape;
}

class EmulatedCpu : public ::testing::Test {
protected:
    void SetUp() override {
        if (!program_on_path(kEmulator)) GTEST_SKIP() << kEmulator << " is not installed: no emulated processor";
    }
};

// A processor without AVX2: the program starts all the same and reports the
// unsupported forms of sections [3] and [4].
TEST_F(EmulatedCpu, NoAvx2Silicon) {
    const ProcessResult run = run_emulated("Nehalem");
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.term_signal, 0) << "the baseline build must start on a processor without AVX2";
    ReportShape shape = emulated_shape();
    shape.avx2_silicon = "no";
    shape.avx2_usable = false;
    expect_lines(run.out, expected_report(shape));
    EXPECT_EQ(without_emulator_warnings(run.err), "");
    EXPECT_EQ(run.exit_code, 2);
}

// AVX2 in the processor but no extended register state saved: not usable.
TEST_F(EmulatedCpu, Avx2WithoutRegisterState) {
    const ProcessResult run = run_emulated("Haswell,-xsave");
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.term_signal, 0);
    ReportShape shape = emulated_shape();
    shape.avx2_silicon = "yes";
    shape.avx2_usable = false;
    expect_lines(run.out, expected_report(shape));
    EXPECT_EQ(without_emulator_warnings(run.err), "");
    EXPECT_EQ(run.exit_code, 2);
}

// A full AVX2 run under emulation, with a known identity.
TEST_F(EmulatedCpu, HaswellPasses) {
    const ProcessResult run = run_emulated("Haswell");
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.term_signal, 0);
    ReportShape shape = emulated_shape();
    shape.vendor = "GenuineIntel";
    shape.signature = lit("family 6, model 60, stepping ") + kUnsigned;
    shape.avx2_silicon = "yes";
    shape.avx2_usable = true;
    expect_lines(run.out, expected_report(shape));
    EXPECT_EQ(without_emulator_warnings(run.err), "");
    EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
}  // namespace korvanex::testing
