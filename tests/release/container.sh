#!/usr/bin/env bash
# The container image from dist/: the archive is an OCI layout and a Docker
# archive at once, and `podman load` takes each of the two layouts alone; its
# manifests carry the labels as annotations; its labels, user, contents and
# entry point; a default run under a 512 MiB memory limit, which sizes its
# buffer to fit the limit; and korvanex-report writing into a mounted folder
# as the image's user. podman keeps all its state in the work folder (its
# run-time state in a short temporary path, removed at the end), and never
# runs as root outside a mount namespace of the test's own (see
# private_var_lib).
#   container.sh <OCI archive> <work folder> <version> [why the package build made no image]
source "$(dirname "$0")/common.sh"
private_var_lib "$0" "$@"
archive=$1 work=$(realpath -m "$2") version=$3 reason=${4:-}
command -v podman >/dev/null || skip "podman is not installed"
[[ -f $archive ]] || skip "no OCI archive in dist/: ${reason:-the package build made no image}"
command -v runc >/dev/null || skip "runc is not installed"
command -v jq >/dev/null || skip "jq is not installed"

fresh_dir "$work"
runroot=$(mktemp -d /tmp/korvanex-podman-test.XXXXXX)
podman=(env CONTAINERS_CONF="$work/containers.conf" TMPDIR="$work/tmp" XDG_DATA_HOME="$work/data"
        podman --root "$work/storage" --runroot "$runroot" --storage-driver vfs)
cleanup() {
  "${podman[@]}" image unmount --all >/dev/null 2>&1 || true
  rm -rf "$runroot"
}
trap cleanup EXIT
mkdir -p "$work/tmp"
printf '%s\n' '[engine]' 'lock_type = "file"' "tmp_dir = \"$runroot/tmp\"" "image_copy_tmp_dir = \"$work/tmp\"" \
       'events_logger = "none"' '[network]' "network_config_dir = \"$work/networks\"" >"$work/containers.conf"
"${podman[@]}" info >"$work/info.txt" 2>&1 || skip "podman cannot run here:
$(tail -5 "$work/info.txt")"
tag=localhost/korvanex:$version

# The manifest, read from the archive with the index's entry for it: the
# config's labels as annotations, and no empty base image annotations.
members=$(tar -tf "$archive" | sort)
for member in ./oci-layout ./index.json ./manifest.json; do
  grep -qxF "$member" <<<"$members" || fail "no $member in the archive: $members"
done
index=$(tar -xOf "$archive" ./index.json)
jq -e '.manifests | length == 1' <<<"$index" >/dev/null || fail "the index does not name one manifest: $index"
digest=$(jq -r '.manifests[0].digest | ltrimstr("sha256:")' <<<"$index")
manifest=$(tar -xOf "$archive" "./blobs/sha256/$digest") || fail "the index names no manifest in the archive: $index"
[[ $(tar -xOf "$archive" "./blobs/sha256/$digest" | sha256sum | cut -d' ' -f1) == "$digest" ]] ||
  fail "the manifest's bytes do not have the digest the index names, sha256:$digest"
config=$(jq -r '.config.digest | ltrimstr("sha256:")' <<<"$manifest")
labels=$(tar -xOf "$archive" "./blobs/sha256/$config" | jq -cS '.config.Labels')
[[ $(jq -cS '.annotations' <<<"$manifest") == "$labels" ]] || fail "the manifest's annotations are not the labels:
$(jq -cS '.annotations' <<<"$manifest")
labels: $labels"
jq -e --argjson labels "$labels" '.manifests[0].annotations | contains($labels)' <<<"$index" >/dev/null ||
  fail "the index's entry does not carry the labels as annotations: $index"
jq -e --arg tag "$tag" '.manifests[0].annotations["org.opencontainers.image.ref.name"] == $tag' \
  <<<"$index" >/dev/null ||
  fail "the index's entry does not name $tag: $index"
echo "annotations of the manifest and of its entry in the index: the $(jq length <<<"$labels") labels"
# The Docker archive's manifest.json: the same config and layers, and the tag.
docker=$(tar -xOf "$archive" ./manifest.json)
expected=$(jq -c --arg config "blobs/sha256/$config" --arg tag "$tag" \
  '[{Config: $config, RepoTags: [$tag], Layers: [.layers[].digest | "blobs/sha256/" + ltrimstr("sha256:")]}]' \
  <<<"$manifest")
