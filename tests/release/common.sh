# Shared by the release tests: messages, skipping and unpacking.
set -euo pipefail
export LC_ALL=C

# skip <reason>: ctest counts status 77 as skipped and shows the reason.
skip() {
  echo "SKIPPED: $*"
  exit 77
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need_root() {
  [[ $(id -u) -eq 0 ]] || skip "$* needs root (CI runs as root)"
}

# private_mounts_possible: whether a mount namespace of its own, with private
# propagation, can be made here (as root, with unshare; not in a chroot whose
# root is no mount point).
private_mounts_possible() {
  command -v unshare >/dev/null && unshare --mount --propagation private true 2>/dev/null
}

# no_private_mounts_reason: why podman is not run as root here.
no_private_mounts_reason() {
  echo "podman, run as root, writes its blob-info cache in /var/lib/containers, which no option moves," \
       "and no mount namespace of its own (unshare --mount) can be made here to keep it off the machine"
}

# private_var_lib "$0" "$@": as root, runs the test script again in a mount
# namespace of its own with a tmpfs over /var/lib. podman keeps a blob-info
# cache in /var/lib/containers/cache, which no option moves; so the cache goes
# with the namespace. Where no namespace can be made, it skips the test; once
# inside, or as another user, it returns (podman then keeps that cache in
# XDG_DATA_HOME, which the test points into its folder).
private_var_lib() {
  if [[ $(id -u) -eq 0 && -z ${KORVANEX_PRIVATE_VAR_LIB:-} ]]; then
    private_mounts_possible || skip "$(no_private_mounts_reason)"
    exec unshare --mount --propagation private env KORVANEX_PRIVATE_VAR_LIB=1 \
        bash -c 'mount -t tmpfs -o size=16m,mode=755 korvanex-var-lib /var/lib && exec "$0" "$@"' "$@"
  fi
}

# private_podman_cache "$0" "$@": the same for a script that needs the rest
# of /var/lib (a package build reads dpkg's database there): a tmpfs over
# /var/lib/containers alone, where podman keeps that cache. Where no
# namespace can be made, it returns: the package build's probe then leaves the
# image out, and runs no podman, for the same reason.
private_podman_cache() {
  if [[ $(id -u) -eq 0 && -z ${KORVANEX_PRIVATE_PODMAN_CACHE:-} ]] && private_mounts_possible; then
    mkdir -p -m 700 /var/lib/containers
    exec unshare --mount --propagation private env KORVANEX_PRIVATE_PODMAN_CACHE=1 \
        bash -c 'mount -t tmpfs -o size=16m,mode=700 korvanex-podman-cache /var/lib/containers && exec "$0" "$@"' "$@"
  fi
}

# fresh_dir <path>: an empty folder.
fresh_dir() {
  rm -rf "$1"
  mkdir -p "$1"
}

# expect_line <file> <line>: the file has this whole line.
expect_line() {
  grep -qxF -- "$2" "$1" || fail "no line '$2' in:
$(cat "$1")"
}

# check_guide <README> <artefact's file name>: the user guide, not the
# source tree's README: it names this version's artefact and no build folder.
check_guide() {
  grep -qF -- "$2" "$1" || fail "$1 does not name $2"
  ! grep -n 'build/' "$1" || fail "$1 points into a build folder"
}

# check_notices <THIRD-PARTY-NOTICES> <library>...: each library named.
check_notices() {
  local notices=$1 library
  shift
  for library in "$@"; do
    grep -qF -- "$library" "$notices" || fail "$notices does not name $library"
  done
}

# listed_documents: the names of the documents that every artefact carries,
# from the package build's one list of them.
listed_documents() {
  awk '!/^#/ && NF && $1 != "-" { print $1 }' "$(dirname "${BASH_SOURCE[0]}")/../../cmake/package/documents.txt"
}
