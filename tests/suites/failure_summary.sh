#!/usr/bin/env bash
# The last lines of a failed .ci/run: the count and names of the tests that
# failed or timed out, read from ctest's JUnit file, names unescaped; tests
# that passed or did not run are not named.
#   failure_summary.sh <source folder> <work folder>
set -euo pipefail
source "$1/.ci/results.sh"
work=$2
rm -rf "$work"
mkdir -p "$work"
cat >"$work/results.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="ci" tests="4" failures="2" disabled="0" skipped="1" hostname="" time="9" timestamp="2026-01-01T00:00:00">
	<testcase name="unit.passes" classname="unit.passes" time="0.1" status="run">
	</testcase>
	<testcase name="Emulated/Processors.X/Haswell__avx" classname="Emulated/Processors.X/Haswell__avx" time="3.5" status="fail">
		<failure message="Failed"/>
	</testcase>
	<testcase name="report.completions_powershell" classname="report.completions_powershell" time="1" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
	</testcase>
	<testcase name="deploy.a&amp;b &lt;slow&gt;" classname="deploy.a&amp;b &lt;slow&gt;" time="60" status="fail">
		<failure message="Timeout"/>
	</testcase>
</testsuite>
XML
expected='2 tests failed:
  Emulated/Processors.X/Haswell__avx
  deploy.a&b <slow>'
found=$(failure_summary "$work/results.xml")
[[ $found == "$expected" ]] || { printf 'FAIL: found\n%s\nexpected\n%s\n' "$found" "$expected"; exit 1; }
found=$(failure_summary "$work/missing.xml")
[[ $found == "no test ran: the configure or build step failed (above)" ]] || { echo "FAIL: without results: $found"; exit 1; }
rm -rf "$work"
echo "failed tests counted and named"