[[ $(jq -c . <<<"$docker") == "$expected" ]] || fail "manifest.json is not the Docker archive's manifest of the image:
$docker
expected: $expected"

# Each layout alone, as a loader that reads only that one sees the archive:
# `docker load` before OCI layouts reads manifest.json alone.
for layout in oci docker; do
  copy=$work/$layout-only.tar
  cp "$archive" "$copy"
  case $layout in
  oci) tar --delete -f "$copy" ./manifest.json ;;
  docker) tar --delete -f "$copy" ./index.json ./oci-layout ;;
  esac
  out=$("${podman[@]}" load -i "$copy" 2>&1) || fail "podman load of the $layout layout alone failed:
$out"
  grep -qxF "Loaded image: $tag" <<<"$out" || fail "podman load of the $layout layout did not load $tag:
$out"
  id=$("${podman[@]}" image inspect --format '{{.Id}}' "$tag")
  [[ $id == "$config" ]] || fail "the $layout layout loads image $id, not the config's $config"
  "${podman[@]}" rmi "$tag" >/dev/null
  echo "podman load of the $layout layout alone: $tag, image $id"
done
"${podman[@]}" load -q -i "$archive"

inspect() { "${podman[@]}" image inspect --format "$1" "$tag"; }
label() { inspect "{{index .Labels \"org.opencontainers.image.$1\"}}"; }
[[ $(label version) == "$version" ]] || fail "label version is '$(label version)', not '$version'"
[[ $(label licenses) == MIT* ]] || fail "label licenses '$(label licenses)' does not start with MIT"
[[ $(label created) =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z$ ]] || fail "label created is '$(label created)'"
for key in title description url documentation source; do
  [[ -n $(label $key) ]] || fail "no label org.opencontainers.image.$key"
done
labels=$(inspect '{{json .Labels}}')
! grep -q 'io.buildah' <<<"$labels" || fail "builder labels left: $labels"
[[ $(inspect '{{json .Config.Entrypoint}}') == '["/korvanex"]' ]] || fail "entry point $(inspect '{{json .Config.Entrypoint}}')"
[[ $(inspect '{{.Config.User}}') == 65534:65534 ]] || fail "runs as '$(inspect '{{.Config.User}}')', not 65534:65534"

root=$("${podman[@]}" image mount "$tag")
mapfile -t documents < <(listed_documents)
for file in korvanex korvanex-report "${documents[@]/#/usr/share/doc/korvanex/}" \
            usr/share/doc/korvanex/THIRD-PARTY-NOTICES; do
  [[ -s $root/$file ]] || fail "the image has no /$file"
done
grep -q 'GNU C Library' "$root/usr/share/doc/korvanex/THIRD-PARTY-NOTICES" || fail "the notices do not name glibc"
"${podman[@]}" image unmount "$tag" >/dev/null
echo "labels, user 65534, /korvanex, /korvanex-report, the notices and the documents (${documents[*]}): as expected"

run=("${podman[@]}" run --rm --network none --runtime runc --ulimit nofile=1024:1024 --ulimit nproc=1024:1024)
status=0
out=$("${run[@]}" --memory 512m "$tag" 2>&1) || status=$?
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

# korvanex-report, as user 65534: its runs in the image's temporary folder,
# and its output in a mounted folder.
mkdir -p "$work/out"
chmod 777 "$work/out"
companion=("${run[@]}" -v "$work/out:/out" --entrypoint /korvanex-report "$tag")
outputs=(--save /out/runs)
if "${companion[@]}" run --help 2>/dev/null | grep -q -- '--export-json'; then
  outputs+=(--export-json /out/run.json)
fi
for with_outputs in no yes; do
  extra=()
  [[ $with_outputs == no ]] || extra=("${outputs[@]}")
  status=0
  out=$("${companion[@]}" run -n 1 --quiet "${extra[@]}" -- --normal 2>&1) || status=$?
  [[ $status -eq 0 ]] || fail "korvanex-report run -n 1 ${extra[*]} in the container ended with $status:
$out"
  echo "korvanex-report run -n 1 ${extra[*]:-(in a temporary folder)}: status 0"
done
[[ -s $work/out/runs/run-1.txt ]] || fail "no report in the mounted folder: $(ls -R "$work/out")"
if [[ ${outputs[*]} == *--export-json* ]]; then
  grep -q '"schema"' "$work/out/run.json" || fail "no run record in the mounted folder"
fi
echo "korvanex-report wrote to the mounted folder as user 65534: $(cd "$work/out" && find . -type f | sort | xargs)"
