#!/usr/bin/env bash
# deploy/slurm/korvanex-fleet.sbatch on a real Slurm cluster of four nodes on
# this machine (slurm_cluster.sh), submitted with sbatch --wait. slurmd uses
# no cgroup; where a mount namespace can be made, the test hides
# /sys/fs/cgroup from the whole cluster to show it.
#  1. healthy nodes, kx2's clock 5 s behind and kx3's 5 s ahead (faketime):
#     every node writes its export, named after it, into the job's own folder,
#     every node is judged, and the job ends with the status of fleet.json;
#  2. the results folder of job 1 again, with an export of kx2 from long
#     before in the new job's folder, and kx2's korvanex-report killed: kx2
#     is missing, "stale";
#  3. kx3's benchmark killed, with KORVANEX_DRAIN=1: kx3 is failed, "killed by
#     signal 9", and drained with that reason (then resumed);
#  4. kx4 down before the job, KORVANEX_EXPECT naming all four: kx4 missing;
#  5. kx4's slurmd and its tasks killed during the job: the others are
#     judged, kx4 is missing, the job is not requeued;
#  6. kx4's slurmd confined by taskset to half the processors: kx4 unlike;
#  7. kx3's benchmark hangs, the job's time limit 2 minutes: kx3 is failed,
#     "timed out after", the others judged within the job;
#  8. KORVANEX_DRAIN=1 with KORVANEX_EXPECT naming kx4, which the job was not
#     given: kx4 missing but left idle;
#  9. KORVANEX_EXPECT that is no host list, and a results folder that cannot
#     be made: the job ends at once (64, 2), no node runs;
# 10. the batch node's slurmd and its tasks killed during the job, time limit
#     2 minutes: the dependency job judges, the batch node missing.
# Every job but the first ends with status 1.
#   slurm.sh <work folder> <korvanex> <korvanex-report> <sbatch script>
source "$(dirname "$0")/../release/common.sh"
need_root "a Slurm cluster (slurmd starts the jobs)"
if [[ -z ${KORVANEX_NO_CGROUP:-} ]] && private_mounts_possible; then
  exec unshare --mount --propagation private env KORVANEX_NO_CGROUP=1 \
    bash -c 'mount -t tmpfs -o size=1m korvanex-no-cgroup /sys/fs/cgroup && exec "$0" "$@"' "$0" "$@"
fi
cgroup_note="with /sys/fs/cgroup hidden"
[[ -n ${KORVANEX_NO_CGROUP:-} ]] || cgroup_note="with /sys/fs/cgroup in place (no mount namespace of its own here)"
source "$(dirname "$0")/slurm_cluster.sh"
work=$1 korvanex=$2 report=$3 script=$4
missing=$(cluster_tools_missing)
[[ -z $missing ]] || skip "Slurm or MUNGE is not installed: no $missing (Debian: slurmd slurmctld slurm-client munge)"
command -v jq >/dev/null || skip "jq is not installed"

fresh_dir "$work"
# The jobs' korvanex-report keeps its runs' temporary folder in here: a run
# cut short with its node cannot remove it.
mkdir -p "$work/tmp"
export TMPDIR=$work/tmp
trap cluster_stop EXIT
nodes=(kx1 kx2 kx3 kx4)
cluster_start "$work/cluster" "${nodes[@]}"

# bin_dir <name> [korvanex wrapper line] [korvanex-report wrapper line]: the
# programs of a job in <work>/<name>/bin; a wrapper line runs first in a
# script that then runs the real program.
bin_dir() {
  local bin=$work/$1/bin
  mkdir -p "$bin"
  wrap "$bin/korvanex" "$korvanex" "${2:-}"
  wrap "$bin/korvanex-report" "$report" "${3:-}"
}
wrap() {
  rm -f "$1"  # a link to the real program: never written through
  if [[ -z $3 ]]; then
    ln -sf "$2" "$1"
  else
    printf '#!/bin/bash\n%s\nexec "%s" "$@"\n' "$3" "$2" >"$1"
    chmod +x "$1"
  fi
}

# submit <name> [sbatch options]: runs the script with <work>/<name>/bin and
# results in <work>/<name>/results; sets job (its id), results (its folder)
# and status (sbatch's).
submit() {
  local dir=$work/$1
  shift
  status=0
  KORVANEX_BIN_DIR=$dir/bin timeout 300 sbatch --parsable --wait --chdir="$dir" --output="$dir/job-%j.out" "$@" \
    "$script" results -n 1 --quiet -- --size-mb 32 >"$dir/sbatch.out" || status=$?
  job=$(head -n 1 "$dir/sbatch.out")
  results=$dir/results/$job
  job_out=$dir/job-$job.out
}

