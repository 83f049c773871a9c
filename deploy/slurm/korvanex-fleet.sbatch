#!/bin/bash
#SBATCH --job-name=korvanex-fleet
#SBATCH --exclusive
#SBATCH --ntasks-per-node=1
#
# Korvanex on every node of the allocation, one verdict for all of them:
#
#   sbatch -N <nodes> korvanex-fleet.sbatch <results-folder> [run options] [-- korvanex args]
#
# Each node runs `korvanex-report run` once, alone on the node (--exclusive),
# with --host set to its Slurm node name, and writes
# <results-folder>/<node>.json. Then `korvanex-report fleet` reads them,
# expecting every node of the allocation, and writes
# <results-folder>/fleet.json and fleet.md. The job ends with fleet's status:
# 0 when every node is ok, 1 when any is slow, mismatch, failed or missing.
#
# The results folder must be on a file system that every node shares. The
# programs come from KORVANEX_BIN_DIR when it is set (korvanex-report and
# korvanex side by side there), else from PATH; sbatch passes the submitting
# shell's environment on.
#
# Example: sbatch -N 16 korvanex-fleet.sbatch results -n 3 -- --normal
set -uo pipefail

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
[[ -n ${SLURM_JOB_NODELIST:-} ]] || {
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
mkdir -p -- "$results" || exit 2

# One task per node; a node whose run fails still leaves its export (or its
# absence) for fleet to judge, so the other nodes go on.
srun --ntasks-per-node=1 --ntasks="$SLURM_JOB_NUM_NODES" --kill-on-bad-exit=0 \
  bash -c 'exec "$0" run --host "$SLURMD_NODENAME" --export-json "$1/$SLURMD_NODENAME.json" "${@:2}"' \
  "$report" "$results" "${run_options[@]}" -- "$@"
echo "korvanex-fleet: the runs ended with status $?" >&2

# This allocation's exports only: an older fleet.json, or other nodes' files
# in the folder, are not read.
exports=()
for node in $(scontrol show hostnames "$SLURM_JOB_NODELIST"); do
  [[ -f $results/$node.json ]] && exports+=("$results/$node.json")
done
if ((${#exports[@]} == 0)); then
  echo "korvanex-fleet: no node wrote an export to $results" >&2
  exit 1
fi
"$report" fleet --expect "$SLURM_JOB_NODELIST" \
  --export-json "$results/fleet.json" --export-markdown "$results/fleet.md" "${exports[@]}"
