#!/usr/bin/env bash
# Two package builds of the same sources, in fresh folders at different paths,
# give the same artefacts byte for byte. The second one runs with another
# umask and time zone as well, as another person's machine would, and on
# another filesystem: a tmpfs, where one can be mounted (as root), since
# sizes that a filesystem reports differ from one to another.
#   reproducible.sh <dist of the first build> <cmake> <source folder> <second build folder> <c++ compiler>
#                   <container ON|OFF>
source "$(dirname "$0")/common.sh"
first=$1 cmake=$2 source=$3 second=$4 cxx=$5 container=$6
# On a tmpfs mounted at $second/tmpfs, or on the first build's filesystem.
build=("$(dirname "$0")/package_build.sh" "$cmake" "$source" "$second/tmpfs/build" "$cxx" "$container")
fresh_dir "$second"
first_fs=$(stat -f -c %T "$first")
if [[ $(id -u) -eq 0 && $first_fs != tmpfs ]] && private_mounts_possible; then
  # The tmpfs lives in a mount namespace of its own and ends with it; the
  # second build's artefacts are copied out first.
  unshare --mount --propagation private bash -c '
    set -e
    second=$1
    shift
    mkdir -p "$second/tmpfs"
    mount -t tmpfs -o size=8g,mode=755 korvanex-reproducible "$second/tmpfs"
    echo "second build on $(stat -f -c %T "$second/tmpfs")"
    (umask 077 && TZ=Pacific/Kiritimati "$@" >/dev/null)
    cp -a "$second/tmpfs/build/dist" "$second/dist"' bash "$second" "${build[@]}" ||
    fail "the second package build, on a tmpfs, failed"
else
  if [[ $first_fs == tmpfs ]]; then
    echo "note: the first build is on a tmpfs already; the second one is built on the same kind of filesystem"
  else
    echo "note: no tmpfs can be mounted here (that needs root and a mount namespace of its own); the second build is on $first_fs too"
  fi
  (umask 077 && TZ=Pacific/Kiritimati "${build[@]}" >/dev/null)
  cp -a "$second/tmpfs/build/dist" "$second/dist"
fi
echo "first build on $first_fs"
a=$(cd "$first" && find . -type f | sort)
b=$(cd "$second/dist" && find . -type f | sort)
[[ $a == "$b" ]] || fail "the builds made different files:
$a
---
$b"
differ=""
for file in $a; do
  if cmp -s "$first/$file" "$second/dist/$file"; then
    echo "same: $file"
  else
    differ+=" $file"
  fi
done
[[ -z $differ ]] || fail "differ between $first and $second/dist:$differ"