# verdicts: "host verdict" lines of this job's fleet.json, sorted by host.
verdicts() {
  [[ -s $results/fleet.json && -s $results/fleet.md && -s $results/fleet.csv ]] \
    || fail "no fleet.json, fleet.csv or fleet.md in $results; job output:
$(cat "$job_out")"
  jq -r '.hosts[] | "\(.host) \(.verdict)"' "$results/fleet.json" | sort
}
reason() {
  jq -r --arg host "$1" '.hosts[] | select(.host == $host) | .reason' "$results/fleet.json"
}

# expect_verdict <host> <verdict>: one of the lines.
expect_verdict() {
  grep -qx "$1 $2" <<<"$lines" || fail "$1 is not judged $2 (job status $status):
$lines
job output:
$(cat "$job_out")"
}

# Every host but those named is judged ok or slow: the nodes share one
# machine and run at once.
others_judged() {
  local line
  while read -r line; do
    [[ " $* " == *" ${line%% *} "* ]] && continue
    [[ $line =~ \ (ok|slow)$ ]] || fail "a healthy node judged otherwise: $line
$lines"
  done <<<"$lines"
}

# An export per node, each holding its own node's name.
check_exports() {
  local node
  for node in "$@"; do
    [[ -f $results/$node.json ]] || fail "no $node.json in $results: $(ls "$results"); job output:
$(cat "$job_out")"
    [[ $(jq -r .context.host "$results/$node.json") == "$node" ]] \
      || fail "$node.json names host $(jq -r .context.host "$results/$node.json")"
  done
}

expect_status() {
  [[ $status -eq $1 ]] || fail "the job ended with $status, not $1; job output:
$(cat "$job_out")"
}

# 1. Healthy nodes: nothing but ok or slow, and the job's status is fleet's;
#    two clocks a few seconds off change nothing.
command -v faketime >/dev/null || fail "faketime is not installed (Debian package faketime)"
bin_dir healthy "" "[[ \$1 == run && \$SLURMD_NODENAME == kx2 ]] && exec faketime -f -5s '$report' \"\$@\"
[[ \$1 == run && \$SLURMD_NODENAME == kx3 ]] && exec faketime -f +5s '$report' \"\$@\""
submit healthy -N 4
for node in kx2 kx3; do
  offset=$(($(date -d "$(jq -r .context.start_time "$results/$node.json")" +%s) - $(date +%s)))
  ((offset > -60 && offset < 60)) || fail "$node's record started ${offset}s from now"
done
check_exports "${nodes[@]}"
lines=$(verdicts)
echo "$lines"
[[ $(awk '{ print $1 }' <<<"$lines" | paste -sd' ') == "${nodes[*]}" ]] || fail "fleet.json hosts:
$lines"
others_judged
expected=0
grep -q ' slow$' <<<"$lines" && expected=1
expect_status "$expected"
grep -qE '^ *[0-3]: ' "$job_out" || fail "srun's output is not labelled by task:
$(cat "$job_out")"
first_job=$job

# 2. The same results folder again. kx2's export of job 1 is put into the new
#    job's folder before it starts; kx2's korvanex-report is killed.
bin_dir healthy "" '[[ $1 == run && $SLURMD_NODENAME == kx2 ]] && kill -KILL $$'
job=$(KORVANEX_BIN_DIR=$work/healthy/bin sbatch --parsable --hold --chdir="$work/healthy" \
  --output="$work/healthy/job-%j.out" -N 4 "$script" results -n 1 --quiet -- --size-mb 32)
[[ $job =~ ^[0-9]+$ ]] || fail "sbatch --hold gave no job id: $job"
results=$work/healthy/results/$job job_out=$work/healthy/job-$job.out
mkdir -p "$results"
jq '.context.start_time = "2026-01-01T00:00:00Z"' "$work/healthy/results/$first_job/kx2.json" >"$results/kx2.json"
scontrol release "$job"
# The job's end and exit status, while slurmctld still knows it (MinJobAge).
job_state() {
  scontrol show job "$job" 2>/dev/null | grep -oE '(JobState|ExitCode)=[^ ]+' | paste -sd' '
}
ended() { [[ $(job_state) =~ JobState=(COMPLETED|FAILED|CANCELLED|TIMEOUT|NODE_FAIL) ]]; }
wait_for 300 "job $job to end" ended || fail "job $job did not end: $(job_state)"
status=$(job_state | sed -nE 's/.*ExitCode=([0-9]+):.*/\1/p')
lines=$(verdicts)
echo "$lines"
expect_verdict kx2 missing
[[ $(reason kx2) == "stale: from "* ]] || fail "kx2's reason: $(reason kx2)"
others_judged kx2
expect_status 1
[[ -f $work/healthy/results/$first_job/fleet.json ]] || fail "job 1's folder was changed"

