#!/usr/bin/env bash
# Two package builds of the same sources, in fresh folders at different paths,
# give the same artefacts byte for byte. The second one runs with another
# umask and time zone as well, as another person's machine would.
#   reproducible.sh <dist of the first build> <cmake> <source folder> <second build folder> <c++ compiler>
source "$(dirname "$0")/common.sh"
first=$1 cmake=$2 source=$3 second=$4 cxx=$5
(umask 077 && TZ=Pacific/Kiritimati "$(dirname "$0")/package_build.sh" "$cmake" "$source" "$second" "$cxx" >/dev/null)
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
