#include "analysis/fleet.h"
#include "export/csv.h"
#include "export/fleet_cells.h"
#include "export/json.h"
#include "export/markdown.h"
#include "export/svg.h"
#include "export/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/hostlist.h"
#include "sample_reports.h"
#include "parse/report_parser.h"

namespace korvanex::report {
namespace {

using testing::kPassReport;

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
    EXPECT_EQ(expand_hostlist("n[1-21]").hosts.size(), 21u);
}

TEST(HostList, RefusesMalformedLists) {
    for (const char* text : {"", "a,,b", "n[1-", "n]1[", "n[3-1]", "n[a]", "n[]", "n[1,]", "n[1-2000000]",
                             "a[1-1000]b[1-1001]"}) {
        const HostList list = expand_hostlist(text);
        EXPECT_FALSE(list.ok) << text;
        EXPECT_FALSE(list.error.empty()) << text;
    }
}

TEST(HostList, FileOfListsWithComments) {
    const HostList list = expand_hostlist_file("# rack 1\nkx[1-2] gpu1\n\n  kx9 # spare\r\n");
    ASSERT_TRUE(list.ok) << list.error;
    EXPECT_EQ(list.hosts, (std::vector<std::string>{"kx1", "kx2", "gpu1", "kx9"}));
    EXPECT_FALSE(expand_hostlist_file("kx[1-\n").ok);
}

// One host's passing runs of the sample report, with other throughputs.
struct Host {
    std::string name;
    std::vector<double> single;
    std::vector<double> peak;
};

Report sample_report() {
    const ParseResult parsed = parse_report(kPassReport);
    EXPECT_TRUE(parsed.ok);
    return parsed.report;
}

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
    const double singles[] = {14.0, 14.1, 13.9, 14.05, 13.95, 14.2, 13.8, 14.0};
    for (int i = 0; i < 8; ++i) {
        hosts.push_back(summarize_host(host_runs({"node" + std::to_string(i + 1), {singles[i]}, {41.0 + i * 0.1}})));
    }
    hosts.push_back(summarize_host(host_runs({"node10", {14.0, 14.1, 13.9}, {30.0, 30.5, 29.5}})));
    RunSet bad = host_runs({"node11", {14.0}, {41.0}});
    bad.runs[0].report.peak_checksum = -3713;
    bad.runs[0].report.invariant = "MISMATCH";
    bad.runs[0].report.outcome = Outcome::Mismatch;
    bad.runs[0].status = 1;
    hosts.push_back(summarize_host(bad));
    hosts.push_back(unreadable_host("node12", "node12.json", "not a run record: no \"schema\""));
    for (int i = 0; i < 3; ++i) {
        hosts.push_back(summarize_host(host_runs({"old" + std::to_string(i + 1), {6.0 + i * 0.1}, {12.0}}, 5)));
    }
    return hosts;
}

TEST(Fleet, CraftedFleetVerdictsWorstFirst) {
    FleetSettings settings;
    const HostList expected = expand_hostlist("node[1-8,10-13],old[1-3]");
    ASSERT_TRUE(expected.ok);
    settings.expected = expected.hosts;
    const Fleet fleet = judge_fleet(crafted_fleet(), settings);

    ASSERT_EQ(fleet.hosts.size(), 15u);
    EXPECT_EQ(find(fleet, "node10").verdict, Verdict::Slow);
    EXPECT_NE(find(fleet, "node10").reason.find("peak 30.00 GB/s"), std::string::npos) << find(fleet, "node10").reason;
    EXPECT_EQ(find(fleet, "node11").verdict, Verdict::Mismatch);
    EXPECT_NE(find(fleet, "node11").reason.find("AVX2 peak checksum -3713"), std::string::npos);
    EXPECT_EQ(find(fleet, "node12").verdict, Verdict::Failed);
    EXPECT_NE(find(fleet, "node12").reason.find("not a run record"), std::string::npos);
    EXPECT_EQ(find(fleet, "node13").verdict, Verdict::Missing);
    EXPECT_EQ(find(fleet, "node13").group, -1);
    for (const char* ok : {"node1", "node8", "old1", "old3"}) EXPECT_EQ(find(fleet, ok).verdict, Verdict::Ok) << ok;

    const std::vector<std::string> order = {"node11", "node12", "node13", "node10", "node1", "node2"};
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(fleet.hosts[i].host, order[i]);

    ASSERT_EQ(fleet.groups.size(), 2u);
    EXPECT_EQ(fleet.groups[0].hosts, 10u);  // the new hosts, node12 without hardware
    EXPECT_EQ(fleet.groups[1].hosts, 3u);
    EXPECT_EQ(fleet.groups[1].family, 5u);
    EXPECT_NEAR(fleet.groups[0].single_gbps.median, 14.0, 1e-9);
    EXPECT_EQ(find(fleet, "old1").group, 1);
    EXPECT_EQ(fleet_status(fleet), 1);
}

