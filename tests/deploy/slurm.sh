#!/usr/bin/env bash
# deploy/slurm/korvanex-fleet.sbatch on a real Slurm cluster of four nodes on
# this machine (slurm_cluster.sh), submitted with sbatch -N 4 --wait:
#  1. every node writes its export under its own node name, and the job ends
#     with the status of the fleet verdict in fleet.json;
#  2. a node whose benchmark is killed is judged failed, the other nodes'
#     exports are still written and read, and the job ends with status 1.
#   slurm.sh <work folder> <korvanex> <korvanex-report> <sbatch script>
source "$(dirname "$0")/../release/common.sh"
source "$(dirname "$0")/slurm_cluster.sh"
work=$1 korvanex=$2 report=$3 script=$4
need_root "a Slurm cluster (slurmd starts the jobs)"
missing=$(cluster_tools_missing)
[[ -z $missing ]] || skip "Slurm or MUNGE is not installed: no $missing (Debian: slurmd slurmctld slurm-client munge)"
command -v jq >/dev/null || skip "jq is not installed"

fresh_dir "$work"
trap cluster_stop EXIT
nodes=(kx1 kx2 kx3 kx4)
cluster_start "$work/cluster" "${nodes[@]}"

# submit <name>: runs the script with KORVANEX_BIN_DIR=<work>/<name>/bin and
# results in <work>/<name>/results; prints sbatch's status.
submit() {
  local dir=$work/$1 status=0
  KORVANEX_BIN_DIR=$dir/bin timeout 300 sbatch --quiet -N "${#nodes[@]}" --wait --chdir="$dir" \
    --output="$dir/job.out" "$script" results -n 1 --quiet -- --size-mb 32 || status=$?
  echo "$status"
}

# verdicts <fleet.json>: "host verdict" lines, sorted by host.
verdicts() {
  jq -r '.hosts[] | "\(.host) \(.verdict)"' "$1" | sort
}

# The exports of one job: one per node, each holding its own node's name.
check_exports() {
  local results=$1 node
  for node in "${nodes[@]}"; do
    [[ -f $results/$node.json ]] || fail "no $node.json in $results: $(ls "$results"); job output:
$(cat "$results/../job.out")"
    [[ $(jq -r .context.host "$results/$node.json") == "$node" ]] \
      || fail "$node.json names host $(jq -r .context.host "$results/$node.json")"
  done
  [[ -s $results/fleet.json && -s $results/fleet.md ]] || fail "no fleet.json or fleet.md in $results; job output:
$(cat "$results/../job.out")"
}

# 1. Healthy nodes. They share one machine and run at once, so one may be
#    judged slow; nothing else.
mkdir -p "$work/healthy/bin"
ln -s "$korvanex" "$work/healthy/bin/korvanex"
ln -s "$report" "$work/healthy/bin/korvanex-report"
status=$(submit healthy)
results=$work/healthy/results
check_exports "$results"
lines=$(verdicts "$results/fleet.json")
echo "$lines"
[[ $(awk '{ print $1 }' <<<"$lines" | paste -sd' ') == "${nodes[*]}" ]] || fail "fleet.json hosts:
$lines"
grep -qvE ' (ok|slow)$' <<<"$lines" && fail "a healthy node judged otherwise:
$lines"
expected=0
grep -q ' slow$' <<<"$lines" && expected=1
[[ $status -eq $expected ]] || fail "the job ended with $status, fleet's verdict gives $expected; job output:
$(cat "$work/healthy/job.out")"

# 2. kx3's benchmark ends on a signal.
mkdir -p "$work/broken/bin"
ln -s "$report" "$work/broken/bin/korvanex-report"
cat >"$work/broken/bin/korvanex" <<EOF
#!/bin/bash
[[ \$SLURMD_NODENAME == kx3 ]] && kill -KILL \$\$
exec "$korvanex" "\$@"
EOF
chmod +x "$work/broken/bin/korvanex"
status=$(submit broken)
results=$work/broken/results
check_exports "$results"
lines=$(verdicts "$results/fleet.json")
echo "$lines"
grep -qx 'kx3 failed' <<<"$lines" || fail "kx3 is not judged failed:
$lines"
[[ $(grep -c ' failed$' <<<"$lines") -eq 1 ]] || fail "another node judged failed:
$lines"
[[ $status -eq 1 ]] || fail "the job with a failed node ended with $status, not 1"
echo "four nodes: exports kx1..kx4, fleet verdicts given, the job's status is fleet's"