# 3. kx3's benchmark is killed; every node not ok is drained.
bin_dir broken '[[ $SLURMD_NODENAME == kx3 ]] && kill -KILL $$'
KORVANEX_DRAIN=1 submit broken -N 4
check_exports "${nodes[@]}"
lines=$(verdicts)
echo "$lines"
expect_verdict kx3 failed
[[ $(reason kx3) == *"killed by signal 9"* ]] || fail "kx3's reason does not name the signal: $(reason kx3)"
others_judged kx3
expect_status 1
while read -r host verdict; do
  state=$(node_state "$host")
  if [[ $verdict == ok ]]; then
    [[ $state == idle ]] || fail "$host is ok but $state"
  else
    [[ $state == drain ]] || fail "$host is $verdict but $state in sinfo: $(sinfo -N 2>&1)"
    drain_reason=$(sinfo -h -N -n "$host" -o %250E | sed 's/ *$//')
    expected_reason="korvanex: $verdict: $(reason "$host")"
    [[ $drain_reason == "${expected_reason:0:${#drain_reason}}" && ${#drain_reason} -ge 30 ]] \
      || fail "$host drained with reason '$drain_reason', not '$expected_reason'"
  fi
done <<<"$lines"
echo "kx3 drained: $(sinfo -h -N -n kx3 -o '%t %E')"
scontrol update nodename=kx[1-4] state=resume 2>/dev/null || true
wait_for 60 "the nodes to resume" cluster_idle 4 || fail "the nodes do not resume: $(sinfo -N 2>&1)"

# 4. kx4 is down before the job; the expect list names all four nodes.
scontrol update nodename=kx4 state=down reason="korvanex test: down"
bin_dir down
KORVANEX_EXPECT='kx[1-4]' submit down -N 3
lines=$(verdicts)
echo "$lines"
expect_verdict kx4 missing
others_judged kx4
expect_status 1
# Resumed, unless slurmd's next registration has returned it already
# (ReturnToService=2).
scontrol update nodename=kx4 state=resume 2>/dev/null || true
wait_for 60 "kx4 to resume" cluster_idle 4 || fail "kx4 does not resume: $(sinfo -N 2>&1)"

# 5. kx4's slurmd and everything it started die while its benchmark runs.
bin_dir crash "[[ \$SLURMD_NODENAME == kx4 ]] && { touch '$work/crash/kx4-started'; exec sleep 600; }"
(
  submit crash -N 4
  echo "$status" >"$work/crash/status"
) &
submit_pid=$!
wait_for 120 "kx4's benchmark to start" test -f "$work/crash/kx4-started" || fail "kx4's benchmark did not start"
cluster_node_kill kx4
wait "$submit_pid" || true
# submit ran in a subshell: its variables are read again here.
job=$(head -n 1 "$work/crash/sbatch.out")
results=$work/crash/results/$job job_out=$work/crash/job-$job.out
status=$(cat "$work/crash/status")
lines=$(verdicts)
echo "$lines"
expect_verdict kx4 missing
others_judged kx4
check_exports kx1 kx2 kx3
[[ $(jq -r .counts.missing "$results/fleet.json") == 1 ]] || fail "not one node missing:
$lines"
[[ $(squeue -h -j "$job" -o %T 2>/dev/null) != PENDING ]] || fail "job $job was requeued"
expect_status 1

# 6. kx4's slurmd again, confined to half the processors. The others run on
# the processors this test may use, which a run under taskset or in a cpuset
# has fewer of than the machine, and not always from 0.
mapfile -t allowed < <(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
                         awk -F- '{ for (i = $1; i <= ($2 == "" ? $1 : $2); i++) print i }')
half=$((${#allowed[@]} / 2))
if ((half >= 1)); then
  cluster_node_start kx4 taskset -c "$(IFS=,; echo "${allowed[*]:0:half}")"
  wait_for 90 "kx4 to return" cluster_idle 4 || fail "kx4 does not return: $(sinfo -N 2>&1)"
  bin_dir confined
  submit confined -N 4
  lines=$(verdicts)
  echo "$lines"
  expect_verdict kx4 unlike
  [[ $(reason kx4) == "$half logical processors where 3 of 3 peers have ${#allowed[@]}"* ]] \
    || fail "kx4's reason: $(reason kx4)"
  others_judged kx4
  expect_status 1
  confined="; kx4 confined by taskset: unlike"
else
  confined="; one processor: no confined node"
fi
# 7. kx3's benchmark hangs; the job has 2 minutes. Its run is stopped with
#    the time left less the margin to judge, and the job judges all four.
#    (kx4 may run confined from 6: three nodes.)
[[ -n ${cluster_node_pid[kx4]:-} ]] || cluster_node_start kx4
wait_for 90 "four idle nodes" cluster_idle 4 || fail "the nodes are not idle: $(sinfo -N 2>&1)"
bin_dir hung '[[ $SLURMD_NODENAME == kx3 ]] && exec sleep 600'
submit hung -N 3 -w 'kx[1-3]' -t 2
check_exports kx1 kx2 kx3
lines=$(verdicts)
echo "$lines"
expect_verdict kx3 failed
[[ $(reason kx3) == *"timed out after "* ]] || fail "kx3's reason: $(reason kx3)"
others_judged kx3
expect_status 1

# 8. Drain, with an expected node the job was not given: it is missing, and
#    left alone.
bin_dir unallocated
KORVANEX_DRAIN=1 KORVANEX_EXPECT='kx[1-4]' submit unallocated -N 3 -w 'kx[1-3]'
lines=$(verdicts)
echo "$lines"
expect_verdict kx4 missing
[[ $(node_state kx4) == idle ]] || fail "kx4, never allocated, is $(node_state kx4)"
grep -q "kx4 is missing, but not of this job's allocation: left alone" "$job_out" \
  || fail "no word on kx4 left alone: $(cat "$job_out")"
scontrol update nodename='kx[1-3]' state=resume 2>/dev/null || true
wait_for 60 "the nodes to resume" cluster_idle 4 || fail "the nodes do not resume: $(sinfo -N 2>&1)"

# 9. Bad input ends the job before any node runs.
bin_dir bad "" '[[ $1 == run ]] && touch "$(dirname "$0")/ran"'
KORVANEX_EXPECT='kx[1-' submit bad -N 2
expect_status 64
grep -q 'KORVANEX_EXPECT "kx\[1-" is not a host list' "$job_out" || fail "no reason for status 64: $(cat "$job_out")"
: >"$work/bad/results-file"
status=0
KORVANEX_BIN_DIR=$work/bad/bin timeout 300 sbatch --parsable --wait --chdir="$work/bad" \
  --output="$work/bad/job-%j.out" -N 2 "$script" results-file/sub -n 1 >"$work/bad/sbatch.out" || status=$?
job_out=$work/bad/job-$(head -n 1 "$work/bad/sbatch.out").out
expect_status 2
grep -q 'cannot write the results folder' "$job_out" || fail "no reason for status 2: $(cat "$job_out")"
[[ ! -e $work/bad/bin/ran ]] || fail "a node ran although the job's input was bad"
[[ -z $(squeue -h -n korvanex-fleet-verdict -o %i) ]] || fail "a bad job left a verdict job: $(squeue 2>&1)"

# 10. The batch node's slurmd and everything it started die while its
#     benchmark runs; the job has 2 minutes. It ends at its limit, and the job
#     it submitted at its start judges what the others wrote.
bin_dir lost "[[ \$SLURMD_NODENAME == kx1 ]] && { touch '$work/lost/kx1-started'; exec sleep 600; }"
(
  submit lost -N 3 -w 'kx[1-3]' -t 2
  echo "$status" >"$work/lost/status"
) &
submit_pid=$!
wait_for 120 "kx1's benchmark to start" test -f "$work/lost/kx1-started" || fail "kx1's benchmark did not start"
job=$(squeue -h -n korvanex-fleet -o %i | head -n 1)
batch_host=$(scontrol show job "$job" | grep -oE 'BatchHost=[^ ]+')
[[ $batch_host == BatchHost=kx1 ]] || fail "job $job's batch node is not kx1: $batch_host"
cluster_node_kill kx1
wait "$submit_pid" || true
results=$work/lost/results/$job job_out=$work/lost/job-$job.out
wait_for 240 "the dependency job's verdict" test -s "$results/fleet.json" \
  || fail "no verdict after the batch node was lost: $(squeue 2>&1; cat "$results"/verdict-*.out 2>&1)"
wait_for 60 "the dependency job's exports" test -s "$results/fleet.md"
lines=$(verdicts)
echo "$lines"
expect_verdict kx1 missing
others_judged kx1
check_exports kx2 kx3
echo "batch node lost: $(reason kx1)"

echo "four nodes, slurmd without cgroups ($cgroup_note): per-job folders, verdicts; a stale export missing;" \
  "a killed benchmark failed and drained; a node down or crashed missing$confined; clocks 5 s off ok;" \
  "a hung node timed out within the job; an unallocated node left alone; bad input refused at once;" \
  "the batch node lost and the verdict still written"
