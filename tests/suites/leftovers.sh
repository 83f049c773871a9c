#!/usr/bin/env bash
# The check of .ci/run that a test run left nothing behind: from a listing
# taken before and one taken after, it names each new path whose folder is
# not new itself (a new folder once, not every file in it), new service
# links too, and passes when nothing is new.
#   leftovers.sh <source folder> <work folder>
set -euo pipefail
source "$1/.ci/services.sh"
source "$1/.ci/leftovers.sh"
work=$2
rm -rf "$work"
mkdir -p "$work"
cat >"$work/before" <<'LIST'
/tmp/other-developer
/root/.config
/root/.config/git
service link /etc/systemd/system/multi-user.target.wants/ssh.service
LIST
cat "$work/before" - >"$work/after" <<'LIST'
/tmp/other-developer/new-file
/tmp/korvanex-record-test-status
/tmp/korvanex-record-test-status/run-1.txt
/root/.config/fish
/root/.config/fish/fish_variables
/root/.local
/root/.local/share
/root/.local/share/fish
/var/lib/containers/cache
/var/lib/containers/cache/blob-info-cache-v1.boltdb
service link /etc/systemd/system/multi-user.target.wants/munge.service
service link /etc/rc2.d/S01slurmd
LIST
expected='/tmp/other-developer/new-file
/tmp/korvanex-record-test-status
/root/.config/fish
/root/.local
/var/lib/containers/cache
service link /etc/systemd/system/multi-user.target.wants/munge.service
service link /etc/rc2.d/S01slurmd'
status=0
found=$(leftovers "$work/before" "$work/after") || status=$?
[[ $status == 1 ]] || { echo "FAIL: status $status with leftovers, expected 1"; exit 1; }
[[ $found == "$expected" ]] || { printf 'FAIL: found\n%s\nexpected\n%s\n' "$found" "$expected"; exit 1; }
# Nothing new, and paths that went away: nothing left.
grep -v other-developer "$work/before" >"$work/fewer"
found=$(leftovers "$work/before" "$work/fewer") || { echo "FAIL: leftovers where nothing is new: $found"; exit 1; }
# A real listing of this machine holds what is in the places, not the places.
mark=$(mktemp -d /tmp/korvanex-leftovers-XXXXXX)
status=0
leftover_listing >"$work/now" || status=$?
rmdir "$mark"
[[ $status == 0 ]] || { echo "FAIL: the listing of this machine ended with $status"; exit 1; }
grep -qx "$mark" "$work/now" || { echo "FAIL: the listing of this machine has no $mark"; exit 1; }
! grep -qx /tmp "$work/now" || { echo "FAIL: the listing of this machine names /tmp itself"; exit 1; }
rm -rf "$work"
echo "leftovers named as expected"
