#!/usr/bin/env bash
# Builds the benchmark programs (Release), runs them and prints the ratios
# that bench/README.md records: kernel against its memory limit, fill and
# generation against the plain loop, scalar reference against the plain -O2
# loop, arena linearity, the inner loop's disassembly with llvm-mca, and the
# share of a default run spent outside the timed passes.
#
# usage: bench/run.sh [build-dir]      (default: build-bench)
# KORVANEX_BENCH_MIB sets the size of the beyond-cache buffer (default 2048).
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
out=$build/bench-results
mkdir -p "$out"

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVANEX_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target korvanex korvanex_bench korvanex_fleet_bench >/dev/null

echo "== machine"
grep -m1 'model name' /proc/cpuinfo || true
echo "logical processors: $(nproc)"
grep -E 'MemTotal' /proc/meminfo || true
echo "transparent huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo n/a)"

echo
echo "== benchmarks"
"$build/bench/korvanex_bench" --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/bench.json" --benchmark_out_format=json

echo
echo "== ratios (measured side by side in this run)"
python3 - "$out/bench.json" <<'PY'
import json, re, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def short(run_name):
    return re.sub(r"/(iterations|repeats):\d+|/real_time", "", run_name)
def pick(name):
    # The median aggregate where there are repetitions, else the single run.
    for r in runs:
        if short(r["run_name"]) == name and r.get("aggregate_name") == "median":
            return r
    for r in runs:
        if short(r["run_name"]) == name and r.get("run_type") == "iteration":
            return r
    sys.exit(f"missing benchmark {name}")
def gbps(name): return pick(name)["bytes_per_second"] / 1e9
def ms(name): return pick(name)["real_time"]
procs = int(pick("BM_PassKernel/0")["threads"])
print(f"kernel, one 256 KiB chunk (L2)        {gbps('BM_KernelChunkL2'):8.2f} GB/s")
print(f"kernel, beyond the last-level cache   {gbps('BM_KernelBeyondLLC'):8.2f} GB/s")
for arg, label in (("1", "1 thread"), ("0", f"{procs} threads")):
    k = gbps(f"BM_PassKernel/{arg}")
    r = gbps(f"BM_PassRead/{arg}")
    print(f"pass, {label:10s}: kernel {k:7.2f} GB/s, plain loads {r:7.2f} GB/s, kernel = {k / r:5.1%} of the memory limit")
for arg in ("1", "0"):
    for size_arg in ("0", "1"):
        b = pick(f"BM_KernelAgainstLimits/{arg}/{size_arg}")
        label = "1 thread" if arg == "1" else f"{int(b['threads'])} threads"
        limit = (f"L2 chunk {b['chunk_L2_GBps']:6.2f}, plain loads {b['read_GBps']:6.2f}" if arg == "1"
                 else f"plain loads {b['read_GBps']:6.2f}")
        print(f"goal, {label:10s} {b['MiB']:7.0f} MiB: kernel {b['kernel_GBps']:6.2f} GB/s; {limit} GB/s; "
              f"ratio {b['ratio']:.2f}   target >= 0.85")
fp, ff = ms("BM_FreshPlain"), ms("BM_FreshFast")
g = pick("BM_GenerateSideBySide")
tp, tr = ms("BM_FirstTouchPlain"), ms("BM_FirstTouchReserved")
mib = 256 * 1024 * 1024
ns = lambda t: t * 1e6 / mib
print(f"fresh buffer, reserve + fill         {fp / ff:6.1f}x  (plain {ns(fp):.2f} ns/byte, ours {ns(ff):.2f} ns/byte)   target >= 4x")
print(f"generation on touched memory         {g['speedup']:6.1f}x  (plain {g['plain_ns_per_byte']:.2f} ns/byte, ours {g['fast_ns_per_byte']:.3f} ns/byte)  target >= 8x")
print(f"first touch alone                    {tp / tr:6.1f}x  (4 KiB pages {ns(tp):.2f} ns/byte, reservation {ns(tr):.2f} ns/byte)")
sp, sr = ms("BM_ScalarPlainO2"), ms("BM_ScalarReference")
print(f"scalar reference vs plain -O2 loop   {sp / sr:6.1f}x  ({mib / sp / 1e6:.2f} -> {mib / sr / 1e6:.2f} GB/s)   target >= 4x")
for arg, label in (("1", "1 thread"), ("0", f"{procs} threads")):
    m, c = pick(f"BM_MeasureKeptVsSinkOnly/{arg}"), pick(f"BM_MeasureSinkOnlyVsSinkOnly/{arg}")
    print(f"measurement, {label:10s}: every total kept {m['a_GBps']:6.2f} GB/s, sink only {m['b_GBps']:6.2f} GB/s, "
          f"ratio {m['ratio']:.3f} (old loop against itself: {c['ratio']:.3f})")
