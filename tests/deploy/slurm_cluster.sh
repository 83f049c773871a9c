# A Slurm cluster of one machine for tests: munged, slurmctld and one slurmd
# per node (slurmd -N NAME), every node at 127.0.0.1 on a port of its own.
# Keys, configuration, state, logs, sockets and PID files all sit in one
# folder; every daemon is started in the foreground from here, so its PID is
# known, and stopped by that PID.
#
#   source slurm_cluster.sh
#   cluster_start <folder> <node>...   exports SLURM_CONF, waits for idle nodes
#   cluster_node_kill <node>           kills the node's slurmd and its jobs' processes
#   cluster_node_start <node> [cmd..]  starts its slurmd again (under cmd, e.g. taskset)
#   cluster_stop                       cancels the jobs, stops the daemons
#
# slurmd needs no cgroup file system here: processes are tracked by process
# group (proctrack/pgid), tasks are not confined (task/none), and the cgroup
# plugin that slurmd loads in any case is cgroup/v1, which mounts nothing
# until a plugin asks it to. (Its default, autodetect, stops slurmd where
# /sys/fs/cgroup is missing: "Unable to initialize cgroup plugin".)
#
# Needs root (slurmd starts jobs as their users), and common.sh's skip and
# fail.

cluster_pids=()
cluster_dir=
declare -A cluster_node_pid=()

cluster_tools_missing() {
  local tool missing=()
  for tool in munged mungekey slurmctld slurmd sbatch srun squeue sinfo scancel scontrol; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  echo "${missing[*]}"
}

# free_ports <count>: that many consecutive TCP ports nobody listens on, from
# a random start so that clusters of tests run at once do not meet.
free_ports() {
  local count=$1 base port try hex busy=" "
  # Every port in use: the local addresses in /proc/net, in hexadecimal.
  while read -r hex; do
    busy+="$((16#$hex)) "
  done < <(awk 'FNR > 1 { split($2, a, ":"); print a[2] }' /proc/net/tcp /proc/net/tcp6 2>/dev/null)
  for ((try = 0; try < 50; try++)); do
    base=$((20000 + RANDOM % 30000))
    for ((port = base; port < base + count; port++)); do
      [[ $busy == *" $port "* ]] && continue 2
    done
    seq "$base" $((base + count - 1))
    return 0
  done
  fail "no $count free consecutive ports"
}

# wait_for <seconds> <what> <command>...: runs the command every half second
# until it succeeds.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    cluster_check_alive "$what"
    sleep 0.5
  done
}

