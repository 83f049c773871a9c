#!/usr/bin/env bash
# The portable Linux tarball.
#   tarball.sh static  <tarball> <work folder> <c++ compiler>
#                                               every program in it is statically linked,
#                                               position-independent (-static-pie) where the
#                                               compiler can link that, beside the manuals,
#                                               the user guide, the licence and notices, and
#                                               the completions
#   tarball.sh chroot  <tarball> <work folder>  korvanex, and korvanex-report running it,
#                                               work in a root holding nothing else
#   tarball.sh nehalem <tarball> <work folder>  on a processor without AVX2 it ends with 2
source "$(dirname "$0")/common.sh"
mode=$1 tarball=$2 work=$3

fresh_dir "$work"
tar -C "$work" -xzf "$tarball"
name=$(basename "$tarball" .tar.gz)
dir=$work/$name
for program in korvanex korvanex-report; do
  [[ -x $dir/$program ]] || fail "no executable $program in $tarball"
done

case $mode in
static)
  for file in korvanex.1 korvanex-report.1 README.md LICENSE CHANGELOG.md report-format.md THIRD-PARTY-NOTICES \
              completions/korvanex-report.bash completions/_korvanex-report completions/korvanex-report.fish \
              completions/korvanex.bash completions/_korvanex completions/korvanex.fish \
              deploy/slurm/korvanex-fleet.sbatch deploy/kubernetes/korvanex-fleet-job.yaml \
              deploy/kubernetes/korvanex-metrics-daemonset.yaml deploy/prometheus/korvanex-rules.yml; do
    [[ -s $dir/$file ]] || fail "$tarball lacks $file"
  done
  [[ -x $dir/deploy/slurm/korvanex-fleet.sbatch ]] || fail "the batch script in $tarball is not executable"
  check_guide "$dir/README.md" "$name.tar.gz"
  check_notices "$dir/THIRD-PARTY-NOTICES" "GNU C Library" libstdc++ libgomp libgcc CLI11 nlohmann-json \
      "RELINKING AND SOURCE" "${name%-linux-x86_64}-src.tar.gz" "GNU LESSER GENERAL PUBLIC LICENSE" \
      "GNU GENERAL PUBLIC LICENSE" "GCC RUNTIME LIBRARY EXCEPTION"
  echo "documents: the user guide, licence, notices, changelog, report format, manuals and completions"
  # Whether this toolchain links static position-independent programs.
  pie=no
  printf 'int main() { return 0; }\n' >"$work/probe.cpp"
  if "$4" -fPIE -static-pie "$work/probe.cpp" -o "$work/probe" 2>/dev/null; then
    pie=yes
  fi
  for program in "$dir"/*; do
    [[ -f $program && -x $program ]] || continue
    if [[ $pie == yes ]]; then
      type=$(readelf --file-header "$program" | sed -n 's/^ *Type: *//p')
      [[ $type == DYN* ]] || fail "$program is not position-independent ($type), though $4 links -static-pie"
    fi
    headers=$(readelf --program-headers --dynamic "$program")
    ! grep -q 'INTERP' <<<"$headers" || fail "$program asks for a dynamic loader:
$headers"
    ! grep -q '(NEEDED)' <<<"$headers" || fail "$program needs shared libraries:
$(grep '(NEEDED)' <<<"$headers")"
    echo "statically linked: $(basename "$program")$([[ $pie == no ]] || echo ", position-independent")"
  done
  ;;
chroot)
  need_root "chroot and mount"
  command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
  private_mounts_possible || skip "no mount namespace of its own can be made here, to mount /proc in the chroot: \
$(unshare --mount --propagation private true 2>&1)"
  root=$work/root
  mkdir -p "$root/proc" "$root/tmp"
  cp "$dir/korvanex" "$dir/korvanex-report" "$root/"
  # With /proc: a whole run needs nothing else from the system.
  # The mount lives in a mount namespace of its own and ends with it.
  status=0
  unshare --mount --propagation private sh -c 'mount --bind /proc "$1/proc" && exec chroot "$1" /korvanex --normal' \
      sh "$root" >"$work/with_proc.txt" 2>&1 || status=$?
  [[ $status -eq 0 ]] || fail "--normal in the chroot with /proc ended with $status:
$(cat "$work/with_proc.txt")"
  expect_line "$work/with_proc.txt" "RESULT: PASS"
  echo "with /proc: status 0"
  # The companion finds the benchmark beside itself and summarises its run.
  status=0
  unshare --mount --propagation private \
      sh -c 'mount --bind /proc "$1/proc" && exec chroot "$1" /korvanex-report run -n 1 --quiet -- --normal' \
      sh "$root" >"$work/companion.txt" 2>&1 || status=$?
  [[ $status -eq 0 ]] || fail "korvanex-report run in the chroot ended with $status:
$(cat "$work/companion.txt")"
  expect_line "$work/companion.txt" "checksums: every run over the same buffer length gave the same checksums"
  echo "korvanex-report run -n 1 in the chroot: status 0"
  # Without /proc the memory query fails: zeros, and the 64 MiB fallback.
  status=0
  chroot "$root" /korvanex >"$work/without_proc.txt" 2>&1 || status=$?
  [[ $status -eq 0 ]] || fail "the chroot run without /proc ended with $status:
$(cat "$work/without_proc.txt")"
  expect_line "$work/without_proc.txt" "    memory             0.0 GiB total, 0.0 GiB available"
  expect_line "$work/without_proc.txt" \
      "    buffer policy      0.00% of total RAM -> 64.0 MiB (32 MiB floor, 4096 MiB cap, 40% of available)"
  expect_line "$work/without_proc.txt" "    buffer             64.00 MiB (67108864 bytes), xorshift32"
  echo "without /proc: 0.0 GiB and the 64 MiB fallback, status 0"
  # Without /proc, korvanex-report finds korvanex beside the name it was
  # started by.
  status=0
  chroot "$root" /korvanex-report run -n 1 --quiet -- --size-mb 1 >"$work/companion_without_proc.txt" 2>&1 ||
    status=$?
  [[ $status -eq 0 ]] || fail "korvanex-report run in the chroot without /proc ended with $status:
$(cat "$work/companion_without_proc.txt")"
  echo "korvanex-report run -n 1 in the chroot without /proc: status 0"
  ;;
nehalem)
  command -v qemu-x86_64 >/dev/null || skip "qemu-x86_64 (qemu-user) is not installed"
  status=0
  qemu-x86_64 -cpu Nehalem "$dir/korvanex" --normal >"$work/nehalem.txt" 2>&1 || status=$?
  [[ $status -eq 2 ]] || fail "under qemu-x86_64 -cpu Nehalem the status was $status, not 2:
$(cat "$work/nehalem.txt")"
  expect_line "$work/nehalem.txt" "    invariant          UNSUPPORTED"
  echo "Nehalem: status 2, UNSUPPORTED"
  ;;
*) fail "unknown mode $mode" ;;
esac