TEST(Fleet, SlowNeedsBothTheDropAndTheBand) {
    struct Case {
        const char* name;
        std::vector<double> others;  // the group's other hosts' single GB/s
        double host;
        double max_drop;
        Verdict verdict;
    };
    const std::vector<double> tight = {10.0, 10.1, 9.9, 10.0, 10.05, 9.95};
    const std::vector<double> wide = {10.0, 13.0, 7.0, 12.0, 8.0, 10.5};
    const std::vector<Case> cases = {
        {"tight group, 20% below", tight, 8.0, 10.0, Verdict::Slow},
        {"tight group, 5% below: outside the band, within the drop", tight, 9.5, 10.0, Verdict::Ok},
        {"tight group, 20% below, 25% allowed", tight, 8.0, 25.0, Verdict::Ok},
        {"wide group, 20% below: within the band", wide, 8.0, 10.0, Verdict::Ok},
        {"faster than the rest", tight, 13.0, 10.0, Verdict::Ok},
    };
    for (const Case& c : cases) {
        std::vector<HostSummary> hosts;
        for (std::size_t i = 0; i < c.others.size(); ++i) {
            hosts.push_back(summarize_host(host_runs({"n" + std::to_string(i), {c.others[i]}, {40.0}})));
        }
        hosts.push_back(summarize_host(host_runs({"host", {c.host}, {40.0}})));
        FleetSettings settings;
        settings.max_drop_percent = c.max_drop;
        EXPECT_EQ(find(judge_fleet(hosts, settings), "host").verdict, c.verdict) << c.name;
    }
}