# Every daemon started is still running; else the test fails with its log.
cluster_check_alive() {
  local pid
  for pid in "${cluster_pids[@]}"; do
    kill -0 "$pid" 2>/dev/null && continue
    fail "a daemon (PID $pid) ended while waiting for $1; logs:
$(tail -n 20 "$cluster_dir"/log/*.log 2>/dev/null)"
  done
}

start_daemon() {
  local log=$1
  shift
  "$@" >>"$log" 2>&1 &
  cluster_pids+=($!)
}

cluster_start() {
  cluster_dir=$1
  shift
  local nodes=("$@") dir run ports port node i
  fresh_dir "$cluster_dir"
  chmod 700 "$cluster_dir"
  mkdir -p "$cluster_dir"/{munge,log,ctld,run,tmp,spool}
  # Unix socket paths are short (108 bytes): slurmstepd puts its sockets in
  # the spool folder. A deep folder is reached through a short link.
  run=$cluster_dir
  if ((${#cluster_dir} > 60)); then
    run=$(mktemp -u /tmp/kx-slurm.XXXXXX)
    ln -s "$cluster_dir" "$run"
    echo "$run" >"$cluster_dir/short-link"
  fi

  mungekey --create --keyfile="$cluster_dir/munge/munge.key" >>"$cluster_dir/log/munged.log" 2>&1 \
    || fail "mungekey cannot make a key: $(cat "$cluster_dir/log/munged.log")"
  start_daemon "$cluster_dir/log/munged.log" munged --foreground --force \
    --socket="$run/munge/munge.socket" --key-file="$cluster_dir/munge/munge.key" \
    --pid-file="$cluster_dir/run/munged.pid" --seed-file="$cluster_dir/munge/munged.seed" \
    --log-file="$cluster_dir/log/munged.log"
  wait_for 20 munged test -S "$run/munge/munge.socket" \
    || fail "munged made no socket: $(cat "$cluster_dir/log/munged.log")"

  mapfile -t ports < <(free_ports $((${#nodes[@]} + 1)))
  local node_lines="" node_list
  for i in "${!nodes[@]}"; do
    node_lines+="NodeName=${nodes[i]} NodeAddr=127.0.0.1 NodeHostname=${nodes[i]} Port=${ports[i + 1]} CPUs=1 RealMemory=256 State=UNKNOWN"$'\n'
  done
  node_list=$(IFS=,; echo "${nodes[*]}")
  cat >"$cluster_dir/slurm.conf" <<EOF
ClusterName=korvanex-test
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=${ports[0]}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$run/munge/munge.socket
StateSaveLocation=$run/ctld
SlurmctldPidFile=$run/run/slurmctld.pid
SlurmctldLogFile=$run/log/slurmctld.log
SlurmdSpoolDir=$run/spool/%n
SlurmdPidFile=$run/run/slurmd-%n.pid
SlurmdLogFile=$run/log/slurmd-%n.log
SlurmdParameters=config_overrides
TmpFS=$run/tmp
ProctrackType=proctrack/pgid
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/builtin
SelectType=select/linear
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=60
KillWait=5
Waittime=0
MailProg=/bin/true
$node_lines
PartitionName=test Nodes=$node_list Default=YES MaxTime=INFINITE State=UP
EOF
  echo "CgroupPlugin=cgroup/v1" >"$cluster_dir/cgroup.conf"
  export SLURM_CONF=$cluster_dir/slurm.conf
  export KORVANEX_TEST_CLUSTER=$cluster_dir

  start_daemon "$cluster_dir/log/slurmctld.out" slurmctld -D -i -f "$SLURM_CONF"
  wait_for 30 slurmctld scontrol ping || fail "slurmctld does not answer: $(tail -n 30 "$cluster_dir/log/slurmctld.log")"
  for node in "${nodes[@]}"; do
    mkdir -p "$cluster_dir/spool/$node"
    cluster_node_start "$node"
  done
  wait_for 60 "idle nodes" cluster_idle "${#nodes[@]}" \
    || fail "the nodes are not idle: $(sinfo -N 2>&1)
$(tail -n 20 "$cluster_dir"/log/slurm*.log)"
}

# Every daemon and job of the cluster carries KORVANEX_TEST_CLUSTER (its
# folder) in its environment. A node's slurmd carries KORVANEX_TEST_NODE as
# well; the step daemons it starts have an empty environment, and their
# tasks carry SLURMD_NODENAME.
cluster_node_start() {
  local node=$1
  shift
  start_daemon "$cluster_dir/log/slurmd-$node.out" env KORVANEX_TEST_NODE="$node" "$@" \
    slurmd -D -N "$node" -f "$SLURM_CONF"
  cluster_node_pid[$node]=${cluster_pids[-1]}
}

# The processes of a node: its slurmd, its step daemons and their tasks.
node_processes() {
  local environ pid ppid vars
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" ]] && continue
    vars=$(tr '\0' '\n' 2>/dev/null <"$environ") || continue
    grep -qxF "KORVANEX_TEST_CLUSTER=$cluster_dir" <<<"$vars" || continue
    grep -qxE "(KORVANEX_TEST_NODE|SLURMD_NODENAME)=$1" <<<"$vars" || continue
    echo "$pid"
    # A task's step daemon, whose environment is empty.
    ppid=$(awk '{ print $4 }' "/proc/$pid/stat" 2>/dev/null) || continue
    [[ $(tr '\0' ' ' 2>/dev/null <"/proc/$ppid/cmdline") == slurmstepd:* ]] && echo "$ppid"
  done
  return 0
}

# As a crashed node: slurmd and everything it started die at once.
cluster_node_kill() {
  local node=$1 pid pids
  pids=$(node_processes "$node")
  # shellcheck disable=SC2086
  [[ -z $pids ]] || kill -KILL $pids 2>/dev/null || true
  pid=${cluster_node_pid[$node]}
  wait "$pid" 2>/dev/null || true
  local i
  for i in "${!cluster_pids[@]}"; do
    [[ ${cluster_pids[i]} == "$pid" ]] && unset 'cluster_pids[i]'
  done
  cluster_pids=("${cluster_pids[@]}")
  unset 'cluster_node_pid[$node]'
}

# node_state <node>: its state in sinfo (idle, alloc, down*, drain...).
node_state() {
  sinfo -h -N -n "$1" -o %t 2>/dev/null | head -n 1
}

cluster_idle() {
  [[ $(sinfo -h -N -t idle -o %N | sort -u | wc -l) -eq $1 ]]
}

no_jobs() {
  [[ -z $(squeue -h -o %i 2>/dev/null) ]]
}

# Cancels what still runs, then stops the daemons, slurmd first, each by its
# PID: TERM, and KILL after ten seconds.
cluster_stop() {
  [[ -n $cluster_dir ]] || return 0
  if ((${#cluster_pids[@]} > 2)); then
    scancel --full --quiet --user=root 2>/dev/null || true
    local deadline=$((SECONDS + 20))
    while ! no_jobs && ((SECONDS < deadline)); do sleep 0.5; done
  fi
  local i pid
  for ((i = ${#cluster_pids[@]} - 1; i >= 0; i--)); do
    pid=${cluster_pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    local deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.2; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  cluster_pids=()
  if [[ -f $cluster_dir/short-link ]]; then
    rm -f "$(cat "$cluster_dir/short-link")"
  fi
}