ks, kw = ms("BM_KnownChecksumStreamed"), ms("BM_KnownChecksumWholeBuffer")
print(f"known checksum, streamed vs whole    {kw / ks:6.2f}x  ({mib / ks / 1e6:.2f} vs {mib / kw / 1e6:.2f} GB/s, 256 MiB); "
      f"4096 MiB once: {pick('BM_KnownChecksumLongest')['real_time']:.2f} s   target: seconds")
a1, a2 = pick("BM_ArenaRuns/500000"), pick("BM_ArenaRuns/5000000")
print(f"arena, 5,000,000 vs 500,000 blocks   {a2['real_time'] / a1['real_time']:6.2f}x time per call (linear: 10x); "
      f"{a1['ns_per_block']:.3f} vs {a2['ns_per_block']:.3f} ns/block")
PY

echo
echo "== inner loop of checksum_avx2 (objdump)"
obj="$build/src/CMakeFiles/korvanex_core.dir/checksum/checksum_avx2.cpp.o"
python3 "$src/bench/tools/inner_loop.py" "$obj" "$out/loop.s" "$out/opmix.s" | tee "$out/loop.txt"
blocks=$(awk '/^blocks per iteration:/ {print $4}' "$out/loop.txt")
if command -v llvm-mca >/dev/null; then
  echo
  echo "== llvm-mca: whole loop against the blocks' op mix alone (cycles per block, $blocks blocks per iteration)"
  for cpu in haswell znver3; do
    for part in loop opmix; do
      report=$(llvm-mca -mcpu=$cpu -iterations=1000 "$out/$part.s" 2>&1)
      cycles=$(awk '/^Total Cycles:/ {print $3}' <<<"$report")
      rthr=$(awk '/^Block RThroughput:/ {print $3}' <<<"$report")
      printf '%-8s %-6s block reciprocal throughput %5s, simulated %s cycles per block\n' \
        "$cpu" "$part" "$(awk -v r="$rthr" -v b="$blocks" 'BEGIN {printf "%.2f", r / b}')" \
        "$(awk -v c="$cycles" -v b="$blocks" 'BEGIN {printf "%.2f", c / 1000 / b}')"
    done
  done
fi

echo
echo "== default run: share of the wall time outside the timed passes (3 runs)"
# timed = 40 x size / single GB/s + 40 x size / peak GB/s, from each run's own report.
for run in 1 2 3; do
  start=$(date +%s%N)
  "$build/src/korvanex" >"$out/default_run_$run.txt" || true
  end=$(date +%s%N)
  python3 - "$out/default_run_$run.txt" "$start" "$end" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
wall = (int(sys.argv[3]) - int(sys.argv[2])) / 1e9
size = int(re.search(r"buffer\s+[\d.]+ MiB \((\d+) bytes\)", text).group(1))
single = float(re.search(r"single thread\s+([\d.]+) GB/s", text).group(1))
peak_m = re.search(r"peak \(\d+ threads\)\s+([\d.]+) GB/s", text)
timed = 40 * size / (single * 1e9)
if peak_m:
    timed += 40 * size / (float(peak_m.group(1)) * 1e9)
peak = f", peak {peak_m.group(1)} GB/s" if peak_m else ""
print(f"buffer {size} bytes, single {single} GB/s{peak}: wall {wall:.3f} s, timed passes {timed:.3f} s, "
      f"outside {wall - timed:.3f} s = {(wall - timed) / wall:.1%} of the run (target <= 35%)")
PY
done

echo
echo "== korvanex-report fleet: time and peak heap against the host count"
"$build/bench/korvanex_fleet_bench" --benchmark_out="$out/fleet.json" --benchmark_out_format=json
