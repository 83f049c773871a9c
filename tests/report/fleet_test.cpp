/*
 * Checks the fleet report from two sides. First, Slurm-style host lists are expanded. Second, host
 * run sets are built from the parsed sample report with their throughputs, hardware or timestamps
 * replaced, then summarized and judged together by judge_fleet. The helpers near the top
 * (host_runs, machine_runs, with_modules, crafted_fleet) build fresh RunSets on every call, so the
 * tests share no state. Each fleet test runs RunSet through summarize_host to judge_fleet, then
 * inspects the verdicts, groups, warnings, fleet_status or one of the exporters.
 */
#include "analysis/fleet.h"
#include "export/csv.h"
#include "export/fleet_cells.h"
#include "export/json.h"
#include "export/markdown.h"
#include "export/prometheus.h"
#include "export/svg.h"
#include "export/terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/hostlist.h"
#include "sample_reports.h"
#include "parse/report_parser.h"

namespace korvanex::report {
namespace {

using testing::kPassReport;

// Brackets expand to the cartesian product of their ranges. Zero-padded bounds keep their width,
// so "n[08-10]" gives n08, n09, n10. Text after a bracket is appended to every name, and spaces
// around comma-separated items are trimmed.
TEST(HostList, ExpandsSlurmRanges) {
    struct Case {
        const char* text;
        std::vector<std::string> hosts;
    };
    const std::vector<Case> cases = {
        {"node[1-3]", {"node1", "node2", "node3"}},
        {"n[01-03,7],gpu1", {"n01", "n02", "n03", "n7", "gpu1"}},
        {"n[08-10]x", {"n08x", "n09x", "n10x"}},
        {"r[1-2]-n[1-2]", {"r1-n1", "r1-n2", "r2-n1", "r2-n2"}},
        {" a , b[5] ", {"a", "b5"}},
    };
    for (const Case& c : cases) {
        const HostList list = expand_hostlist(c.text);
        EXPECT_TRUE(list.ok) << c.text << ": " << list.error;
        EXPECT_EQ(list.hosts, c.hosts) << c.text;
    }
    // A range of 21 names is accepted, unlike the oversized cases refused in the next test.
    EXPECT_EQ(expand_hostlist("n[1-21]").hosts.size(), 21u);
}

// Every input must fail with a non-empty error. The inputs are empty text, an empty item, unclosed
// or reversed brackets, a descending range, a non-digit, empty brackets and a trailing comma. The
// last two are too large: one range of two million, and a product of 1000 by 1001 names where each
// range alone is small.
TEST(HostList, RefusesMalformedLists) {
    for (const char* text : {"", "a,,b", "n[1-", "n]1[", "n[3-1]", "n[a]", "n[]", "n[1,]", "n[1-2000000]",
                             "a[1-1000]b[1-1001]"}) {
        const HostList list = expand_hostlist(text);
        EXPECT_FALSE(list.ok) << text;
        EXPECT_FALSE(list.error.empty()) << text;
    }
}

TEST(HostList, FileOfListsWithComments) {
    // In the file form, '#' starts a comment to the end of its line, and lists are separated by
    // spaces or newlines. Blank lines are skipped and a trailing carriage return is dropped.
    const HostList list = expand_hostlist_file("# rack 1\nkx[1-2] gpu1\n\n  kx9 # spare\r\n");
    ASSERT_TRUE(list.ok) << list.error;
    EXPECT_EQ(list.hosts, (std::vector<std::string>{"kx1", "kx2", "gpu1", "kx9"}));
    // One malformed list makes the whole file fail.
    EXPECT_FALSE(expand_hostlist_file("kx[1-\n").ok);
}

// One host's passing runs of the sample report, with other throughputs.
struct Host {
    std::string name;
    // single and peak are parallel, one entry per run. host_runs walks single and indexes peak by
    // the same position, so peak must be at least as long as single.
    std::vector<double> single;
    std::vector<double> peak;
};

Report sample_report() {
    // The sample report is parsed again on each call. EXPECT rather than ASSERT records a bad
    // parse but still returns a report, since this helper returns a value.
    const ParseResult parsed = parse_report(kPassReport);
    EXPECT_TRUE(parsed.ok);
    return parsed.report;
}

// Each run is a copy of the sample report with its family and throughputs replaced. Family
// defaults to 6; crafted_fleet passes 5 so its older hosts fall into a group of their own. The
// source name "<host>.json" is what warnings and the CSV quote for the input.
RunSet host_runs(const Host& h, std::uint64_t family = 6) {
    RunSet set;
    set.source = h.name + ".json";
    set.context.host = h.name;
    for (std::size_t i = 0; i < h.single.size(); ++i) {
        RunRecord run;
        run.parsed = true;
        run.report = sample_report();
        run.report.family = family;
        run.report.single_gbps = h.single[i];
        run.report.peak_gbps = h.peak[i];
        set.runs.push_back(run);
    }
    return set;
}

// Linear search by host name. On a miss it records a failure and returns the first host so the
// caller's checks still run, which requires fleet.hosts to be non-empty.
const FleetHost& find(const Fleet& fleet, const std::string& name) {
    for (const FleetHost& h : fleet.hosts) {
        if (h.host == name) return h;
    }
    ADD_FAILURE() << name << " is not in the fleet";
    return fleet.hosts.front();
}

// Eight like hosts around 14/41 GB/s; one slow on peak, one with a mismatch,
// one that failed, one missing; and a group of older hosts, slower by far but
// like each other.
std::vector<HostSummary> crafted_fleet() {
    std::vector<HostSummary> hosts;
    // Sorted, these are 13.8, 13.9, 13.95, 14.0, 14.0, 14.05, 14.1, 14.2. The middle pair averages
    // 14.0, the group median checked in the verdict test. Peaks run 41.0 to 41.7.
    const double singles[] = {14.0, 14.1, 13.9, 14.05, 13.95, 14.2, 13.8, 14.0};
    for (int i = 0; i < 8; ++i) {
        hosts.push_back(summarize_host(host_runs({"node" + std::to_string(i + 1), {singles[i]}, {41.0 + i * 0.1}})));
    }
    // node10 has three runs with normal singles but peaks near 30. Its reason quotes 30.00 GB/s,
    // the middle of 29.5, 30.0 and 30.5.
    hosts.push_back(summarize_host(host_runs({"node10", {14.0, 14.1, 13.9}, {30.0, 30.5, 29.5}})));
    // node11's only run is marked as a mismatch with a changed peak checksum and a non-zero
    // status. The test expects the mismatch, not the status, to decide its verdict.
    RunSet bad = host_runs({"node11", {14.0}, {41.0}});
    bad.runs[0].report.peak_checksum = -1888;
    bad.runs[0].report.invariant = "MISMATCH";
    bad.runs[0].report.outcome = Outcome::Mismatch;
    bad.runs[0].status = 1;
    hosts.push_back(summarize_host(bad));
    // node12 stands for an input that could not be read, so it carries a reason but no hardware.
    hosts.push_back(unreadable_host("node12", "node12.json", "not a run record: no \"schema\""));
    // Three older hosts of family 5, about half as fast and alike among themselves. They form a
    // separate group, so they are not judged slow against the newer hosts.
    for (int i = 0; i < 3; ++i) {
        hosts.push_back(summarize_host(host_runs({"old" + std::to_string(i + 1), {6.0 + i * 0.1}, {12.0}}, 5)));
    }
    return hosts;
}

TEST(Fleet, CraftedFleetVerdictsWorstFirst) {
    FleetSettings settings;
    // Expands to node1 to node8, node10 to node13 and old1 to old3: 8 + 4 + 3 = 15 hosts, the size
    // asserted below. node13 has no input and so becomes the missing host.
    const HostList expected = expand_hostlist("node[1-8,10-13],old[1-3]");
    ASSERT_TRUE(expected.ok);
    settings.expected = expected.hosts;
    const Fleet fleet = judge_fleet(crafted_fleet(), settings);

    ASSERT_EQ(fleet.hosts.size(), 15u);
    EXPECT_EQ(find(fleet, "node10").verdict, Verdict::Slow);
    EXPECT_NE(find(fleet, "node10").reason.find("peak 30.00 GB/s"), std::string::npos) << find(fleet, "node10").reason;
    EXPECT_EQ(find(fleet, "node11").verdict, Verdict::Mismatch);
    EXPECT_NE(find(fleet, "node11").reason.find("AVX2 peak checksum -1888"), std::string::npos);
    EXPECT_EQ(find(fleet, "node12").verdict, Verdict::Failed);
    EXPECT_NE(find(fleet, "node12").reason.find("not a run record"), std::string::npos);
    EXPECT_EQ(find(fleet, "node13").verdict, Verdict::Missing);
    EXPECT_EQ(find(fleet, "node13").group, -1);
    for (const char* ok : {"node1", "node8", "old1", "old3"}) EXPECT_EQ(find(fleet, ok).verdict, Verdict::Ok) << ok;

    // Worst verdict first: mismatch, failed, missing, slow, then the ok hosts in natural name
    // order.
    const std::vector<std::string> order = {"node11", "node12", "node13", "node10", "node1", "node2"};
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(fleet.hosts[i].host, order[i]);

    ASSERT_EQ(fleet.groups.size(), 2u);
    // The ten are node1 to node8, node10 and node11; the unreadable node12 brings no hardware to
    // place it in a group.
    EXPECT_EQ(fleet.groups[0].hosts, 10u);  // the new hosts, node12 without hardware
    EXPECT_EQ(fleet.groups[1].hosts, 3u);
    EXPECT_EQ(fleet.groups[1].family, 5u);
    EXPECT_NEAR(fleet.groups[0].figures[figure_named("single").index].median, 14.0, 1e-9);
    EXPECT_EQ(find(fleet, "old1").group, 1);
    // Any host that is not ok makes the fleet status 1.
    EXPECT_EQ(fleet_status(fleet), 1);
}

// A host is slow only when its single throughput is more than max_drop_percent below its group's
// median and also outside the robust band of median plus or minus 3 x 1.4826 x MAD. Each case
// below clears one test and not the other, or neither, or both.
TEST(Fleet, SlowNeedsBothTheDropAndTheBand) {
    struct Case {
        const char* name;
        std::vector<double> others;  // the group's other hosts' single GB/s
        double host;
        double max_drop;
        Verdict verdict;
    };
    // Median 10.0 with a small spread, so the band is narrow. By contrast, wide has values from 7
    // to 13, which puts 8.0 inside its band.
    const std::vector<double> tight = {10.0, 10.1, 9.9, 10.0, 10.05, 9.95};
    const std::vector<double> wide = {10.0, 13.0, 7.0, 12.0, 8.0, 10.5};
    const std::vector<double> spread = {19.0, 19.0, 19.0, 20.0, 20.0, 20.0, 21.0, 21.0, 21.0};
    // All values are 41.0 except one 41.1 and one 40.9, so the MAD is 0 and the band has no width.
    // Trace: (41 - 36.90) / 41 is exactly 10.0%; 36.89 gives 10.02%, printed 10.0% and so not
    // beyond 10; 36.85 gives 10.12%, printed 10.1%, which is slow.
    const std::vector<double> flat = {41.0, 41.0, 41.0, 41.0, 41.1, 40.9};
    const std::vector<Case> cases = {
        {"tight group, 20% below", tight, 8.0, 10.0, Verdict::Slow},
        {"tight group, 5% below: outside the band, within the drop", tight, 9.5, 10.0, Verdict::Ok},
        {"tight group, 20% below, 25% allowed", tight, 8.0, 25.0, Verdict::Ok},
        {"wide group, 20% below: within the band", wide, 8.0, 10.0, Verdict::Ok},
        {"faster than the rest", tight, 13.0, 10.0, Verdict::Ok},
        // Median 20, MAD 1: the band is 20 -/+ 3 x 1.4826 = 15.55 to 24.45.
        // 16.0 lies between 2 and 3 robust deviations below: inside.
        {"2.7 robust deviations below: inside the band", spread, 16.0, 10.0, Verdict::Ok},
        {"3.4 robust deviations below: outside the band", spread, 15.0, 10.0, Verdict::Slow},
        // A band of zero width: the drop alone decides, on the printed figures.
        {"exactly 10.0% below the median 41.00", flat, 36.90, 10.0, Verdict::Ok},
        {"10.02% below, printed 10.0%", flat, 36.89, 10.0, Verdict::Ok},
        {"10.1% below", flat, 36.85, 10.0, Verdict::Slow},
    };
    for (const Case& c : cases) {
        std::vector<HostSummary> hosts;
        for (std::size_t i = 0; i < c.others.size(); ++i) {
            // Every peak is 40.0, so only the single figure can make a host slow here.
            hosts.push_back(summarize_host(host_runs({"n" + std::to_string(i), {c.others[i]}, {40.0}})));
        }
        hosts.push_back(summarize_host(host_runs({"host", {c.host}, {40.0}})));
        FleetSettings settings;
        settings.max_drop_percent = c.max_drop;
        const Fleet fleet = judge_fleet(hosts, settings);
        // Whatever the verdict, the reason is printed to explain a failed expectation.
        EXPECT_EQ(find(fleet, "host").verdict, c.verdict) << c.name << ": " << find(fleet, "host").reason;
        // Only the slow host is not ok: a fleet of ok and slow hosts fails.
        EXPECT_EQ(fleet_status(fleet), c.verdict == Verdict::Ok ? 0 : 1) << c.name;
    }
}

TEST(Fleet, FailuresAndRunsOfOneHostFromSeveralInputs) {
    struct Case {
        const char* name;
        int status;
        // The sample report is cut to its first keep_lines lines, so each failure is seen at the
        // stage where it stopped.
        int keep_lines;  // of the sample report; 0 for all
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no test buffer", 3, 21, "no test buffer (status 3)"},
        {"thread team", 4, 26, "the all-thread team could not start (status 4)"},
        {"killed", 137, 26, "killed by signal 9 (SIGKILL)"},
    };
    for (const Case& c : cases) {
        RunSet set = host_runs({"h", {14.0}, {41.0}});
        // The cut reports must still parse; their status code alone marks the run as failed.
        const ParseResult cut = parse_report(testing::first_lines(kPassReport, c.keep_lines));
        ASSERT_TRUE(cut.ok) << c.name;
        // Positional aggregate initialization, so the values follow RunRecord's member order:
        // status first and the cut report in fifth place. The run is appended after the passing
        // one and becomes run 2.
        set.runs.push_back({c.status, 1.0, {}, true, cut.report, "", ""});
        const Fleet fleet = judge_fleet({summarize_host(set)}, {});
        EXPECT_EQ(fleet.hosts[0].verdict, Verdict::Failed) << c.name;
        // Runs are numbered from 1 in the reason, and status 137 is read as 128 + 9, that is
        // SIGKILL.
        EXPECT_EQ(fleet.hosts[0].reason, std::string("run 2: ") + c.reason);
    }

    // A host whose only run stopped before the buffer has no group.
    RunSet no_buffer;
    no_buffer.context.host = "nb";
    // Without a passing run there is no hardware to group by, so the host gets group -1 and the
    // fleet has no groups.
    no_buffer.runs.push_back({3, 1.0, {}, true, parse_report(testing::first_lines(kPassReport, 21)).report, "", ""});
    const Fleet alone = judge_fleet({summarize_host(no_buffer)}, {});
    EXPECT_TRUE(alone.groups.empty());
    EXPECT_EQ(alone.hosts[0].group, -1);
    EXPECT_EQ(alone.hosts[0].reason, "run 1: no test buffer (status 3)");

    // Two inputs of one host: their runs pooled, and checksums that differ
    // between passing runs over the same buffer are a mismatch.
    RunSet first = host_runs({"h", {14.0}, {41.0}});
    RunSet second = host_runs({"h", {15.0, 16.0}, {40.0, 40.0}});
    // Both sets are named "h", so they pool into one host of 3 runs. Its single figure is 15.0,
    // the median of 14, 15 and 16.
    Fleet fleet = judge_fleet({summarize_host(first), summarize_host(second)}, {});
    ASSERT_EQ(fleet.hosts.size(), 1u);
    EXPECT_EQ(fleet.hosts[0].runs, 3u);
    EXPECT_EQ(fleet.hosts[0].verdict, Verdict::Ok);
    EXPECT_DOUBLE_EQ(*fleet.hosts[0].figures[figure_named("single").index], 15.0);
    EXPECT_EQ(fleet_status(fleet), 0);

    // A failed run in either input fails the host, whichever input brought
    // the hardware.
    RunSet failing = host_runs({"h", {14.0}, {41.0}});
    // Replaces the only run with one that stopped at status 3.
    failing.runs[0] = {3, 1.0, {}, true, parse_report(testing::first_lines(kPassReport, 21)).report, "", ""};
    // The verdict and reason must not depend on which input comes first.
    for (const bool failing_first : {true, false}) {
        std::vector<HostSummary> inputs = {summarize_host(first), summarize_host(failing)};
        if (failing_first) std::swap(inputs[0], inputs[1]);
        fleet = judge_fleet(inputs, {});
        ASSERT_EQ(fleet.hosts.size(), 1u);
        EXPECT_EQ(fleet.hosts[0].verdict, Verdict::Failed) << failing_first;
        EXPECT_EQ(fleet.hosts[0].reason, "run 1: no test buffer (status 3)");
    }

    // The second input's three checksums become 7 while the first keeps the sample report's
    // values. The reason then lists the two differing values, the first input's value first.
    for (RunRecord& r : second.runs) r.report.scalar_checksum = r.report.single_checksum = r.report.peak_checksum = 7;
    fleet = judge_fleet({summarize_host(first), summarize_host(second)}, {});
    EXPECT_EQ(fleet.hosts[0].verdict, Verdict::Mismatch);
    EXPECT_NE(fleet.hosts[0].reason.find("differ between runs (-1889, 7)"), std::string::npos) << fleet.hosts[0].reason;
}

// A host of a given machine: memory, logical processors and brand.
RunSet machine_runs(const Host& h, double memory_gib, std::uint64_t processors, const std::string& brand = "Xeon") {
    // The brand goes on the run set's context and the memory and processor count on every report,
    // so all of a host's runs agree.
    RunSet set = host_runs(h);
    set.context.cpu_brand = brand;
    for (RunRecord& run : set.runs) {
        run.report.memory_total_gib = memory_gib;
        run.report.logical_lanes = processors;
    }
    return set;
}

TEST(Fleet, UnlikeHostsAmongTheirPeers) {
    struct Case {
        const char* name;
        RunSet host;
        Verdict verdict;
        const char* reason;  // its start
    };
    // These two are also short of memory, but their mismatch or failure must take over the verdict
    // and lead the reason.
    RunSet mismatch = machine_runs({"host", {14.0}, {41.0}}, 471.5, 128);
    mismatch.runs[0].report.peak_checksum = -1888;
    RunSet failed = machine_runs({"host", {14.0}, {41.0}}, 471.5, 128);
    failed.runs[0].status = 3;
    // Five peers have 503.5 GiB and 128 processors; "5 of 5 peers" counts the others, never the
    // host itself. Memory counts as alike within 2%: 503.5 x 0.98 = 493.43, so 493.5 passes and
    // 493.4 does not. Peak 20 against 41 is (41 - 20) / 41 = 51.2% below, appended after the
    // hardware reason.
    const std::vector<Case> cases = {
        {"a memory module missing", machine_runs({"host", {14.0}, {41.0}}, 471.5, 128), Verdict::Unlike,
         "471.5 GiB where 5 of 5 peers have 503.5 GiB"},
        {"SMT off", machine_runs({"host", {14.0}, {41.0}}, 503.5, 64), Verdict::Unlike,
         "64 logical processors where 5 of 5 peers have 128"},
        {"both", machine_runs({"host", {14.0}, {41.0}}, 471.5, 64), Verdict::Unlike,
         "471.5 GiB where 5 of 5 peers have 503.5 GiB; 64 logical processors where 5 of 5 peers have 128"},
        {"unlike and slow", machine_runs({"host", {14.0}, {20.0}}, 471.5, 128), Verdict::Unlike,
         "471.5 GiB where 5 of 5 peers have 503.5 GiB; and slow: peak 20.00 GB/s is 51.2% below"},
        {"memory 0.1 GiB off", machine_runs({"host", {14.0}, {41.0}}, 503.4, 128), Verdict::Ok, ""},
        {"memory 2% off, as printed", machine_runs({"host", {14.0}, {41.0}}, 493.5, 128), Verdict::Ok, ""},
        {"memory just over 2% off", machine_runs({"host", {14.0}, {41.0}}, 493.4, 128), Verdict::Unlike,
         "493.4 GiB where"},
        {"a mismatch first", mismatch, Verdict::Mismatch, "run 1: the AVX2 peak checksum"},
        {"a failure first", failed, Verdict::Failed, "run 1: "},
    };
    for (const Case& c : cases) {
        std::vector<HostSummary> hosts;
        for (int i = 0; i < 5; ++i) {
            hosts.push_back(summarize_host(machine_runs({"n" + std::to_string(i), {14.0}, {41.0}}, 503.5, 128)));
        }
        hosts.push_back(summarize_host(c.host));
        const Fleet fleet = judge_fleet(hosts, {});
        const FleetHost& host = find(fleet, "host");
        EXPECT_EQ(host.verdict, c.verdict) << c.name << ": " << host.reason;
        // rfind(prefix, 0) == 0 tests that the reason starts with the prefix. The empty prefix of
        // the ok cases always matches.
        EXPECT_EQ(host.reason.rfind(c.reason, 0), 0u) << c.name << ": " << host.reason;
        // Unlike hardware does not split the group; the host is judged inside it.
        EXPECT_EQ(fleet.groups.size(), 1u) << c.name << ": one model, one group";
        EXPECT_EQ(fleet_status(fleet), c.verdict == Verdict::Ok ? 0 : 1) << c.name;
        // The unlike host's figures stay out of the group's median.
        if (c.verdict == Verdict::Unlike) {
            EXPECT_DOUBLE_EQ(fleet.groups[0].figures[figure_named("peak").index].median, 41.0) << c.name;
        }
    }
}

// In a container every report's memory total is the container's limit; the
// records' installed memory tells a node with a module missing from its
// peers, and a record without it (an older one) is judged by its report.
TEST(Fleet, InstalledMemoryRatherThanTheContainersLimit) {
    // Every report says 1.0 GiB, standing for the container's limit. Installed memory goes on the
    // context in bytes, at 1073741824 bytes per GiB.
    const auto node = [](const std::string& name, std::optional<double> installed_gib) {
        RunSet set = machine_runs({name, {14.0}, {41.0}}, 1.0, 128);
        if (installed_gib) set.context.memory_total_bytes = static_cast<std::uint64_t>(*installed_gib * 1073741824.0);
        return summarize_host(set);
    };
    std::vector<HostSummary> hosts;
    for (int i = 0; i < 4; ++i) hosts.push_back(node("n" + std::to_string(i), 503.5));
    hosts.push_back(node("short", 471.5));
    hosts.push_back(node("older", std::nullopt));
    const Fleet fleet = judge_fleet(hosts, {});
    // For "short" the peers are the four n hosts at 503.5 and "older" at 1.0 GiB, hence 4 of 5.
    // For "older" the fifth peer is "short", 6.4% below 503.5 and so not alike.
    EXPECT_EQ(find(fleet, "short").reason, "471.5 GiB where 4 of 5 peers have 503.5 GiB");
    EXPECT_EQ(find(fleet, "older").reason, "1.0 GiB where 4 of 5 peers have 503.5 GiB");
}

// The same totals can hide a memory module missing or a memory profile off:
// where records carry their modules, those are compared as well.
RunSet with_modules(RunSet set, std::size_t count, std::uint32_t configured_mts) {
    // Builds count modules named DIMM_A1, DIMM_B1 and so on, all at the same configured speed and
    // rated at 3200. They replace the set's machine. The set is taken by value, so the caller's
    // plain set stays without modules.
    Machine machine;
    machine.memory.known = true;
    for (std::size_t i = 0; i < count; ++i) {
        MemoryModule m;
        m.locator = "DIMM_" + std::string(1, static_cast<char>('A' + i)) + "1";
        m.configured_mts = configured_mts;
        m.rated_mts = 3200;
        machine.memory.modules.push_back(m);
    }
    set.machine = machine;
    return set;
}

TEST(Fleet, UnlikeMemoryModules) {
    struct Case {
        const char* name;
        RunSet host;
        Verdict verdict;
        const char* reason;
    };
    const RunSet plain = machine_runs({"host", {14.0}, {41.0}}, 503.5, 128);
    // Peers carry four modules at 3200 MT/s, and the reason is compared in full, not by prefix. A
    // host with no modules recorded ("modules unknown") gets no module comparison at all.
    const std::vector<Case> cases = {
        {"like its peers", with_modules(plain, 4, 3200), Verdict::Ok, ""},
        {"a module fewer", with_modules(plain, 3, 3200), Verdict::Unlike,
         "3 memory modules where 5 of 5 peers have 4"},
        {"the memory profile off", with_modules(plain, 4, 2133), Verdict::Unlike,
         "memory at 2133 MT/s where 5 of 5 peers run at 3200 MT/s"},
        {"modules unknown", plain, Verdict::Ok, ""},
    };
    for (const Case& c : cases) {
        std::vector<HostSummary> hosts;
        for (int i = 0; i < 5; ++i) {
            hosts.push_back(summarize_host(
                with_modules(machine_runs({"n" + std::to_string(i), {14.0}, {41.0}}, 503.5, 128), 4, 3200)));
        }
        hosts.push_back(summarize_host(c.host));
        const Fleet fleet = judge_fleet(hosts, {});
        const FleetHost& host = find(fleet, "host");
        EXPECT_EQ(host.verdict, c.verdict) << c.name << ": " << host.reason;
        EXPECT_EQ(host.reason, c.reason) << c.name;
    }
}

TEST(Fleet, GroupsByModelAndAloneWarned) {
    std::vector<HostSummary> hosts;
    for (int i = 0; i < 3; ++i) {
        // Three hosts of one brand, one with an empty brand and one of another brand, all with the
        // same memory and processors and the default family.
        hosts.push_back(summarize_host(machine_runs({"a" + std::to_string(i), {14.0}, {41.0}}, 15.6, 8, "Core A")));
    }
    hosts.push_back(summarize_host(machine_runs({"plain", {14.0}, {41.0}}, 15.6, 8, "")));
    hosts.push_back(summarize_host(machine_runs({"b0", {10.0}, {30.0}}, 15.6, 8, "Core B")));
    // Three groups result: Core A, the brandless host alone, and b0 alone. The two lone groups
    // give the two warnings. b0 is slower by far but is judged only against itself.
    Fleet fleet = judge_fleet(hosts, {});
    // Two brands of one signature: two groups; the plain report cannot tell
    // which it belongs to, and stays alone.
    ASSERT_EQ(fleet.groups.size(), 3u);
    EXPECT_EQ(fleet.groups[0].hosts, 3u);
    EXPECT_EQ(find(fleet, "b0").verdict, Verdict::Ok) << "its own model: not slow";
    ASSERT_EQ(fleet.warnings.size(), 2u);
    EXPECT_NE(fleet.warnings[0].find("holds one host, plain"), std::string::npos) << fleet.warnings[0];

    // Drops b0. With one brand left, the brandless host joins it, the group takes that brand and
    // no group is left with one host.
    hosts.pop_back();  // one brand left: the plain report joins it
    fleet = judge_fleet(hosts, {});
    ASSERT_EQ(fleet.groups.size(), 1u);
    EXPECT_EQ(fleet.groups[0].hosts, 4u);
    EXPECT_EQ(fleet.groups[0].cpu_brand, "Core A");
    EXPECT_TRUE(fleet.warnings.empty());
}

TEST(Fleet, StaleRecordsAreMissing) {
    // Each input gets its own start time and a source name that includes it, so two inputs of one
    // host stay distinct.
    const auto at = [](const char* host, const char* start) {
        RunSet set = host_runs({host, {14.0}, {41.0}});
        set.context.start_time = start;
        set.source = std::string(host) + "-" + start + ".json";
        return summarize_host(set);
    };
    // With now set as below and a two-hour limit: a is one hour old, b three hours, c has one
    // three-hour-old input and one half-hour-old input, d is exactly two hours old, and e has no
    // start time.
    std::vector<HostSummary> hosts = {at("a", "2026-12-17T10:00:00Z"), at("b", "2026-12-17T08:00:00Z"),
                                      at("c", "2026-12-17T08:00:00Z"), at("c", "2026-12-17T10:30:00Z"),
                                      at("d", "2026-12-17T09:00:00Z"), summarize_host(host_runs({"e", {14.0}, {41.0}}))};
    FleetSettings settings;
    settings.expected = {"b"};
    settings.max_age_seconds = 7200.0;
    settings.now = *unix_seconds("2026-12-17T11:00:00Z");
    const Fleet fleet = judge_fleet(hosts, settings);
    // b is stale and also expected, yet listed once.
    ASSERT_EQ(fleet.hosts.size(), 5u) << "b once";
    EXPECT_EQ(find(fleet, "b").verdict, Verdict::Missing);
    EXPECT_EQ(find(fleet, "b").reason, "stale: from 2026-12-17T08:00:00Z");
    // c's stale input is dropped before pooling, leaving one run.
    EXPECT_EQ(find(fleet, "c").verdict, Verdict::Ok) << "its fresh input alone";
    EXPECT_EQ(find(fleet, "c").runs, 1u);
    EXPECT_EQ(find(fleet, "d").verdict, Verdict::Ok) << "exactly two hours old: not older";
    EXPECT_EQ(find(fleet, "e").verdict, Verdict::Ok) << "no start time: judged";
    // The stale b counts as missing, which fails the fleet.
    EXPECT_EQ(fleet_status(fleet), 1);
}

// Judged against the job's start, nodes whose clocks are a few seconds off
// are fresh; only a record from before the job by more than the skew allowed
// is stale. Exactly at the allowance is not beyond it.
TEST(Fleet, StaleAgainstTheJobsStartWithClockSkew) {
    // Peers start one second after the job. The cases show the allowance is five minutes before
    // the job's start, inclusive: one second more is stale.
    const std::int64_t job_start = *unix_seconds("2026-12-17T10:00:00Z");
    struct Case {
        const char* name;
        const char* start;
        Verdict verdict;
    };
    const std::vector<Case> cases = {
        {"clock 5 s behind", "2026-12-17T09:59:55Z", Verdict::Ok},
        {"clock 5 s ahead", "2026-12-17T10:00:05Z", Verdict::Ok},
        {"at the skew allowed", "2026-12-17T09:55:00Z", Verdict::Ok},
        {"beyond it", "2026-12-17T09:54:59Z", Verdict::Missing},
    };
    for (const Case& c : cases) {
        std::vector<HostSummary> hosts;
        for (int i = 0; i < 3; ++i) {
            RunSet peer = host_runs({"n" + std::to_string(i), {14.0}, {41.0}});
            peer.context.start_time = "2026-12-17T10:00:01Z";
            hosts.push_back(summarize_host(peer));
        }
        RunSet skewed = host_runs({"host", {14.0}, {41.0}});
        skewed.context.start_time = c.start;
        hosts.push_back(summarize_host(skewed));
        FleetSettings settings;
        settings.since = job_start;
        // max_age_seconds is left unset, so only since decides staleness here.
        settings.now = job_start + 86400;  // the judging clock plays no part
        const Fleet fleet = judge_fleet(hosts, settings);
        EXPECT_EQ(find(fleet, "host").verdict, c.verdict) << c.name << ": " << find(fleet, "host").reason;
    }
}

// A node whose runs a signal cut short says so, and says it was the job's
// time limit when the job reached it; never "no runs".
TEST(Fleet, InterruptedRunsSayWhatStoppedThem) {
    // cut has no runs at all; one has a single run. Both were interrupted.
    RunSet cut = host_runs({"cut", {}, {}});
    cut.interrupted = true;
    RunSet one = host_runs({"one", {14.0}, {41.0}});
    one.interrupted = true;
    FleetSettings settings;
    settings.expected = {"cut", "one", "gone"};
    Fleet fleet = judge_fleet({summarize_host(cut), summarize_host(one)}, settings);
    EXPECT_EQ(find(fleet, "cut").verdict, Verdict::Failed);
    // Reason says "0 runs" and "1 run": the noun follows the count.
    EXPECT_EQ(find(fleet, "cut").reason, "stopped by a signal after 0 runs");
    EXPECT_EQ(find(fleet, "one").reason, "stopped by a signal after 1 run");
    // With the job's time limit reached, the stop reason names it, and so does the missing host's
    // reason.
    settings.job_timed_out = true;
    fleet = judge_fleet({summarize_host(cut), summarize_host(one)}, settings);
    EXPECT_EQ(find(fleet, "cut").reason, "stopped at the job's time limit after 0 runs");
    EXPECT_EQ(find(fleet, "gone").verdict, Verdict::Missing);
    EXPECT_EQ(find(fleet, "gone").reason, "expected, but no result was found; the job reached its time limit");
}

// The memory majority is the value most hosts are within 2 % of, not the
// most common value: hosts 1.8 % either side of 500 GiB count with it.
TEST(Fleet, MemoryMajorityCountsHostsWithinTolerance) {
    std::vector<HostSummary> hosts;
    // Four hosts at 500, three at 509, three at 491 and one at 480. The 2% window around 500 (490
    // to 510) holds nine, more than the window around 509 or 491 holds. Only 480, 4% below 500,
    // falls outside.
    const double totals[] = {500.0, 500.0, 500.0, 500.0, 509.0, 509.0, 509.0, 491.0, 491.0, 480.0};
    for (std::size_t i = 0; i < std::size(totals); ++i) {
        hosts.push_back(summarize_host(machine_runs({"n" + std::to_string(i), {14.0}, {41.0}}, totals[i], 128)));
    }
    const Fleet fleet = judge_fleet(hosts, {});
    EXPECT_EQ(count_verdict(fleet, Verdict::Unlike), 1u);
    EXPECT_EQ(find(fleet, "n9").reason, "480.0 GiB where 9 of 9 peers have 500.0 GiB");
    ASSERT_TRUE(fleet.groups[0].memory_total_gib);
    EXPECT_DOUBLE_EQ(*fleet.groups[0].memory_total_gib, 500.0);
}

// The edges of the like-for-like check: exactly 2 % off is alike, a hair
// more is not; in a group of two that disagree neither is the majority.
TEST(Fleet, MemoryToleranceExactlyAndNoMajorityOfOneInTwo) {
    // 490 is exactly 2% below 500 and still alike; 489.9 is just beyond.
    for (const auto& [total, verdict] : {std::pair{490.0, Verdict::Ok}, std::pair{489.9, Verdict::Unlike}}) {
        std::vector<HostSummary> hosts;
        for (int i = 0; i < 4; ++i) {
            hosts.push_back(summarize_host(machine_runs({"n" + std::to_string(i), {14.0}, {41.0}}, 500.0, 128)));
        }
        hosts.push_back(summarize_host(machine_runs({"host", {14.0}, {41.0}}, total, 128)));
        EXPECT_EQ(find(judge_fleet(hosts, {}), "host").verdict, verdict) << total;
    }
    // Two hosts that differ in both memory and processors share one group. Neither value reaches a
    // majority, so the group records none and neither host is unlike.
    const std::vector<HostSummary> two = {summarize_host(machine_runs({"a", {14.0}, {41.0}}, 500.0, 128)),
                                          summarize_host(machine_runs({"b", {14.0}, {41.0}}, 400.0, 64))};
    const Fleet fleet = judge_fleet(two, {});
    EXPECT_EQ(find(fleet, "a").verdict, Verdict::Ok);
    EXPECT_EQ(find(fleet, "b").verdict, Verdict::Ok);
    EXPECT_FALSE(fleet.groups.at(0).memory_total_gib) << "1 of 2 is no majority";
    EXPECT_FALSE(fleet.groups.at(0).logical_processors);
}

// Hosts of one verdict in the order people number them: node9 before node10.
TEST(Fleet, NaturalHostOrder) {
    std::vector<HostSummary> hosts;
    // Digit runs compare as numbers, so node9 comes before node10. node1 and node01b tie on the
    // number 1, and the b after it puts node01b second.
    for (const char* name : {"node10", "node9", "node1", "node01b", "node2"}) {
        hosts.push_back(summarize_host(host_runs({name, {14.0}, {41.0}})));
    }
    const Fleet fleet = judge_fleet(hosts, {});
    std::vector<std::string> order;
    for (const FleetHost& h : fleet.hosts) order.push_back(h.host);
    EXPECT_EQ(order, (std::vector<std::string>{"node1", "node01b", "node2", "node9", "node10"}));
}

TEST(Fleet, MissingAndExpectedOnce) {
    FleetSettings settings;
    // The duplicate x is listed once, and h is expected and present. That leaves three hosts, x
    // and y missing.
    settings.expected = {"x", "x", "y", "h"};
    const Fleet fleet = judge_fleet({summarize_host(host_runs({"h", {14.0}, {41.0}}))}, settings);
    EXPECT_EQ(fleet.hosts.size(), 3u);
    EXPECT_EQ(count_verdict(fleet, Verdict::Missing), 2u);
    // With no inputs at all, every expected host is missing and the fleet fails.
    const Fleet only_missing = judge_fleet({}, settings);
    EXPECT_EQ(only_missing.hosts.size(), 3u);
    EXPECT_EQ(fleet_status(only_missing), 1);
}

TEST(Fleet, FailedAndMismatchFirstAndFailedFiguresLeftOut) {
    std::vector<HostSummary> hosts;
    for (int i = 0; i < 5; ++i) hosts.push_back(summarize_host(host_runs({"n" + std::to_string(i), {14.0}, {41.0}})));
    // Slow figures with a failed run, and slow figures with a mismatch and a
    // failed run.
    RunSet failed = host_runs({"failed", {5.0, 5.0}, {10.0, 10.0}});
    failed.runs[1].status = 3;
    RunSet both = host_runs({"both", {5.0, 5.0}, {10.0, 10.0}});
    both.runs[0].report.peak_checksum = -1888;
    both.runs[1].status = 3;
    // Four copies of the failed set share one name until the loop below renames them.
    for (int i = 0; i < 4; ++i) hosts.push_back(summarize_host(failed));
    for (HostSummary& h : hosts) {
        // The suffix is the summary's index in hosts. After the five healthy hosts, the copies sit
        // at indices 5 to 8 and become failed5 to failed8.
        if (h.host == "failed") h.host += std::to_string(&h - hosts.data());
    }
    hosts.push_back(summarize_host(both));
    const Fleet fleet = judge_fleet(hosts, {});
    // "both" has a mismatch in run 1 and a failure in run 2; the mismatch decides.
    EXPECT_EQ(find(fleet, "both").verdict, Verdict::Mismatch) << find(fleet, "both").reason;
    EXPECT_EQ(find(fleet, "failed5").verdict, Verdict::Failed);
    // Four failed hosts at 5 GB/s among five at 14: the median is 14.
    EXPECT_DOUBLE_EQ(fleet.groups[0].figures[figure_named("single").index].median, 14.0);
}

TEST(Fleet, KilledRunsNameTheSignal) {
    struct Case {
        int status;
        bool limited;
        const char* reason;
    };
    // Statuses above 128 read as a signal, status minus 128: 137 is 9, 143 is 15, and 168 is 40,
    // which is given no name. The note on the memory limit appears only for SIGKILL when a limit
    // is set.
    const std::vector<Case> cases = {
        {137, false, "run 1: killed by signal 9 (SIGKILL)"},
        {137, true, "run 1: killed by signal 9 (SIGKILL); the memory limit may have been reached"},
        {143, true, "run 1: killed by signal 15 (SIGTERM)"},
        {128 + 40, false, "run 1: killed by signal 40"},
    };
    for (const Case& c : cases) {
        RunSet set;
        set.context.host = "h";
        // A limit of 1 GiB.
        if (c.limited) set.context.memory_limit_bytes = 1u << 30;
        RunRecord run;
        run.status = c.status;
        // The run also carries a parse error, yet the reason names only the signal.
        run.error = "/tmp/korvanex-run.x/run-1.txt: line 1: expected \"KORVANEX\"";
        set.runs.push_back(run);
        const Fleet fleet = judge_fleet({summarize_host(set)}, {});
        EXPECT_EQ(fleet.hosts[0].verdict, Verdict::Failed);
        EXPECT_EQ(fleet.hosts[0].reason, c.reason);
    }
}

TEST(Fleet, OneNameOfSeveralMachinesIsWarned) {
    std::vector<HostSummary> hosts;
    // Two of the three inputs named localhost report 15.6 GiB and one 31.3, so the warning counts
    // two machines.
    const double memory[] = {15.6, 31.3, 15.6};
    for (int i = 0; i < 3; ++i) {
        RunSet set = machine_runs({"localhost", {14.0}, {41.0}}, memory[i], 8);
        set.source = "m" + std::to_string(i) + ".json";
        hosts.push_back(summarize_host(set));
    }
    const Fleet fleet = judge_fleet(hosts, {});
    ASSERT_EQ(fleet.hosts.size(), 1u);
    // The machines warning lists each machine with the first input that showed it. The second
    // warning comes from the pooled host standing alone in its group.
    ASSERT_EQ(fleet.warnings.size(), 2u) << "the machines, and a group of one";
    EXPECT_EQ(fleet.warnings[0].rfind("localhost: one name, 2 machines, pooled as one host: m0.json (", 0), 0u)
        << fleet.warnings[0];
    EXPECT_NE(fleet.warnings[0].find("; m1.json ("), std::string::npos) << fleet.warnings[0];
}

TEST(Fleet, ExportsCarryTheVerdictsGroupsAndBands) {
    FleetSettings settings;
    // Only node13 is expected, and it is absent, so exactly one host is missing.
    settings.expected = {"node13"};
    const Fleet fleet = judge_fleet(crafted_fleet(), settings);

    const nlohmann::ordered_json j = fleet_to_json(fleet, "9.9.9");
    EXPECT_EQ(j["schema"], kFleetSchema);
    EXPECT_EQ(j["version"], "9.9.9");
    EXPECT_EQ(j["counts"]["slow"], 1);
    EXPECT_EQ(j["counts"]["missing"], 1);
    ASSERT_EQ(j["groups"].size(), 2u);
    // The band's lower edge lies below the group's peak median.
    const auto& band = j["groups"][0]["peak_gbps"]["band"];
    EXPECT_LT(band[0].get<double>(), j["groups"][0]["peak_gbps"]["median"].get<double>());
    ASSERT_EQ(j["hosts"].size(), fleet.hosts.size());
    // Hosts keep the judged order: node11 first, and at index 2 the missing node13 with a null
    // group. Group labels here are g1 and g2, by rank.
    const auto& worst = j["hosts"][0];
    EXPECT_EQ(worst["host"], "node11");
    EXPECT_EQ(worst["group"], "g1");
    EXPECT_EQ(worst["verdict"], "mismatch");
    EXPECT_TRUE(worst["reason"].is_string());
    EXPECT_EQ(worst["single_gbps"], 14.0);
    EXPECT_TRUE(j["hosts"][2]["group"].is_null()) << "the missing host has no group";

    const std::string csv = fleet_to_csv(fleet);
    // The header fixes the CSV column order; a row's group follows its host.
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "host,group,verdict,reason,runs,single_gbps,peak_gbps,scaling,arena_ns_per_block,source");
    EXPECT_NE(csv.find("\nnode10,g1,slow,peak 30.00 GB/s"), std::string::npos) << csv;

