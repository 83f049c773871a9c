#!/usr/bin/env bash
# The Debian package's hardened benchmark against the plain Release build,
# side by side in one run. The hardened build takes the flags debian/rules
# gives (dpkg-buildflags with hardening=+all, stack-clash and control-flow
# protection), the plain one none. Prints whether the AVX2 kernel's inner
# loop is the same instructions in both (no flag of the kernel's file needs
# to differ where it is), then runs the two programs in turn, RUNS times
# each, and prints each build's single-thread and peak figures: median and
# range, and whether the hardened median lies within the plain build's own
# run-to-run range (its noise).
#
# usage: bench/hardening.sh [build-dir] [runs]     (default: build-hardening, 7)
# KORVANEX_HARDENING_ARGS: the benchmark's arguments (default: --size-mb 512).
# Needs dpkg-dev (dpkg-buildflags), python3 and objdump.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-hardening}
runs=${2:-7}
read -r -a args <<<"${KORVANEX_HARDENING_ARGS:---size-mb 512}"
out=$build/results
mkdir -p "$out"

flags() {
  DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_APPEND="-fstack-clash-protection -fcf-protection" \
    dpkg-buildflags --get "$1"
}
cxxflags="$(flags CXXFLAGS) $(flags CPPFLAGS)"
ldflags=$(flags LDFLAGS)
echo "== hardened flags: $cxxflags $ldflags"
env -u CXXFLAGS -u LDFLAGS cmake -S "$src" -B "$build/plain" -DCMAKE_BUILD_TYPE=Release >/dev/null
CXXFLAGS=$cxxflags LDFLAGS=$ldflags cmake -S "$src" -B "$build/hardened" -DCMAKE_BUILD_TYPE=Release >/dev/null
for kind in plain hardened; do
  cmake --build "$build/$kind" -j"$(nproc)" --target korvanex >/dev/null
done
if command -v hardening-check >/dev/null; then
  hardening-check "$build/hardened/src/korvanex" || true
fi

echo
echo "== the inner loop of checksum_avx2, plain against hardened"
for kind in plain hardened; do
  python3 "$src/bench/tools/inner_loop.py" \
    "$build/$kind/src/CMakeFiles/korvanex_core.dir/checksum/checksum_avx2.cpp.o" \
    "$out/loop-$kind.s" "$out/opmix-$kind.s" >/dev/null
done
if diff -u "$out/loop-plain.s" "$out/loop-hardened.s"; then
  echo "the same $(grep -c . "$out/loop-plain.s") instructions"
fi

echo
echo "== korvanex ${args[*]}, plain and hardened in turn, $runs runs each"
for ((run = 1; run <= runs; run++)); do
  for kind in plain hardened; do
    "$build/$kind/src/korvanex" "${args[@]}" >"$out/$kind-$run.txt" || true
  done
done
python3 - "$out" "$runs" <<'PY'
import re, statistics, sys
out, runs = sys.argv[1], int(sys.argv[2])
def figures(kind, pattern):
    values = []
    for run in range(1, runs + 1):
        m = re.search(pattern, open(f"{out}/{kind}-{run}.txt").read())
        if m:
            values.append(float(m.group(1)))
    return values
for label, pattern in (("single", r"single thread\s+([\d.]+) GB/s"), ("peak", r"peak \(\d+ threads\)\s+([\d.]+) GB/s")):
    plain, hardened = figures("plain", pattern), figures("hardened", pattern)
    if not plain or not hardened:
        print(f"{label}: no figures")
        continue
    mp, mh = statistics.median(plain), statistics.median(hardened)
    inside = min(plain) <= mh <= max(plain)
    print(f"{label:6s} plain    median {mp:7.2f} GB/s, range {min(plain):.2f} .. {max(plain):.2f}")
    print(f"{label:6s} hardened median {mh:7.2f} GB/s, range {min(hardened):.2f} .. {max(hardened):.2f}"
          f"  ({mh / mp - 1:+.1%}; {'within' if inside else 'OUTSIDE'} the plain build's range)")
PY
