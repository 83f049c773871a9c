#include <gtest/gtest.h>

#include "app/options.h"

namespace korvanex {
namespace {

TEST(ParseOptions, NoArgumentsGiveBeastDefaults) {
    const char* argv[] = {"korvanex"};
    const RunOptions options = parse_options(1, argv);
    EXPECT_EQ(options.mode, RunMode::Beast);
    EXPECT_EQ(options.percent, 0.0);
    EXPECT_EQ(options.size_mb, 0);
    EXPECT_FALSE(options.high_priority);
}

}  // namespace
}  // namespace korvanex
