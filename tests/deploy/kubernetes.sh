#!/usr/bin/env bash
# The pod templates of deploy/kubernetes/, run as Pods with `podman kube play`:
# the same containers, arguments, security context and volumes, with the
# release's container image.
#  - The Indexed Job's pod writes its node's export into the Job's own folder
#    (<name>-<uid>) on the results volume.
#  - The DaemonSet's pod writes the node's metrics to the hostPath folder,
#    measuring again every KORVANEX_INTERVAL (20 s here): the file is
#    replaced whole two times or more in 70 s, by a container that is never
#    restarted.
#  - No file of either is named with a $( that nothing expanded.
# podman does not fill in the downward API's fields (the node's name, the
# Job's labels), nor expand $(VAR) in arguments and subPathExpr; the test
# does both, as the kubelet would, with literal values. The hostPath folder
# is moved into the test's folder, so that nothing is pulled.
#   kubernetes.sh <OCI archive> <work folder> <version> <manifest folder> [why the package build made no image]
source "$(dirname "$0")/../release/common.sh"
private_var_lib "$0" "$@"
archive=$1 work=$(realpath -m "$2") version=$3 manifests=$4 reason=${5:-}
node=node-a job_name=korvanex-fleet job_uid=6d0c7c58-2a41-4c1e-9d3e-5b7f0a1e2c93
need_root "podman kube play with the image's user 65534 and its volumes"
command -v podman >/dev/null || skip "podman is not installed"
command -v runc >/dev/null || skip "runc is not installed"
command -v jq >/dev/null || skip "jq is not installed"
[[ -f $archive ]] || skip "no OCI archive in dist/: ${reason:-the package build made no image}"

fresh_dir "$work"
runroot=$(mktemp -d /tmp/korvanex-kube-test.XXXXXX)
mkdir -p "$work/tmp"
# All of podman's state in the work folder (its run-time state in a short
# temporary path; as root, its blob-info cache on the tmpfs of
# private_var_lib); file locks, not the machine's shared memory ones; runc,
# and no systemd or journald; and the ulimits this kind of host needs, which
# kube play has no option for.
cat >"$work/containers.conf" <<EOF
[containers]
default_ulimits = ["nofile=1024:1024", "nproc=1024:1024"]

[engine]
runtime = "runc"
cgroup_manager = "cgroupfs"
events_logger = "none"
lock_type = "file"
tmp_dir = "$runroot/tmp"
image_copy_tmp_dir = "$work/tmp"

[network]
network_config_dir = "$work/networks"
EOF
podman=(env CONTAINERS_CONF="$work/containers.conf" TMPDIR="$work/tmp" XDG_DATA_HOME="$work/data"
        podman --root "$work/storage" --runroot "$runroot" --storage-driver vfs)
cleanup() {
  "${podman[@]}" pod rm --all --force --time 5 >/dev/null 2>&1 || true
  rm -rf "$runroot"
}
trap cleanup EXIT
"${podman[@]}" info >"$work/info.txt" 2>&1 || skip "podman cannot run here:
$(tail -5 "$work/info.txt")"
"${podman[@]}" load -q -i "$archive"

