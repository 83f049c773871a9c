#!/bin/bash
#SBATCH --job-name=korvanex-fleet
#SBATCH --exclusive
#SBATCH --ntasks-per-node=1
#SBATCH --no-kill
#SBATCH --no-requeue
#
# Korvanex on every node of the allocation, one verdict for all of them:
#
#   sbatch -N <nodes> korvanex-fleet.sbatch <results-folder> [run options] [-- korvanex args]
#
# Each node runs `korvanex-report run` once, alone on the node (--exclusive),
# with --host set to its Slurm node name, and writes
# <results-folder>/<job id>/<node>.json: every job has a folder of its own.
# Then `korvanex-report fleet` judges that folder alone, expecting every node
# of the allocation (and those of KORVANEX_EXPECT), and calling a record that
# started before this job `missing` (--max-age). It writes fleet.json,
# fleet.csv and fleet.md beside the exports. The job ends with fleet's status:
# 0 when every node is ok, 1 when any is unlike, slow, mismatch, failed or
# missing.
#
# A node that fails during the job does not end it (--no-kill), and the job
# is not started again elsewhere (--no-requeue): the other nodes are judged,
# and that node is missing.
#
# Environment:
#   KORVANEX_BIN_DIR  the folder of korvanex-report and korvanex (default: PATH)
#   KORVANEX_EXPECT   nodes that must answer besides the allocation's, as a
#                     Slurm host list (e.g. the whole partition): a node that
#                     is down before the job starts is then missing
#   KORVANEX_DRAIN=1  drain every node that is not ok, with the reason
#                     "korvanex: <verdict>: <reason>" (needs a Slurm operator)
#
# The results folder must be on a file system that every node shares; sbatch
# passes the submitting shell's environment on.
#
# Example: sbatch -N 16 korvanex-fleet.sbatch results -n 3 -- --normal
set -uo pipefail
start=$(date +%s)

usage() {
  echo "usage: sbatch -N <nodes> korvanex-fleet.sbatch <results-folder> [run options] [-- korvanex args]" >&2
  exit 64
}

(($# >= 1)) && [[ -n $1 && $1 != -* ]] || usage
results=$1
shift
run_options=()
while (($#)) && [[ $1 != -- ]]; do
  run_options+=("$1")
  shift
done
(($#)) && shift  # the --; what follows is korvanex's
[[ -n ${SLURM_JOB_NODELIST:-} && -n ${SLURM_JOB_ID:-} ]] || {
  echo "korvanex-fleet: not in a Slurm job; submit it with sbatch -N <nodes>" >&2
  exit 64
}

if [[ -n ${KORVANEX_BIN_DIR:-} ]]; then
  report=$KORVANEX_BIN_DIR/korvanex-report
  run_options=(--korvanex "$KORVANEX_BIN_DIR/korvanex" "${run_options[@]}")
else
  report=$(command -v korvanex-report) || report=
fi
[[ -n $report && -x $report ]] || {
  echo "korvanex-fleet: cannot find korvanex-report in ${KORVANEX_BIN_DIR:-PATH}" >&2
  exit 125
}
job=$results/$SLURM_JOB_ID
mkdir -p -- "$job" || exit 2
echo "korvanex-fleet: results in $job" >&2

# One task per node, each line of output labelled with its task number; a
# node whose run fails still leaves its export (or its absence) for fleet to
# judge, so the other nodes go on.
srun --label --ntasks-per-node=1 --ntasks="$SLURM_JOB_NUM_NODES" --kill-on-bad-exit=0 \
  bash -c 'exec "$0" run --host "$SLURMD_NODENAME" --export-json "$1/$SLURMD_NODENAME.json" "${@:2}"' \
  "$report" "$job" "${run_options[@]}" -- "$@"
echo "korvanex-fleet: the runs ended with status $?" >&2

# This job's folder alone; a record that started before the job is stale.
expect=$SLURM_JOB_NODELIST
[[ -n ${KORVANEX_EXPECT:-} ]] && expect+=",$KORVANEX_EXPECT"
"$report" fleet --expect "$expect" --max-age "$(($(date +%s) - start + 1))s" \
  --export-json "$job/fleet.json" --export-csv "$job/fleet.csv" --export-markdown "$job/fleet.md" "$job"
status=$?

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

if [[ ${KORVANEX_DRAIN:-0} == 1 && -f $job/fleet.csv ]]; then
  while IFS= read -r row; do
    mapfile -t fields < <(csv_fields "$row")
    host=${fields[0]} verdict=${fields[2]} reason=${fields[3]}
    [[ $verdict == ok ]] && continue
    echo "korvanex-fleet: draining $host ($verdict)" >&2
    scontrol update nodename="$host" state=drain reason="korvanex: $verdict: ${reason:0:200}" \
      || echo "korvanex-fleet: cannot drain $host" >&2
  done < <(tail -n +2 "$job/fleet.csv")
fi
exit "$status"
