#!/bin/bash
#SBATCH --job-name=korvanex-fleet
#SBATCH --exclusive
#SBATCH --ntasks-per-node=1
#SBATCH --no-kill
#SBATCH --no-requeue
#SBATCH --time=1:00:00
#
# Korvanex on every node of the allocation, one verdict for all of them:
#
#   sbatch [--wait] -N <nodes> [-t <limit>] korvanex-fleet.sbatch <results-folder> [run options] [-- korvanex args]
#
# Each node runs `korvanex-report run` once, alone on the node (--exclusive),
# with --host set to its Slurm node name, and writes
# <results-folder>/<job id>/<node>.json: every job has a folder of its own.
# Then `korvanex-report fleet` judges that folder alone, expecting every node
# of the allocation (and those of KORVANEX_EXPECT), and calling a record that
# started more than 300 s (the clock skew allowed) before this job `missing`.
# It writes fleet.json, fleet.csv and fleet.md beside the exports. The job
# ends with fleet's status: 0 when every node is ok, 1 when any is unlike,
# slow, mismatch, failed or missing.
#
# A verdict whatever happens to the job:
# - Time: each node's run stops at the job's time limit less 60 s (half the
#   time left when less than 2 minutes are), each run of `-n N` getting its
#   share as --timeout; a hung node is failed, "timed out after D", and the
#   margin is left to judge and write.
# - The job submits, before any node runs, a small job of one node that
#   depends on it (--dependency=afterany): when this job ends without a
#   verdict (its batch node lost, its time limit reached, cancelled), that job
#   judges whatever records exist, the lost nodes missing, and drains as this
#   one would. Its output is <job folder>/verdict-<its id>.out.
# - A node that fails during the job does not end it (--no-kill), and the job
#   is not started again elsewhere (--no-requeue).
# docs/fleet.md describes the time budget, the dependency job and the skew.
#
# Environment:
#   KORVANEX_BIN_DIR  the folder of korvanex-report and korvanex (default: PATH)
#   KORVANEX_EXPECT   nodes that must answer besides the allocation's, as a
#                     Slurm host list (e.g. the whole partition): a node that
#                     is down before the job starts is then missing. A list
#                     that cannot be read ends the job at once, status 64.
#   KORVANEX_DRAIN=1  drain every node of the allocation that is not ok, with
#                     the reason "korvanex: <verdict>: <reason>" (needs a Slurm
#                     operator); an expected node outside it is left alone
#
# The results folder must be on a file system that every node shares; sbatch
# passes the submitting shell's environment on. A results folder that cannot
# be written ends the job at once, status 2.
#
# Example: sbatch -N 16 -t 30 korvanex-fleet.sbatch results -n 3 -- --normal
set -uo pipefail
# The DaemonSet's interval, if the submitting shell has it, would keep every
# node's run measuring for ever: a job measures once.
unset KORVANEX_INTERVAL

# Seconds left to judge and write after the nodes' runs.
judge_margin=60

die() {
  echo "korvanex-fleet: $2" >&2
  exit "$1"
}

usage() {
  die 64 "usage: sbatch -N <nodes> korvanex-fleet.sbatch <results-folder> [run options] [-- korvanex args]"
}

find_report() {
  if [[ -n ${KORVANEX_BIN_DIR:-} ]]; then
    report=$KORVANEX_BIN_DIR/korvanex-report
  else
    report=$(command -v korvanex-report) || report=
  fi
  [[ -n $report && -x $report ]] || die 125 "cannot find korvanex-report in ${KORVANEX_BIN_DIR:-PATH}"
}

