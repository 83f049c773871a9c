/*
 * Tests the checksum throughput bench: how a pass splits the buffer into chunks among a thread
 * team, that a parallel AVX2 pass always totals the scalar checksum, the order of passes and clock
 * readings in one measurement, how the workers are started and placed, the text of section [3],
 * and how one wrong pass total reaches the verdict of section [4]. Pass, clock, start and
 * measurement functions are swapped for recorders or fakes through the seam structs that the
 * `_with` functions take. The recorders keep their state in static members shared by all cases, so
 * each case resets them before it calls the code under test.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/test_buffer.h"
#include "bench/throughput.h"
#include "captured_file.h"
#include "checksum/kernels.h"
#include "checksum/validation.h"
#include "platform/platform.h"
#include "probe/cpu.h"

namespace korvanex {
namespace {

using throughput_constants::kChunkBytes;
using unit::CapturedFile;

// With chunk_count giving 150 chunks here and the last chunk holding 209,715 bytes (checked
// below), 39269171 - 149 x kChunkBytes = 209715 pins kChunkBytes at 262144.
constexpr std::uint64_t kNormalBytes = 39269171;  // the fixed buffer of --normal
// Exactly 128 whole chunks, with no short last chunk.
constexpr std::uint64_t kFloorBytes = 33554432;   // 32 MiB

// ---------------------------------------------------------------------------
// How a pass splits the buffer among a team.

struct SplitCase {
    // Buffer length in bytes, given to chunk_count.
    std::uint64_t size;
    // Number of threads that share the chunks.
    std::uint64_t team;
    // The chunk count that chunk_count must give for `size`; it is also passed to chunk_run_for.
    std::uint64_t chunks;
    // One {first, count} run for each thread index from 0 to team - 1.
    std::vector<ChunkRun> runs;  // expected, by thread index
};

// For 128 chunks on 3 threads, 128 = 3 x 42 + 2, so threads 0 and 1 take 43 (starting at 0 and 43)
// and thread 2 takes 42 from 86.
TEST(ChunkSplit, KnownBuffersSplitAsExpected) {
    const std::vector<SplitCase> cases = {
        // 150 chunks on 4 threads: q = 37, r = 2.
        {kNormalBytes, 4, 150, {{0, 38}, {38, 38}, {76, 37}, {113, 37}}},
        // Fewer chunks than threads: the last two threads get nothing.
        {262145, 4, 2, {{0, 1}, {1, 1}, {2, 0}, {2, 0}}},
        {kFloorBytes, 1, 128, {{0, 128}}},
        {kFloorBytes, 3, 128, {{0, 43}, {43, 43}, {86, 42}}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", team " + std::to_string(c.team));
        // ASSERT so that a wrong chunk count ends the case before the runs are checked against
        // totals that no longer apply.
        ASSERT_EQ(chunk_count(c.size), c.chunks);
        for (std::uint64_t t = 0; t < c.team; ++t) {
            const ChunkRun run = chunk_run_for(c.chunks, c.team, t);
            EXPECT_EQ(run.first, c.runs[t].first) << "thread " << t;
            EXPECT_EQ(run.count, c.runs[t].count) << "thread " << t;
        }
    }
}

TEST(ChunkSplit, ChunkCountRoundsUp) {
    // An empty buffer has no chunks, so none of its threads gets any work.
    EXPECT_EQ(chunk_count(0), 0u);
    EXPECT_EQ(chunk_count(1), 1u);
    EXPECT_EQ(chunk_count(kChunkBytes), 1u);
    EXPECT_EQ(chunk_count(kChunkBytes + 1), 2u);
    EXPECT_EQ(chunk_count(kFloorBytes), 128u);
    // The last chunk of the normal buffer holds the remaining 209,715 bytes.
    EXPECT_EQ(kNormalBytes - (chunk_count(kNormalBytes) - 1) * kChunkBytes, 209715u);
}

// The grid includes teams larger than the chunk count (200 threads on 7 chunks), where the
// trailing threads must get empty runs that start at c.
TEST(ChunkSplit, RunsCoverEveryChunkOnceInThreadOrder) {
    const std::uint64_t chunk_totals[] = {0, 1, 2, 3, 7, 128, 150, 1000, 16384};
    const std::uint64_t teams[] = {1, 2, 3, 4, 5, 8, 16, 64, 200};
    for (const std::uint64_t c : chunk_totals) {
        for (const std::uint64_t n : teams) {
            SCOPED_TRACE("c " + std::to_string(c) + ", n " + std::to_string(n));
            std::uint64_t next = 0;
            for (std::uint64_t t = 0; t < n; ++t) {
                const ChunkRun run = chunk_run_for(c, n, t);
                // Each run starts where the one before it ended, so the runs are contiguous and in
                // thread order; ASSERT stops at the first break.
                ASSERT_EQ(run.first, next) << "thread " << t;
                // The first c mod n threads take one chunk more than the rest.
                ASSERT_EQ(run.count, c / n + (t < c % n ? 1u : 0u)) << "thread " << t;
                next += run.count;
            }
            // The runs add up to c, so no chunk is left out or handed out twice.
            EXPECT_EQ(next, c);
        }
    }
}

// ---------------------------------------------------------------------------
// Passes and measurements over a real buffer.

TestBuffer filled_buffer(std::uint64_t size) {
    // On a failed reservation the buffer comes back with null data and nothing is filled; callers
    // assert before they use it.
    TestBuffer buffer = reserve_test_buffer(size);
    if (buffer.data != nullptr) fill_xorshift32(buffer.data, buffer.size);
    return buffer;
}

TEST(ParallelPass, TotalDoesNotDependOnTeamSize) {
    // The pass under test runs AVX2 code, so on a machine without it the test is skipped rather
    // than failed.
    if (!avx2_usable()) GTEST_SKIP() << "AVX2 is not usable on this machine: the AVX2 pass cannot run";
    const std::int32_t processors = omp_get_num_procs();
    // 262145 bytes make two chunks, so teams of 3 and 4 include idle threads; the normal buffer
    // has 150 chunks and a short last one.
    for (const std::uint64_t size : {std::uint64_t{262145}, kNormalBytes}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const TestBuffer buffer = filled_buffer(size);
        ASSERT_NE(buffer.data, nullptr);
        const std::int64_t scalar = checksum_scalar(buffer.data, buffer.size);
        // A count below 1 runs a team of one rather than an undefined region.
        for (const std::int32_t team : {1, 2, 3, 4, processors, 0, -1}) {
            // Every team size must reproduce the scalar total exactly, whatever the split of
            // chunks between threads.
            EXPECT_EQ(parallel_checksum_pass(buffer.data, buffer.size, team), scalar) << "team " << team;
        }
    }
}

TEST(MeasureThroughput, NonPositiveThreadCountMeasuresAsOne) {
    if (!avx2_usable()) GTEST_SKIP() << "AVX2 is not usable on this machine: nothing can be measured";
    // Four chunks, the last only 17 bytes long, so the short-tail path is exercised too.
    const TestBuffer buffer = filled_buffer(3 * kChunkBytes + 17);
    ASSERT_NE(buffer.data, nullptr);
    const std::int64_t scalar = checksum_scalar(buffer.data, buffer.size);
    // INT32_MIN is included to show that even the most negative count is treated as a single
    // thread.
    for (const std::int32_t threads : {0, -1, INT32_MIN, 1}) {
        const ThroughputResult result = measure_throughput(buffer.data, buffer.size, threads);
        EXPECT_EQ(result.passes, 8) << "threads " << threads;
        EXPECT_EQ(result.checksum, scalar) << "threads " << threads;
    }
}

TEST(MeasureThroughput, SampleArithmeticMatchesTheWorkedExample) {
    // A 32 MiB buffer whose eight passes take 50 ms.
    const double gbps = sample_gbps(kFloorBytes, 50000000);
    EXPECT_DOUBLE_EQ(gbps, 33554432.0 * 8.0 / 0.05 / 1e9);
    // One pass is a single buffer read at that rate: 33554432 / 5.36870912e9 s = 6.25 ms, an
    // eighth of the 50 ms sample.
    const double pass_ms = pass_ms_at(kFloorBytes, gbps);
    EXPECT_DOUBLE_EQ(pass_ms, 6.25);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.3f", gbps, pass_ms);
    // The section prints these with the same precisions, so the worked example shows as 5.37 and
    // 6.250.
    EXPECT_STREQ(text, "5.37 6.250");
}

// The timed structure of one measurement, from recorded passes and clock
// readings: "P" is a pass, "C" a clock reading.
struct RecordedMeasure {
    // One letter per call, in call order: 'P' for a pass, 'C' for a clock reading.
    static std::string events;
    // The thread count given to each pass, in order; its size is the number of passes so far.
    static std::vector<std::int32_t> teams;
    // Readings that clock() returns in turn.
    static std::vector<std::int64_t> readings;  // what the clock returns, in turn
    // Index of the next entry of `readings` to return.
    static std::size_t next_reading;
    static std::map<std::size_t, std::int64_t> wrong_totals;  // by pass number, from 1; the others give 2076

    static void reset() {
        events.clear();
        teams.clear();
        readings.clear();
        next_reading = 0;
        wrong_totals.clear();
    }
    // Because the count is pushed before the lookup, the first pass is number 1, matching the keys
    // of wrong_totals.
    static std::int64_t pass(const std::uint8_t*, std::uint64_t, std::int32_t threads) {
        events += 'P';
        teams.push_back(threads);
        const auto wrong = wrong_totals.find(teams.size());
        return wrong == wrong_totals.end() ? 2076 : wrong->second;
    }
    static std::int64_t clock() {
        events += 'C';
        // Once the readings run out, the clock returns 0 rather than reading past the end.
        return next_reading < readings.size() ? readings[next_reading++] : 0;
    }
};
// Out-of-class definitions of the static members; they persist across tests, which is why each
// case calls reset().
std::string RecordedMeasure::events;
std::vector<std::int32_t> RecordedMeasure::teams;
std::vector<std::int64_t> RecordedMeasure::readings;
std::size_t RecordedMeasure::next_reading = 0;
std::map<std::size_t, std::int64_t> RecordedMeasure::wrong_totals;

TEST(MeasureThroughput, OneWarmUpThenFiveTimedSamplesOfEightPassesThenTheChecksumPass) {
    std::string timed;
    // Each of the five samples is a clock reading, eight passes, and another reading, so 10
    // readings and 40 timed passes in all.
    for (int s = 0; s < 5; ++s) timed += "C" + std::string(8, 'P') + "C";
    // One untimed warm-up pass comes first and one untimed checksum pass comes last, for 42 passes
    // in total.
    const std::string expected_events = "P" + timed + "P";
    // Samples of 50, 10, 40, 20 and 30 ms: the median is the 30 ms one.
    const std::int64_t ms = 1000000;
    // Paired as (0,50), (100,110), (200,240), (300,320), (400,430): samples of 50, 10, 40, 20 and
    // 30 ms, which sorted put 30 in the middle.
    const std::vector<std::int64_t> readings = {0,        50 * ms,  100 * ms, 110 * ms, 200 * ms,
                                                240 * ms, 300 * ms, 320 * ms, 400 * ms, 430 * ms};
    const double median = sample_gbps(kFloorBytes, 30 * ms);

    const struct {
        std::int32_t asked;
        std::int32_t team;
    } cases[] = {{1, 1}, {8, 8}, {0, 1}, {-3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.asked));
        RecordedMeasure::reset();
        RecordedMeasure::readings = readings;
        // Only pass 42, the checksum pass, gives 7, so the result's checksum must come from that
        // pass and not from any timed one.
        RecordedMeasure::wrong_totals = {{42, 7}};
        const ThroughputResult result =
            measure_throughput_with(nullptr, kFloorBytes, c.asked, RecordedMeasure::pass, RecordedMeasure::clock);
        EXPECT_EQ(RecordedMeasure::events, expected_events);
        EXPECT_EQ(RecordedMeasure::teams, std::vector<std::int32_t>(42, c.team));
        EXPECT_DOUBLE_EQ(result.gbps, median);
        EXPECT_DOUBLE_EQ(result.pass_ms, pass_ms_at(kFloorBytes, median));
        EXPECT_EQ(result.passes, 8);
        EXPECT_EQ(result.checksum, 7) << "the total of the last, untimed pass";
    }
}

// Every other pass's total is compared with the checksum pass's: the first
// that differs is kept, whichever pass gave it.
TEST(MeasureThroughput, TheFirstPassTotalThatDiffersFromTheChecksumPassIsKept) {
    const struct {
        const char* name;
        // Passes 2 to 9 form the first sample and 10 to 17 the second, so pass 17 is the last of
        // the second sample.
        std::map<std::size_t, std::int64_t> wrong_totals;  // by pass number: 1 warm-up, 2..41 timed, 42 checksum
        std::int64_t checksum;
        // Unset when every pass agrees with the checksum pass; otherwise the first total, in pass
        // order, that does not.
        std::optional<std::int64_t> other_total;
    } cases[] = {
        {"all agree", {}, 2076, std::nullopt},
        {"a timed pass of the second sample", {{17, 2075}}, 2076, 2075},
        {"the last timed pass", {{41, -1}}, 2076, -1},
        {"two timed passes: the earlier one", {{30, 5}, {9, 6}}, 2076, 6},
        {"the warm-up pass", {{1, 3}}, 2076, 3},
        {"the checksum pass", {{42, 4}}, 4, 2076},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedMeasure::reset();
        RecordedMeasure::wrong_totals = c.wrong_totals;
        const ThroughputResult result =
            measure_throughput_with(nullptr, kFloorBytes, 1, RecordedMeasure::pass, RecordedMeasure::clock);
        // A differing total does not shorten the measurement: all 42 passes still run.
        EXPECT_EQ(RecordedMeasure::teams.size(), 42u);
        EXPECT_EQ(result.checksum, c.checksum);
        EXPECT_EQ(result.other_total, c.other_total);
    }
}

TEST(ThreadTeams, SetUpFollowsTheProcessorCount) {
    const std::int32_t processors = configure_thread_teams();
    // The team size is the platform's count derived from the OpenMP processor count.
    EXPECT_EQ(processors, platform::team_processor_count(omp_get_num_procs()));
    // Dynamic adjustment is off, so regions run with the full team that was asked for.
    EXPECT_EQ(omp_get_dynamic(), 0);
    // A count below 1 still leaves a maximum of one thread.
    EXPECT_EQ(omp_get_max_threads(), processors >= 1 ? processors : 1);
}

// ---------------------------------------------------------------------------
// Starting the workers: the check, then each thread's place, taken in the
// team's first region by the thread itself. The section starts the workers
// before the all-thread measurement's warm-up (ThroughputSection below), and
// no pass places a thread: the places are taken once per run.

struct RecordedStart {
    // Guards `events`, which the place calls of a team's threads append to at the same time.
    static std::mutex lock;
    // Entries like "check 3" and "place 1/4"; a place made outside its own thread gets " from
    // elsewhere" appended, which no expected list contains.
    static std::vector<std::string> events;  // "check N", "place I/N"
    static bool check_passes;
    // Threads whose index is at or above this value have their place refused, so the started team
    // is this many threads.
    static std::uint32_t first_refused;  // places from this thread index on are refused

    static void record(const std::string& event) {
        const std::lock_guard<std::mutex> hold(lock);
        events.push_back(event);
    }
    static bool check(std::int32_t count, std::size_t stack_bytes) {
        record("check " + std::to_string(count));
        // The check must be asked about stacks of the size the workers will really get.
        EXPECT_EQ(stack_bytes, worker_stack_bytes());
        return check_passes;
    }
    static bool place(std::uint32_t thread_index, std::uint32_t team_size) {
        // Each thread places itself, inside the team's region.
        const bool own = omp_in_parallel() != 0 && omp_get_thread_num() == static_cast<int>(thread_index);
        record("place " + std::to_string(thread_index) + "/" + std::to_string(team_size) + (own ? "" : " from elsewhere"));
        return thread_index < first_refused;
    }
    static std::vector<std::string> sorted_events() {
        std::vector<std::string> sorted = events;
        // The check stays first; the places, which come from several threads in no fixed order,
        // are sorted, and the empty guard avoids begin() + 1 on an empty list.
        std::sort(sorted.begin() + (sorted.empty() ? 0 : 1), sorted.end());
        return sorted;
    }
};
std::mutex RecordedStart::lock;
std::vector<std::string> RecordedStart::events;
bool RecordedStart::check_passes = true;
std::uint32_t RecordedStart::first_refused = 0;

TEST(WorkerStart, ChecksTheWorkersThenPlacesEachThreadOnceAndCountsRefusedPlaces) {
    const WorkerStartSeams seams{RecordedStart::check, RecordedStart::place};
    // For a team of 4 the check is recorded with a count of 3, and each index 0 to 3 is placed
    // once.
    const std::vector<std::string> placed = {"check 3", "place 0/4", "place 1/4", "place 2/4", "place 3/4"};
    const struct {
        const char* name;
        bool check_passes;
        std::uint32_t first_refused;
        std::int32_t team;
        std::vector<std::string> events;  // the check first, the places in any order
    } cases[] = {
        {"all placed", true, 4, 4, placed},
        {"two places refused", true, 2, 2, placed},
        {"check fails", false, 4, 0, {"check 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedStart::events.clear();
        RecordedStart::check_passes = c.check_passes;
        RecordedStart::first_refused = c.first_refused;
        EXPECT_EQ(start_workers_with(4, seams), c.team);
        EXPECT_EQ(RecordedStart::sorted_events(), c.events);
    }
}

// ---------------------------------------------------------------------------
// Section [3] text, with chosen measurement results.

struct FakeMeasure {
    static ThroughputResult single;
    static ThroughputResult peak;
    static std::int32_t team_started;  // what starting the workers returns
    static std::vector<std::string> calls;  // "measure N" and "start N", in call order

    static ThroughputResult measure(const std::uint8_t*, std::uint64_t size, std::int32_t threads) {
        // Sizes other than 32 MiB are added to the entry, so a test sees which buffer length was
        // measured.
        calls.push_back("measure " + std::to_string(threads) + (size == kFloorBytes ? "" : " of " + std::to_string(size)));
        // One thread gets the single result and every other count the peak one, whichever size is
        // asked.
        return threads == 1 ? single : peak;
    }
    static std::int32_t start_team(std::int32_t threads) {
        calls.push_back("start " + std::to_string(threads));
        // Lets a test choose how many workers count as started, independent of how many were asked
        // for.
        return team_started;
    }
    static SectionSeams seams() { return {measure, start_team}; }
};
ThroughputResult FakeMeasure::single;
ThroughputResult FakeMeasure::peak;
std::int32_t FakeMeasure::team_started = 0;
std::vector<std::string> FakeMeasure::calls;

class ThroughputSection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(out.ok());
        FakeMeasure::calls.clear();
        // The worked example: 32 MiB, eight passes in 50 ms.
        const double example = sample_gbps(kFloorBytes, 50000000);
        // The worked example: 5.37 GB/s and 6.250 ms per pass, with checksum 2076.
        FakeMeasure::single = {example, pass_ms_at(kFloorBytes, example), 8, 2076};
        // The peak checksum differs (2075), so the handoff shows which measurement each checksum
        // came from.
        FakeMeasure::peak = {30.0, 1.25, 8, 2075};
    }

    ThroughputHandoff run(const char* mode, std::uint64_t size, bool avx2, std::int32_t processors) {
        // The run helper lets every asked thread start, so the measured team equals `processors`.
        FakeMeasure::team_started = processors;
        const TestBuffer buffer(nullptr, size);  // the fake never reads it
        return run_throughput_section_with(out.get(), mode, buffer, avx2, processors, FakeMeasure::seams());
    }

    // Captures what the section writes, read back with text().
    CapturedFile out;
};

TEST_F(ThroughputSection, ManyProcessorsMeasureSingleThenPeak) {
    const ThroughputHandoff handoff = run("normal", kFloorBytes, true, 8);
    // The scaling line is 30 / 5.36870912 = 5.588, printed as 5.59.
    EXPECT_EQ(out.text(),
              "[3] PEAK HARDWARE AVX2 THROUGHPUT\n"
              "    mode               normal, 8 threads\n"
              "    buffer             32.00 MiB (33554432 bytes), xorshift32\n"
              "    single thread      5.37 GB/s, median of 5 x 8 passes\n"
              "    peak (8 threads)  30.00 GB/s, median of 5 x 8 passes\n"
              "    scaling            5.59x over one thread\n"
              "    pass wall time     6.250 ms single, 1.250 ms peak\n"
              "\n");
    // The workers start after the single-thread measurement, before the
    // all-thread one.
    EXPECT_EQ(FakeMeasure::calls, (std::vector<std::string>{"measure 1", "start 8", "measure 8"}));
    EXPECT_EQ(handoff.processors, 8);
    EXPECT_EQ(handoff.single_checksum, 2076);
    EXPECT_EQ(handoff.peak_checksum, 2075);
    EXPECT_TRUE(handoff.threads_started);
}

// When the workers cannot start, the section stops after its single-thread
// line: no all-thread pass runs, and the run is told why it must end. When
// some threads could not take their places, the all-thread passes run
// without them, and the peak line says so.
TEST_F(ThroughputSection, TheTeamThatStartsIsTheTeamThatIsMeasuredAndShown) {
    // Output common to both cases: the lines written before the workers are started.
    const std::string head =
        "[3] PEAK HARDWARE AVX2 THROUGHPUT\n"
        "    mode               normal, 8 threads\n"
        "    buffer             32.00 MiB (33554432 bytes), xorshift32\n"
        "    single thread      5.37 GB/s, median of 5 x 8 passes\n";
    const struct {
        std::int32_t started;
        std::string rest;
        std::vector<std::string> calls;
    } cases[] = {
        {0, "", {"measure 1", "start 8"}},
        {6,
         "    peak (6 threads)  30.00 GB/s, median of 5 x 8 passes\n"
         "    scaling            5.59x over one thread\n"
         "    pass wall time     6.250 ms single, 1.250 ms peak\n\n",
         {"measure 1", "start 8", "measure 6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("team started " + std::to_string(c.started));
        CapturedFile fresh;
        ASSERT_TRUE(fresh.ok());
        FakeMeasure::calls.clear();
        FakeMeasure::team_started = c.started;
        const TestBuffer buffer(nullptr, kFloorBytes);
        const ThroughputHandoff handoff =
            run_throughput_section_with(fresh.get(), "normal", buffer, true, 8, FakeMeasure::seams());
        EXPECT_EQ(fresh.text(), head + c.rest);
        EXPECT_EQ(FakeMeasure::calls, c.calls);
        // threads_started is set exactly when at least one worker came up.
        EXPECT_EQ(handoff.threads_started, c.started > 0);
    }
}

TEST_F(ThroughputSection, OneOrNoProcessorMeasuresOnlyOneThread) {
    // Zero and negative counts are shown and measured as one thread, like a single processor.
    for (const std::int32_t processors : {1, 0, -1}) {
        SCOPED_TRACE("processors " + std::to_string(processors));
        CapturedFile fresh;
        ASSERT_TRUE(fresh.ok());
        FakeMeasure::calls.clear();
        const TestBuffer buffer(nullptr, kNormalBytes);
        const ThroughputHandoff handoff =
            run_throughput_section_with(fresh.get(), "beast", buffer, true, processors, FakeMeasure::seams());
        // 39269171 / 1048576 = 37.45 MiB; no second measurement runs, so the peak wall time
        // repeats the single one.
        EXPECT_EQ(fresh.text(),
                  "[3] PEAK HARDWARE AVX2 THROUGHPUT\n"
                  "    mode               beast, 1 thread\n"
                  "    buffer             37.45 MiB (39269171 bytes), xorshift32\n"
                  "    single thread      5.37 GB/s, median of 5 x 8 passes\n"
                  "    peak               one logical processor\n"
                  "    pass wall time     6.250 ms single, 6.250 ms peak\n"
                  "\n");
        EXPECT_EQ(FakeMeasure::calls, (std::vector<std::string>{"measure 1 of 39269171"}));
        // The handoff keeps the count it was given, even 0 or -1.
        EXPECT_EQ(handoff.processors, processors);
        EXPECT_EQ(handoff.single_checksum, 2076);
        // With one thread the peak checksum is the single measurement's.
        EXPECT_EQ(handoff.peak_checksum, 2076);
    }
}

TEST_F(ThroughputSection, Avx2NotUsableMeasuresNothing) {
    const ThroughputHandoff handoff = run("normal", kNormalBytes, false, 8);
    EXPECT_EQ(out.text(),
              "[3] PEAK HARDWARE AVX2 THROUGHPUT\n"
              "    mode               normal, 8 threads\n"
              "    buffer             37.45 MiB (39269171 bytes), xorshift32\n"
              "    throughput         not measured: AVX2 is not usable here\n"
              "\n");
    // Neither the measurement nor the worker start is called.
    EXPECT_TRUE(FakeMeasure::calls.empty());
    EXPECT_EQ(handoff.processors, 8);
}

TEST_F(ThroughputSection, ZeroSingleThroughputGivesZeroScaling) {
    // A zero single rate must print a scaling of 0.00 rather than divide by zero.
    FakeMeasure::single = {0.0, 0.0, 8, 2076};
    run("beast", kFloorBytes, true, 2);
    EXPECT_EQ(out.text(),
              "[3] PEAK HARDWARE AVX2 THROUGHPUT\n"
              "    mode               beast, 2 threads\n"
              "    buffer             32.00 MiB (33554432 bytes), xorshift32\n"
              "    single thread      0.00 GB/s, median of 5 x 8 passes\n"
              "    peak (2 threads)  30.00 GB/s, median of 5 x 8 passes\n"
              "    scaling            0.00x over one thread\n"
              "    pass wall time     0.000 ms single, 1.250 ms peak\n"
              "\n");
}

// ---------------------------------------------------------------------------
// A wrong sum in one timed pass, from section [3] to the verdict.

// The section's measurement with the real passes, one of which, counted over
// the whole section, gives a total one too high.
struct CorruptedPass {
    // Counts the passes over both measurements of a section, from 1.
    static int calls;
    static int corrupted;  // the call whose total is wrong; 0 for none

    static std::int64_t pass(const std::uint8_t* data, std::uint64_t size, std::int32_t threads) {
        const std::int64_t total = parallel_checksum_pass(data, size, threads);
        // Only the pass whose running count equals `corrupted` is off, by exactly one.
        return ++calls == corrupted ? total + 1 : total;
    }
    static ThroughputResult measure(const std::uint8_t* data, std::uint64_t size, std::int32_t threads) {
        // Real passes and the real monotonic clock, so only the one corrupted total differs from a
        // normal measurement.
        return measure_throughput_with(data, size, threads, pass, platform::monotonic_ns);
    }
    // Every asked thread starts, so the peak measurement runs with 2 threads.
    static std::int32_t start_team(std::int32_t threads) { return threads; }
};
int CorruptedPass::calls = 0;
int CorruptedPass::corrupted = 0;

TEST(CorruptedTimedPass, ShowsItsTotalAndEndsTheRunWithAMismatch) {
    if (!avx2_usable()) GTEST_SKIP() << "AVX2 is not usable on this machine: the AVX2 pass cannot run";
    const TestBuffer buffer = filled_buffer(3 * kChunkBytes + 17);
    ASSERT_NE(buffer.data, nullptr);
    const std::int64_t scalar = checksum_scalar(buffer.data, buffer.size);
    const std::string right = std::to_string(scalar);
    const std::string wrong = std::to_string(scalar + 1);
    const std::string head = "[4] ARITHMETIC CHECKSUM INVARIANT VALIDATION\n    scalar checksum    " + right + "\n";
    const std::string fail = "\nFAIL: scalar and AVX2 checksums disagree.\n";
    // Each measurement runs 42 passes: the warm-up, 40 timed ones (2 to 41),
    // then the checksum pass; the single-thread one comes first.
    const struct {
        const char* name;
        int corrupted;
        std::string single;
        std::string peak;
        std::string verdict;
        std::string err;
        ExitStatus status;
    } cases[] = {
        {"none", 0, right, right, "MATCH\n\nRESULT: PASS\n", "", ExitStatus::Pass},
        {"single thread, second sample", 17, wrong, right, "MISMATCH\n", fail, ExitStatus::Mismatch},
        {"all threads, last sample", 42 + 38, right, wrong, "MISMATCH\n", fail, ExitStatus::Mismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorruptedPass::calls = 0;
        CorruptedPass::corrupted = c.corrupted;
        CapturedFile section3;
        CapturedFile out;
        CapturedFile err;
        ASSERT_TRUE(section3.ok() && out.ok() && err.ok());
        const ThroughputHandoff handoff = run_throughput_section_with(
            section3.get(), "normal", buffer, true, 2, SectionSeams{CorruptedPass::measure, CorruptedPass::start_team});
        // Two measurements of 42 passes each; fewer would mean the section stopped early and the
        // case shows nothing.
        ASSERT_EQ(CorruptedPass::calls, 84);
        // Section [4] gets the handoff, so a difference found in section [3] decides the verdict
        // and the exit status.
        const ExitStatus status = run_validation_section(out.get(), err.get(), buffer.data, buffer.size, true, handoff);
        EXPECT_EQ(out.text(), head + "    AVX2 single        " + c.single + "\n    AVX2 peak          " + c.peak +
                                  "\n    invariant          " + c.verdict);
        EXPECT_EQ(err.text(), c.err);
        EXPECT_EQ(status, c.status);
    }
}

}  // namespace
}  // namespace korvanex
