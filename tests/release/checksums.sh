#!/usr/bin/env bash
# SHA256SUMS covers the tarball, the Debian package and the zip, and
# sha256sum -c accepts it.
#   checksums.sh <dist folder>
source "$(dirname "$0")/common.sh"
cd "$1"
listed=$(awk '{print $2}' SHA256SUMS | sort)
expected=$(ls -1 -- *.tar.gz *.deb *.zip | sort)
[[ $listed == "$expected" ]] || fail "SHA256SUMS lists
$listed
instead of
$expected"
sha256sum -c SHA256SUMS
