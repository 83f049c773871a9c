#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "host.h"
#include "run_process.h"
#include "sanitizer.h"

namespace korvanex::testing {
namespace {

// The buffer changes while the timed passes run and is as it was filled for
// every other pass (support/buffer_changer.cpp): each measurement's timed
// totals disagree with its checksum pass, which the scalar pass agrees with.
// The run shows the timed total and fails.
TEST(ChangedBuffer, TimedPassesThatSumOtherBytesEndTheRunWithAMismatch) {
    if (!host_avx2_usable()) GTEST_SKIP() << "AVX2 is not usable on this machine: no pass is timed";
    if (KORVANEX_STATIC_PROGRAM) GTEST_SKIP() << "the program is linked statically: no library can be preloaded";
    if (built_with_address_sanitizer()) {
        GTEST_SKIP() << "AddressSanitizer's runtime must be the first library loaded: no other can be preloaded";
    }
    ProcessOptions options;
    options.argv = {korvanex_path(), "--size-mb", "1"};
    options.set_env = {std::string("LD_PRELOAD=") + KORVANEX_BUFFER_CHANGER};
    options.timeout_seconds = 120;
    const ProcessResult run = run_process(options);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.term_signal, 0) << run.err;

    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(\n    scalar checksum    (-?\d+)\n)"))) << run.out;
    EXPECT_EQ(m[1].str(), "2076") << "the scalar pass sums the buffer as it was filled";
    const std::string single = std::regex_search(run.out, m, std::regex(R"(\n    AVX2 single        (-?\d+)\n)"))
                                   ? m[1].str()
                                   : "";
    EXPECT_NE(single, "");
    EXPECT_NE(single, "2076");
    if (own_processor_count() > 1) {
        ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(\n    AVX2 peak          (-?\d+)\n)"))) << run.out;
        EXPECT_EQ(m[1].str(), single) << "both measurements timed the same changed buffer";
    }
    EXPECT_NE(run.out.find("\n    invariant          MISMATCH\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("RESULT: PASS"), std::string::npos);
    EXPECT_EQ(run.err, "\nFAIL: scalar and AVX2 checksums disagree.\n");
    EXPECT_EQ(run.exit_code, 1);
}

}  // namespace
}  // namespace korvanex::testing