    const std::string md = fleet_to_markdown(fleet);
    // The Markdown host table puts the verdict before the group, and the group table lists the
    // host count and then the hardware.
    EXPECT_NE(md.find("| node10 | slow | g1 |"), std::string::npos) << md;
    EXPECT_NE(md.find("| g2 | 3 | GenuineIntel family 5 model 158"), std::string::npos) << md;

    // The metrics' group labels are the groups' keys, the same in another
    // run where the groups' sizes, and so their ranks, differ.
    const std::string g1 = fleet.groups[0].key;
    const std::string g2 = fleet.groups[1].key;
    // Keys are nine characters long and differ between the two groups.
    EXPECT_EQ(g1.size(), 9u) << g1;
    EXPECT_NE(g1, g2);
    std::vector<HostSummary> fewer = crafted_fleet();
    // Removing node1 to node8 leaves node10 and node11 in the first group against three older
    // hosts. The older group now ranks first, yet each group keeps its key.
    fewer.erase(fewer.begin(), fewer.begin() + 8);  // the first group smaller than the second now
    const Fleet other = judge_fleet(fewer, {});
    ASSERT_EQ(other.groups.size(), 2u);
    EXPECT_EQ(other.groups[0].key, g2);
    EXPECT_EQ(other.groups[1].key, g1);
    const std::string metrics = fleet_prometheus_text(fleet);
    // The missing host carries an empty group label. The group gauge is labelled with the group's
    // vendor, signature, brand and buffer size, and its value is the host count.
    for (const std::string& line :
         {"korvanex_fleet_host_verdict{host=\"node10\",verdict=\"slow\",group=\"" + g1 + "\"} 1\n",
          std::string("korvanex_fleet_host_verdict{host=\"node13\",verdict=\"missing\",group=\"\"} 1\n"),
          "korvanex_fleet_group_hosts{group=\"" + g2 + "\",vendor=\"GenuineIntel\",signature=\"family 5 model 158 stepping 10\","
          "brand=\"\",buffer_bytes=\"268500977\"} 3\n",
          std::string("korvanex_fleet_hosts{verdict=\"slow\"} 1\n"),
          std::string("korvanex_fleet_hosts{verdict=\"missing\"} 1\n"),
          std::string("korvanex_fleet_generated_timestamp_seconds 0\n"),
          std::string("# TYPE korvanex_fleet_group_peak_bytes_per_second gauge\n")}) {
        EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
    }

    const std::string svg = fleet_svg(fleet);
    // The SVG plots the peak figure: node10's title shows its 30.00 GB/s.
    EXPECT_NE(svg.find("<title>node10: 30.00 GB/s, slow</title>"), std::string::npos);
    EXPECT_NE(svg.find("r=\"5.5\" fill=\"#d62728\" stroke=\"black\""), std::string::npos) << "the slow host is ringed";
    EXPECT_EQ(svg.find("node13"), std::string::npos) << "a missing host has nothing to draw";
}

}  // namespace
}  // namespace korvanex::report
