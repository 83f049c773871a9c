// The exit statuses of every korvanex-report command: one table, printed in
// --help's epilogue, korvanex-report(1) and README.md.
#pragma once

namespace korvanex::report {

constexpr int kStatusOk = 0;           // everything asked for succeeded and passed its checks
constexpr int kStatusCheckFailed = 1;  // a run did not pass, a regression, a host that is not ok
constexpr int kStatusInputOutput = 2;  // a file that cannot be read or is not a report (or SMBIOS table); a write error
constexpr int kStatusUsage = 64;       // a bad command line (sysexits' EX_USAGE)
constexpr int kStatusCannotStart = 125;  // the benchmark cannot be found or started

}  // namespace korvanex::report
