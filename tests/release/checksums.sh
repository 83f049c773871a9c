#!/usr/bin/env bash
# SHA256SUMS covers every artefact in dist/ (the OCI archive too, when there
# is one), and sha256sum -c accepts it.
#   checksums.sh <dist folder>
source "$(dirname "$0")/common.sh"
cd "$1"
listed=$(awk '{print $2}' SHA256SUMS | sort)
expected=$(find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | sort)
[[ $listed == "$expected" ]] || fail "SHA256SUMS lists
$listed
instead of
$expected"
sha256sum -c SHA256SUMS
