#!/usr/bin/env bash
# The package build leaves the container image out, with the reason, when
# podman answers `info` but cannot build (as in a chroot whose root is not a
# mount point), instead of failing later in the build.
#   podman_probe.sh <cmake> <source folder> <work folder> <c++ compiler>
source "$(dirname "$0")/common.sh"
cmake=$1 source=$2 work=$3 cxx=$4
fresh_dir "$work"
fake=$work/podman
cat >"$fake" <<'FAKE'
#!/bin/sh
for argument in "$@"; do
  case $argument in
  build) echo 'Error: remount /, flags: 0x44000: invalid argument' >&2; exit 125 ;;
  esac
done
exit 0
FAKE
chmod 755 "$fake"
"$fake" info || fail "the stand-in podman does not answer info"
"$cmake" -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKORVANEX_PACKAGE=ON \
         -DCMAKE_CXX_COMPILER="$cxx" -DKORVANEX_PODMAN="$fake" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configure failed"; }
grep -q '^KORVANEX_CONTAINER:BOOL=OFF$' "$work/build/CMakeCache.txt" ||
  fail "the container image is switched on although podman cannot build:
$(grep KORVANEX_CONTAINER "$work/build/CMakeCache.txt")"
reason=$(grep 'Container image skipped' "$work/configure.log") || fail "configure gives no reason:
$(cat "$work/configure.log")"
[[ $reason == *"remount /"* ]] || fail "the reason does not show podman's error: $reason"
echo "$reason"
