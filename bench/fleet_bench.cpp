// korvanex-report fleet at scale: the time and the memory it takes to read N
// hosts' run exports and judge them, for N = 100, 1,000 and 10,000. Memory is
// the peak of the live heap during the work, counted by this program's own
// operator new and delete; it must grow with the hosts, not with the text of
// the files read.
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
#include "export/csv.h"
#include "export/fleet_cells.h"
#include "export/json.h"
#include "export/markdown.h"
#include "export/svg.h"
#include "export/table.h"
#include "analysis/fleet_input.h"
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
        const Fleet fleet = judge_fleet(load_fleet({fixture.folder.string()}), FleetSettings{});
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