TEST(Fleet, FailuresAndRunsOfOneHostFromSeveralInputs) {
    struct Case {
        const char* name;
        int status;
        int keep_lines;  // of the sample report; 0 for all
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no test buffer", 3, 21, "no test buffer (status 3)"},
        {"thread team", 4, 26, "the all-thread team could not start (status 4)"},
        {"killed", 137, 26, "killed by signal 9"},
    };
    for (const Case& c : cases) {
        RunSet set = host_runs({"h", {14.0}, {41.0}});
        const ParseResult cut = parse_report(testing::first_lines(kPassReport, c.keep_lines));
        ASSERT_TRUE(cut.ok) << c.name;
        set.runs.push_back({c.status, 1.0, {}, true, cut.report, ""});
        const Fleet fleet = judge_fleet({summarize_host(set)}, {});
        EXPECT_EQ(fleet.hosts[0].verdict, Verdict::Failed) << c.name;
        EXPECT_EQ(fleet.hosts[0].reason, std::string("run 2: ") + c.reason);
    }

    // A host whose only run stopped before the buffer has no group.
    RunSet no_buffer;
    no_buffer.context.host = "nb";
    no_buffer.runs.push_back({3, 1.0, {}, true, parse_report(testing::first_lines(kPassReport, 21)).report, ""});
    const Fleet alone = judge_fleet({summarize_host(no_buffer)}, {});
    EXPECT_TRUE(alone.groups.empty());
    EXPECT_EQ(alone.hosts[0].group, -1);
    EXPECT_EQ(alone.hosts[0].reason, "run 1: no test buffer (status 3)");

    // Two inputs of one host: their runs pooled, and checksums that differ
    // between passing runs over the same buffer are a mismatch.
    RunSet first = host_runs({"h", {14.0}, {41.0}});
    RunSet second = host_runs({"h", {15.0, 16.0}, {40.0, 40.0}});
    Fleet fleet = judge_fleet({summarize_host(first), summarize_host(second)}, {});
    ASSERT_EQ(fleet.hosts.size(), 1u);
    EXPECT_EQ(fleet.hosts[0].runs, 3u);
    EXPECT_EQ(fleet.hosts[0].verdict, Verdict::Ok);
    EXPECT_DOUBLE_EQ(*fleet.hosts[0].single_gbps, 15.0);
    EXPECT_EQ(fleet_status(fleet), 0);

    for (RunRecord& r : second.runs) r.report.scalar_checksum = r.report.single_checksum = r.report.peak_checksum = 7;
    fleet = judge_fleet({summarize_host(first), summarize_host(second)}, {});
    EXPECT_EQ(fleet.hosts[0].verdict, Verdict::Mismatch);
    EXPECT_NE(fleet.hosts[0].reason.find("differ between runs (-3712, 7)"), std::string::npos) << fleet.hosts[0].reason;
}

TEST(Fleet, ExportsCarryTheVerdictsGroupsAndBands) {
    FleetSettings settings;
    settings.expected = {"node13"};
    const Fleet fleet = judge_fleet(crafted_fleet(), settings);

    const nlohmann::ordered_json j = fleet_to_json(fleet, "9.9.9");
    EXPECT_EQ(j["schema"], kFleetSchema);
    EXPECT_EQ(j["version"], "9.9.9");
    EXPECT_EQ(j["counts"]["slow"], 1);
    EXPECT_EQ(j["counts"]["missing"], 1);
    ASSERT_EQ(j["groups"].size(), 2u);
    const auto& band = j["groups"][0]["peak_gbps"]["band"];
    EXPECT_LT(band[0].get<double>(), j["groups"][0]["peak_gbps"]["median"].get<double>());
    ASSERT_EQ(j["hosts"].size(), fleet.hosts.size());
    const auto& worst = j["hosts"][0];
    EXPECT_EQ(worst["host"], "node11");
    EXPECT_EQ(worst["group"], "g1");
    EXPECT_EQ(worst["verdict"], "mismatch");
    EXPECT_TRUE(worst["reason"].is_string());
    EXPECT_EQ(worst["single_gbps"], 14.0);
    EXPECT_TRUE(j["hosts"][2]["group"].is_null()) << "the missing host has no group";

    const std::string csv = fleet_to_csv(fleet);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "host,group,verdict,reason,runs,single_gbps,peak_gbps,scaling,arena_ns_per_block,source");
    EXPECT_NE(csv.find("\nnode10,g1,slow,peak 30.00 GB/s"), std::string::npos) << csv;

    const std::string md = fleet_to_markdown(fleet);
    EXPECT_NE(md.find("| node10 | slow | g1 |"), std::string::npos) << md;
    EXPECT_NE(md.find("| g2 | 3 | GenuineIntel family 5 model 158"), std::string::npos) << md;

    const std::string svg = fleet_svg(fleet);
    EXPECT_NE(svg.find("<title>node10: 30.00 GB/s, slow</title>"), std::string::npos);
    EXPECT_NE(svg.find("r=\"5.5\" fill=\"#d62728\" stroke=\"black\""), std::string::npos) << "the slow host is ringed";
    EXPECT_EQ(svg.find("node13"), std::string::npos) << "a missing host has nothing to draw";
}

}  // namespace
}  // namespace korvanex::report