# pod_from_template <manifest> <pod name>: the manifest's pod template as a
# Pod, the node's name filled in.
pod_from_template() {
  local yaml
  grep -qxF "          image: localhost/korvanex:$version" "$1" \
    || fail "$(basename "$1") does not run the image of this version, localhost/korvanex:$version"
  yaml=$(awk -v name="$2" '
    /^  template:$/ { on = 1; print "apiVersion: v1"; print "kind: Pod"; next }
    !on { next }
    /^    metadata:$/ { print "metadata:"; print "  name: " name; next }
    /^    / || /^$/ { print substr($0, 5); next }
    { exit }' "$1" \
    | sed -e "s/valueFrom: {fieldRef: {fieldPath: \"metadata.labels\['batch.kubernetes.io\/job-name'\]\"}}/value: $job_name/" \
          -e "s/valueFrom: {fieldRef: {fieldPath: \"metadata.labels\['batch.kubernetes.io\/controller-uid'\]\"}}/value: $job_uid/" \
          -e "s/valueFrom: {fieldRef: {fieldPath: [^}]*}}/value: $node/" \
          -e "s/\$(NODE_NAME)/$node/g" -e "s/\$(JOB_NAME)/$job_name/g" -e "s/\$(JOB_UID)/$job_uid/g" \
          -e "s/subPathExpr:/subPath:/")
  [[ $yaml == *"kind: Pod"* && $yaml != *fieldRef* && $yaml != *'$('* ]] \
    || fail "cannot make a Pod of $(basename "$1")'s template with node name $node:
$yaml"
  echo "$yaml"
}

# play <pod yaml> <container>: plays the pod and waits for the container to
# end; fails unless it ran as the manifest says (user 65534, read-only root,
# no capabilities, no privilege escalation) and ended with status 0.
play() {
  local status security
  "${podman[@]}" kube play --network none "$1" >"$1.out" 2>&1 || fail "podman kube play $1:
$(cat "$1.out")"
  security=$("${podman[@]}" inspect --format \
    '{{.Config.User}} read-only={{.HostConfig.ReadonlyRootfs}} caps={{.EffectiveCaps}} {{.HostConfig.SecurityOpt}}' "$2")
  [[ $security == "65534:65534 read-only=true caps=[] [no-new-privileges]" ]] \
    || fail "$2 does not run with the manifest's security context: $security"
  status=$(timeout 240 "${podman[@]}" wait "$2" 2>&1) || fail "waiting for $2: $status"
  [[ $status == 0 ]] || fail "$2 ended with status $status:
$("${podman[@]}" logs "$2" 2>&1 | tail -n 30)"
}

# The Job: the export, named after the node, in the Job's folder on the
# claimed volume.
pod_from_template "$manifests/korvanex-fleet-job.yaml" fleet-run >"$work/job-pod.yaml"
claim=$(sed -nE 's/^ +claimName: (.+)$/\1/p' "$work/job-pod.yaml")
"${podman[@]}" volume create "$claim" >/dev/null
results=$("${podman[@]}" volume inspect --format '{{.Mountpoint}}' "$claim")
# The volume's root as docs/fleet.md asks: group 65534, set-group-ID.
chown 65534:65534 "$results"
chmod 2775 "$results"
# podman mounts a claim whole: the Job's folder (subPathExpr) is made here
# as the kubelet makes it, by root with the mode of the volume's root, and
# mounted instead.
sub=$(sed -nE 's/^ +subPath: (.+)$/\1/p' "$work/job-pod.yaml")
[[ $sub == "$job_name-$job_uid" ]] || fail "the Job's folder on the volume is '$sub', not its name and uid"
mkdir -m "$(stat -c %a "$results")" "$results/$sub"
sed -i -e '/^ *subPath: /d' -e 's/^\( *\)persistentVolumeClaim:$/\1hostPath:/' \
    -e "s|^\\( *\\)claimName: .*|\\1path: $results/$sub|" "$work/job-pod.yaml"
play "$work/job-pod.yaml" fleet-run-korvanex
export_file=$results/$job_name-$job_uid/$node.json
[[ -f $export_file ]] || fail "no $job_name-$job_uid/$node.json on the results volume: $(ls -lR "$results")"
jq -e --arg node "$node" '.context.host == $node and (.runs | length) == 3 and all(.runs[]; .status == 0)' \
  "$export_file" >/dev/null || fail "the export is not three passing runs on $node:
$(jq -c '{host: .context.host, runs: [.runs[] | .status]}' "$export_file")"
echo "Job pod: $job_name-$job_uid/$node.json, written as user $(stat -c %u "$export_file")"

# The DaemonSet: its metrics in the node's textfile folder.
pod_from_template "$manifests/korvanex-metrics-daemonset.yaml" metrics \
  | sed -e "s|path: /var/lib/node_exporter/textfile|path: $work/textfile|" -e 's|value: "24h"|value: "20s"|' \
  >"$work/daemonset-pod.yaml"
grep -q "path: $work/textfile" "$work/daemonset-pod.yaml" || fail "the DaemonSet's hostPath has moved"
grep -q 'value: "20s"' "$work/daemonset-pod.yaml" || fail "the DaemonSet's KORVANEX_INTERVAL has moved"
! grep -Eq '^[[:space:]]*initContainers:' "$work/daemonset-pod.yaml" || fail "the DaemonSet's pod has an init container"
install -d -o 65534 -g 65534 "$work/textfile"
metrics=$work/textfile/korvanex.prom
# Every version of korvanex.prom seen in 70 s from the start of the pod: a
# run replaces the file, with new figures and a new time.
(
  end=$((SECONDS + 70))
  while ((SECONDS < end)); do
    md5sum 2>/dev/null <"$metrics" || true
    sleep 0.2
  done | sort -u >"$work/versions"
) &
watch=$!
"${podman[@]}" kube play --network none "$work/daemonset-pod.yaml" >"$work/daemonset-pod.yaml.out" 2>&1 \
  || fail "podman kube play the DaemonSet's pod:
$(cat "$work/daemonset-pod.yaml.out")"
wait "$watch"
[[ -s $metrics ]] || fail "no korvanex.prom in the textfile folder: $(ls -l "$work/textfile")
$("${podman[@]}" pod logs metrics 2>&1 | tail -n 30)"
runs=$(wc -l <"$work/versions")
((runs >= 2)) || fail "the DaemonSet's pod measured $runs times in 70 s, with KORVANEX_INTERVAL=20s:
$("${podman[@]}" logs metrics-korvanex 2>&1 | tail -n 30)"
restarts=$("${podman[@]}" inspect --format '{{.RestartCount}}' metrics-korvanex)
[[ $restarts == 0 ]] || fail "the DaemonSet's container was restarted $restarts times:
$("${podman[@]}" logs metrics-korvanex 2>&1 | tail -n 30)"
[[ $(stat -c %u "$metrics") == 65534 ]] || fail "korvanex.prom is not written by user 65534"
for line in 'korvanex_outcome{result="pass"} 1' 'korvanex_checksums_agree 1'; do
  grep -qxF "$line" "$metrics" || fail "no line '$line' in korvanex.prom:
$(cat "$metrics")"
done
if command -v promtool >/dev/null; then
  promtool check metrics <"$metrics" || fail "promtool check metrics fails on korvanex.prom"
fi
[[ $("${podman[@]}" inspect --format "{{.State.Status}}" metrics-korvanex) == running ]] \
  || fail "the measuring container does not wait for its next measurement"
unexpanded=$(find "$work/textfile" "$results" -name '*$(*')
[[ -z $unexpanded ]] || fail "a file named with an unexpanded variable: $unexpanded"
echo "DaemonSet pod: korvanex.prom in the textfile folder, measured $runs times in 70 s, never restarted"
