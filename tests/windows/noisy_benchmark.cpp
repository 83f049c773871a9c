// A stand-in for korvanex.exe whose runs differ: a passing report, with twice
// the single-thread figure every second run (a marker file in the current
// folder says which run this is), so that korvanex-report.exe run -n 2 finds
// the figures noisy and gives its remedies.
#include <cstdio>
#include <string>

#include "../report/sample_reports.h"

namespace {

constexpr const char* kMarker = "noisy-benchmark.second";
constexpr const char* kSingle = "14.02 GB/s";
constexpr const char* kDoubled = "28.04 GB/s";

}  // namespace

int main() {
    bool second = false;
    if (std::FILE* marker = std::fopen(kMarker, "r")) {
        std::fclose(marker);
        second = std::remove(kMarker) == 0;
    } else if (std::FILE* created = std::fopen(kMarker, "w")) {
        std::fclose(created);
    }
    std::string report = korvanex::report::testing::kPassReport;
    if (second) report.replace(report.find(kSingle), std::string(kSingle).size(), kDoubled);
    std::fputs(report.c_str(), stdout);
    return 0;
}
