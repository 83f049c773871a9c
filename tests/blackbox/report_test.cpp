/*
 * Checks that a --normal run of the program starts, exits 0 and leaves standard error empty.
 */
#include <gtest/gtest.h>

#include "run_process.h"

namespace korvanex::testing {
namespace {

TEST(Report, NormalRunPasses) {
    const ProcessResult run = run_korvanex({"--normal"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace korvanex::testing
