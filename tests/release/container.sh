#!/usr/bin/env bash
# The container image from dist/: its labels and entry point, and a default
# run under a 512 MiB memory limit, which sizes its buffer to fit the limit.
#   container.sh <OCI archive> <work folder> <version>
source "$(dirname "$0")/common.sh"
archive=$1 work=$2 version=$3
command -v podman >/dev/null || skip "podman is not installed"
[[ -f $archive ]] || skip "no OCI archive in dist/ (the package build found no podman)"
command -v runc >/dev/null || skip "runc is not installed"

fresh_dir "$work"
runroot=$(mktemp -d /tmp/korvanex-podman-test.XXXXXX)
trap 'rm -rf "$runroot"' EXIT
podman=(podman --root "$work/storage" --runroot "$runroot" --storage-driver vfs --events-backend none)
"${podman[@]}" info >"$work/info.txt" 2>&1 || skip "podman cannot run here:
$(tail -5 "$work/info.txt")"
tag=localhost/korvanex:$version
"${podman[@]}" load -q -i "$archive"

for label in "org.opencontainers.image.version=$version" "org.opencontainers.image.licenses=MIT"; do
  value=$("${podman[@]}" image inspect --format "{{index .Labels \"${label%%=*}\"}}" "$tag")
  [[ $value == "${label#*=}" ]] || fail "label ${label%%=*} is '$value', not '${label#*=}'"
done
source_label=$("${podman[@]}" image inspect --format '{{index .Labels "org.opencontainers.image.source"}}' "$tag")
[[ -n $source_label ]] || fail "no org.opencontainers.image.source label"
entrypoint=$("${podman[@]}" image inspect --format '{{json .Config.Entrypoint}}' "$tag")
[[ $entrypoint == '["/korvanex"]' ]] || fail "entry point $entrypoint"

status=0
out=$("${podman[@]}" run --rm --network none --runtime runc --memory 512m \
      --ulimit nofile=1024:1024 --ulimit nproc=1024:1024 "$tag" 2>&1) || status=$?
[[ $status -eq 0 ]] || fail "the default run in the container ended with $status:
$out"
echo "$out"
memory=$(grep '^    memory  ' <<<"$out") || fail "no memory line"
total=$(sed -E 's/^ *memory +([0-9.]+) GiB total.*/\1/' <<<"$memory")
awk -v t="$total" 'BEGIN { exit !(t > 0 && t <= 0.5) }' || fail "memory line shows $total GiB, not at most 0.5: $memory"
bytes=$(sed -nE 's/^ *buffer +[0-9.]+ MiB \(([0-9]+) bytes\).*/\1/p' <<<"$out")
[[ -n $bytes ]] || fail "no buffer line"
# The buffer and the program must fit in the limit, with room to spare.
((bytes <= 512 * 1048576 * 4 / 10)) || fail "buffer of $bytes bytes does not fit a 512 MiB limit"
echo "under --memory 512m: $total GiB total, buffer $bytes bytes, status 0"
