// Whether a run ended in one of the defined ways, with exactly the defined
// lines on both streams. Shared by the robustness tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "report_lines.h"
#include "run_process.h"
#include "sanitizer.h"

namespace korvanex::testing {

// The run ended by itself with status 0, 2, 3 or 4 (never 1: the checksums
// of a correct kernel cannot disagree), and its output is exactly that
// outcome's: standard error holds at most the arena's failure line and, for
// status 3 or 4, the buffer's or the thread start's; standard output is
// `shape`'s report, ended after section [2] when the buffer could not be
// reserved and after the single-thread line when the workers could not start.
inline void expect_defined_outcome(const ProcessResult& run, ReportShape shape) {
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timed_out);
    ASSERT_EQ(run.term_signal, 0) << "ended by a signal; standard error:\n" << run.err;
    const std::string arena_failure = "arena reservation failed\n";
    shape.arena_failed = run.err.rfind(arena_failure, 0) == 0;
    const std::string rest = run.err.substr(shape.arena_failed ? arena_failure.size() : 0);
    if (run.exit_code == 3) {
        EXPECT_EQ(rest, "slice reservation failed\n");
        shape.stops_after_arena = true;
    } else if (run.exit_code == 4) {
        EXPECT_EQ(rest, "thread start failed\n");
        shape.stops_after_single_thread = true;
    } else {
        EXPECT_EQ(run.exit_code, completed_status()) << "standard error:\n" << run.err;
        EXPECT_EQ(rest, "");
    }
    expect_lines(run.out, expected_report(shape));
}

// Whether a run here starts worker threads at all: section [3] measures on
// all processors only when there is more than one and AVX2 is usable.
inline bool run_starts_workers() { return own_processor_count() > 1 && host_avx2_usable(); }


}  // namespace korvanex::testing
