// korvanex-report fleet at scale: the time and the memory it takes to read N
// hosts' run exports and judge them, for N = 100, 1,000 and 10,000; and the
// judging alone of 100,000 hosts' summaries in one group beside the same hosts
// in four groups, whose ratio shows whether the judging grows with the square
// of a group's size. Memory is the peak of the live heap during the work,
// counted by this program's own operator new and delete; it must grow with
// the hosts, not with the text of the files read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "analysis/fleet.h"
#include "parse/fleet_input.h"
#include "parse/report_parser.h"
#include "model/record.h"
#include "parse/load.h"
#include "export/json.h"
#include "sample_reports.h"

namespace {

namespace fs = std::filesystem;
using namespace korvanex::report;

// Every allocation carries its size in a header, so that the live total is
// known at every moment.
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_allocation(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::int64_t now = live_bytes += static_cast<std::int64_t>(size);
    std::int64_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return block + kHeader;
}

void counted_release(void* pointer) {
    if (pointer == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    live_bytes -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

constexpr std::size_t kRunsPerHost = 5;
constexpr std::size_t kHostsPerGroup = 2500;

// A host's run export as `run --export-json` writes it: five passing runs.
std::string host_export(std::size_t index) {
    static const ParseResult parsed = parse_report(testing::kPassReport);
    RunSet set;
    set.context.version = "bench";
    set.context.host = "node" + std::to_string(index + 1);
    set.context.start_time = "2026-12-17T05:08:31Z";
    set.context.cpu_brand = "Bench CPU " + std::to_string(index / kHostsPerGroup);
    for (std::size_t r = 0; r < kRunsPerHost; ++r) {
        RunRecord run;
        run.parsed = true;
        run.duration_seconds = 2.5;
        run.report = parsed.report;
        run.report.single_gbps = 14.0 + static_cast<double>((index * 7 + r) % 13) / 100.0;
        run.report.peak_gbps = 41.0 + static_cast<double>((index * 5 + r) % 17) / 10.0;
        set.runs.push_back(run);
    }
    return record_to_json(set).dump(2) + "\n";
}

// A folder of `hosts` exports, made once per size.
struct Fixture {
    fs::path folder;
    std::uint64_t bytes = 0;
};

// The folders, removed when the program ends.
struct Fixtures {
    std::map<std::size_t, Fixture> made;
    ~Fixtures() {
        for (const auto& [hosts, fixture] : made) {
            std::error_code ignored;
            fs::remove_all(fixture.folder, ignored);
        }
    }
};

const Fixture& fleet_folder(std::size_t hosts) {
    static Fixtures fixtures;
    Fixture& f = fixtures.made[hosts];
    if (!f.folder.empty()) return f;
    f.folder = fs::temp_directory_path() / ("korvanex-fleet-bench-" + std::to_string(hosts));
    fs::remove_all(f.folder);
    fs::create_directories(f.folder);
    for (std::size_t i = 0; i < hosts; ++i) {
        const std::string text = host_export(i);
        std::ofstream(f.folder / ("node" + std::to_string(i + 1) + ".json"), std::ios::binary) << text;
        f.bytes += text.size();
    }
    return f;
}

void BM_FleetAggregate(benchmark::State& state) {
    const std::size_t hosts = static_cast<std::size_t>(state.range(0));
    const Fixture& fixture = fleet_folder(hosts);
    std::int64_t peak = 0;
    for (auto _ : state) {
        const std::int64_t base = live_bytes.load();
        peak_bytes = base;
        std::vector<HostSummary> summaries;
        read_fleet_inputs({fixture.folder.string()},
                          [&](FleetInput input) { summaries.push_back(summarize_input(input)); });
        const Fleet fleet = judge_fleet(std::move(summaries), FleetSettings{});
        benchmark::DoNotOptimize(fleet.hosts.data());
        if (fleet.hosts.size() != hosts) state.SkipWithError("a host is missing");
        peak = std::max(peak, peak_bytes.load() - base);
    }
    state.counters["hosts"] = static_cast<double>(hosts);
    state.counters["input_MiB"] = static_cast<double>(fixture.bytes) / (1 << 20);
    state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["heap_per_host_B"] = static_cast<double>(peak) / static_cast<double>(hosts);
    state.counters["hosts_per_s"] =
        benchmark::Counter(static_cast<double>(hosts), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_FleetAggregate)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// `hosts` hosts' summaries of five runs each, in `groups` groups of one
// processor brand each. Their memory and processor counts vary the way a real
// fleet's do: most hosts alike within the 2 % allowed, one in 50 with a module
// missing, one in 70 with SMT off, so that the majority is not one value.
std::vector<HostSummary> fleet_summaries(std::size_t hosts, std::size_t groups) {
    static const ParseResult parsed = parse_report(testing::kPassReport);
    std::vector<HostSummary> summaries;
    summaries.reserve(hosts);
    for (std::size_t i = 0; i < hosts; ++i) {
        RunSet set;
        set.context.host = "node" + std::to_string(i + 1);
        set.context.start_time = "2026-12-17T05:08:31Z";
        set.context.cpu_brand = "Bench CPU " + std::to_string(i % groups);
        for (std::size_t r = 0; r < kRunsPerHost; ++r) {
            RunRecord run;
            run.parsed = true;
            run.report = parsed.report;
            run.report.single_gbps = 14.0 + static_cast<double>((i * 7 + r) % 13) / 100.0;
            run.report.peak_gbps = 41.0 + static_cast<double>((i * 5 + r) % 17) / 10.0;
            run.report.memory_total_gib = i % 50 == 7 ? 471.5 : 503.5 + static_cast<double>(i % 9) / 10.0;
            run.report.logical_lanes = i % 70 == 3 ? 64 : 128;
            set.runs.push_back(run);
        }
        summaries.push_back(summarize_host(set));
    }
    return summaries;
}

// Judging alone, in groups(1) and in groups(4) of the same hosts.
void BM_FleetJudge(benchmark::State& state) {
    const std::size_t hosts = static_cast<std::size_t>(state.range(0));
    const std::size_t groups = static_cast<std::size_t>(state.range(1));
    const std::int64_t before = live_bytes.load();
    const std::vector<HostSummary> summaries = fleet_summaries(hosts, groups);
    const std::int64_t input = live_bytes.load() - before;
    std::int64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<HostSummary> copy = summaries;
        const std::int64_t base = live_bytes.load();
        peak_bytes = base;
        state.ResumeTiming();
        const Fleet fleet = judge_fleet(std::move(copy), FleetSettings{});
        benchmark::DoNotOptimize(fleet.hosts.data());
        if (fleet.hosts.size() != hosts || fleet.groups.size() != groups) state.SkipWithError("hosts or groups lost");
        peak = std::max(peak, peak_bytes.load() - base);
    }
    state.counters["hosts"] = static_cast<double>(hosts);
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["summaries_MiB"] = static_cast<double>(input) / (1 << 20);
    state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["total_MiB"] = static_cast<double>(input + peak) / (1 << 20);
}

BENCHMARK(BM_FleetJudge)
    ->Args({100000, 1})
    ->Args({100000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_allocation(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* pointer) noexcept { counted_release(pointer); }
void operator delete[](void* pointer) noexcept { counted_release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { counted_release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { counted_release(pointer); }