# seconds_of <squeue time>: [days-][hours:]minutes:seconds in seconds; fails
# on UNLIMITED, NOT_SET and the like.
seconds_of() {
  local text=$1 days=0 parts
  [[ $text =~ ^([0-9]+-)?[0-9]+(:[0-9]+){0,2}$ ]] || return 1
  if [[ $text == *-* ]]; then
    days=${text%%-*}
    text=${text#*-}
  fi
  IFS=: read -ra parts <<<"$text"
  local seconds=0 part
  for part in "${parts[@]}"; do seconds=$((seconds * 60 + 10#$part)); done
  ((${#parts[@]} == 2 || ${#parts[@]} == 3)) || seconds=$((seconds * 60))  # "M": minutes
  echo $((days * 86400 + seconds))
}

# The seconds this job has left: SLURM_JOB_END_TIME where Slurm sets it, else
# squeue's time left; nothing when the job has no limit.
time_left() {
  if [[ ${SLURM_JOB_END_TIME:-} =~ ^[0-9]+$ ]]; then
    echo $((SLURM_JOB_END_TIME - $(date +%s)))
  else
    seconds_of "$(squeue -h -j "$SLURM_JOB_ID" -o %L 2>/dev/null)"
  fi
}

# runs_of <run options>: the -n/--runs count, 5 when not given; nothing for
# a soak (--duration) or where the options give a --timeout already.
runs_of() {
  local count=5
  while (($#)); do
    case $1 in
      --timeout | --timeout=* | --duration | --duration=*) return 1 ;;
      -n | --runs) count=${2:-5}; shift ;;
      -n*) count=${1#-n} ;;
      --runs=*) count=${1#--runs=} ;;
    esac
    shift
  done
  [[ $count =~ ^[1-9][0-9]*$ ]] || return 1
  echo "$count"
}

# judge <job folder>: `fleet` over the folder with the job's settings (read
# from its korvanex-fleet.job), then the drain; returns fleet's status.
judge() {
  local job=$1 timed_out=()
  [[ ${2:-} == timed-out ]] && timed_out=(--job-timed-out)
  "$report" fleet --expect "$expect" ${job_start:+--since "$job_start"} "${timed_out[@]}" \
    --export-json "$job/fleet.json" --export-csv "$job/fleet.csv" --export-markdown "$job/fleet.md" "$job"
  local status=$?
  [[ $drain == 1 && -f $job/fleet.csv ]] && drain_nodes "$job/fleet.csv"
  return "$status"
}

# csv_fields <line>: the first four fields of a CSV row (host, group, verdict,
# reason), one per line; a field in double quotes may hold commas and "".
csv_fields() {
  local line=$1 field n=0
  while ((n < 4)); do
    if [[ $line == \"* ]]; then
      line=${line:1}
      field=
      while :; do
        field+=${line%%\"*}
        line=${line#*\"}
        [[ $line == \"* ]] || break
        field+='"'
        line=${line:1}
      done
      line=${line#,}
    else
      field=${line%%,*}
      [[ $line == *,* ]] && line=${line#*,} || line=
    fi
    printf '%s\n' "$field"
    ((n++))
  done
}

# Every node of the allocation that is not ok, drained with its reason; a
# node the job was not given (an expected one) is left alone.
drain_nodes() {
  local row host verdict reason fields
  declare -A allocated=()
  while IFS= read -r host; do allocated[$host]=1; done < <(scontrol show hostnames "$nodes")
  while IFS= read -r row; do
    mapfile -t fields < <(csv_fields "$row")
    host=${fields[0]} verdict=${fields[2]} reason=${fields[3]}
    [[ $verdict == ok ]] && continue
    if [[ -z ${allocated[$host]:-} ]]; then
      echo "korvanex-fleet: $host is $verdict, but not of this job's allocation: left alone" >&2
      continue
    fi
    echo "korvanex-fleet: draining $host ($verdict)" >&2
    scontrol update nodename="$host" state=drain reason="korvanex: $verdict: ${reason:0:200}" \
      || echo "korvanex-fleet: cannot drain $host" >&2
  done < <(tail -n +2 "$1")
}

# The dependency job: korvanex-fleet.sbatch --judge <job folder>.
if [[ ${1:-} == --judge ]]; then
  (($# == 2)) || usage
  job=$2
  # shellcheck source=/dev/null
  source "$job/korvanex-fleet.job" || die 2 "cannot read $job/korvanex-fleet.job"
  find_report
  if [[ -f $job/fleet.json ]]; then
    echo "korvanex-fleet: job $measured judged its nodes itself: $job/fleet.json" >&2
    exit 0
  fi
  state=$(scontrol show job "$measured" 2>/dev/null | grep -oE 'JobState=[A-Z_]+' | head -n 1)
  echo "korvanex-fleet: job $measured ended without a verdict (${state:-its state unknown}); judging its records" >&2
  if [[ $state == JobState=TIMEOUT ]]; then
    judge "$job" timed-out
  else
    judge "$job"
  fi
  exit $?
fi

(($# >= 1)) && [[ -n $1 && $1 != -* ]] || usage
results=$1
shift
run_options=()
while (($#)) && [[ $1 != -- ]]; do
  run_options+=("$1")
  shift
done
(($#)) && shift  # the --; what follows is korvanex's
[[ -n ${SLURM_JOB_NODELIST:-} && -n ${SLURM_JOB_ID:-} ]] \
  || die 64 "not in a Slurm job; submit it with sbatch -N <nodes>"
find_report
[[ -n ${KORVANEX_BIN_DIR:-} ]] && run_options=(--korvanex "$KORVANEX_BIN_DIR/korvanex" "${run_options[@]}")

# Everything is checked before any node runs.
nodes=$SLURM_JOB_NODELIST
expect=$nodes
[[ -n ${KORVANEX_EXPECT:-} ]] && expect+=",$KORVANEX_EXPECT"
drain=${KORVANEX_DRAIN:-0}
[[ $drain == 0 || $drain == 1 ]] || die 64 "KORVANEX_DRAIN is \"$drain\", not 0 or 1"
problem=$("$report" fleet --expect "$expect" /dev/null 2>&1 >/dev/null)
(($? == 64)) && die 64 "KORVANEX_EXPECT \"${KORVANEX_EXPECT:-}\" is not a host list: ${problem#korvanex-report: }"
job=$results/$SLURM_JOB_ID
problem=$(mkdir -p -- "$job" 2>&1 && : >"$job/.korvanex-fleet-writable" 2>&1 && rm -f -- "$job/.korvanex-fleet-writable") \
  || die 2 "cannot write the results folder $job: ${problem:-not writable}"
echo "korvanex-fleet: results in $job" >&2

# The job's start as Slurm records it (this node's clock where Slurm does not
# say); records older than it by more than the skew allowed are stale.
job_start=${SLURM_JOB_START_TIME:-$(date +%s)}
measured=$SLURM_JOB_ID
# What the dependency job needs, and this script, on the shared file system.
{
  printf 'measured=%q\nnodes=%q\nexpect=%q\ndrain=%q\njob_start=%q\n' \
    "$measured" "$nodes" "$expect" "$drain" "$job_start"
  printf 'KORVANEX_BIN_DIR=%q\n' "${KORVANEX_BIN_DIR:-}"
} >"$job/korvanex-fleet.job" && cp -- "$0" "$job/korvanex-fleet.sbatch" \
  || die 2 "cannot write the results folder $job"
verdict_job=$(sbatch --parsable --job-name=korvanex-fleet-verdict --dependency="afterany:$measured" \
  --nodes=1 --ntasks=1 --time=10 --output="$job/verdict-%j.out" \
  --wrap "exec bash $(printf %q "$job/korvanex-fleet.sbatch") --judge $(printf %q "$job")" 2>&1) \
  || die 2 "cannot submit the job that judges if this one cannot: $verdict_job"
echo "korvanex-fleet: job ${verdict_job%%;*} judges if this job ends without a verdict" >&2

# The time budget: the runs end $judge_margin s before the job's limit, each
# of the N runs with its share as --timeout.
budget=
if left=$(time_left) && ((left > 0)); then
  margin=$judge_margin
  ((left < 2 * judge_margin)) && margin=$((left / 2))
  budget=$((left - margin))
  if runs=$(runs_of "${run_options[@]}"); then
    run_options+=(--timeout "$((budget / runs > 0 ? budget / runs : 1))s")
  fi
  echo "korvanex-fleet: ${left}s left; the runs get ${budget}s, judging ${margin}s" >&2
fi

# One task per node, each line of output labelled with its task number; a
# node whose run fails still leaves its export (or its absence) for fleet to
# judge, so the other nodes go on. srun gets SIGTERM (and its runs with it)
# when the budget is spent; each run then keeps what it measured.
bound=()
[[ -n $budget ]] && bound=(timeout --kill-after=15 "$((budget + 10))")
"${bound[@]}" srun --label --ntasks-per-node=1 --ntasks="$SLURM_JOB_NUM_NODES" --kill-on-bad-exit=0 \
  bash -c 'exec "$0" run --host "$SLURMD_NODENAME" --export-json "$1/$SLURMD_NODENAME.json" "${@:2}"' \
  "$report" "$job" "${run_options[@]}" -- "$@"
echo "korvanex-fleet: the runs ended with status $?" >&2

judge "$job"
exit $?
