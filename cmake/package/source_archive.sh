#!/usr/bin/env bash
# Writes the source archive of a release: the source tree the package build
# runs from, as korvanex-VERSION/..., without what is no source:
#   - .git (a folder, or the file of a git worktree);
#   - what the top .gitignore names (read as find patterns: "/x" and "a/b"
#     from the top, "x" at any depth, "x/" folders only; "!" is refused);
#   - every folder that holds a CMakeCache.txt (a build folder, wherever it is).
# Names are sorted, owners root, modes 644 (755 where the owner may run the
# file), times SOURCE_DATE_EPOCH, hard links stored as files, gzip without a
# name or time. So the bytes depend only on the files' names, contents and
# executable bits: a git checkout and an exported copy of it (no .git) give
# the same archive.
#   source_archive.sh <source tree> <archive.tar.gz> <version>
# Environment: SOURCE_DATE_EPOCH.
set -euo pipefail
export LC_ALL=C
source=$1 archive=$2 version=$3
epoch=$SOURCE_DATE_EPOCH

prune=(-name .git -o -type d -exec test -e '{}/CMakeCache.txt' ';')
if [[ -f $source/.gitignore ]]; then
  while IFS= read -r pattern; do
    pattern=$(sed -e 's/[[:space:]]*$//' <<<"$pattern")
    [[ -n $pattern && $pattern != '#'* ]] || continue
    if [[ $pattern == '!'* ]]; then
      echo "source_archive: .gitignore re-includes with '$pattern', which is not read here" >&2
      exit 1
    fi
    test=()
    if [[ $pattern == */ ]]; then
      test=(-type d)
      pattern=${pattern%/}
    fi
    if [[ $pattern == */* ]]; then
      test+=(-path "./${pattern#/}")
    else
      test+=(-name "$pattern")
    fi
    prune+=(-o "(" "${test[@]}" ")")
  done <"$source/.gitignore"
fi

tmp=$archive.tmp
(cd "$source" && find . "(" "${prune[@]}" ")" -prune -o "(" -type f -o -type l ")" -print0) | sort -z |
  tar -C "$source" --null --no-recursion -T - --transform "flags=r;s|^\./|korvanex-$version/|" \
      --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --mode=u=rwX,go=rX --hard-dereference \
      --format=gnu -cf - | gzip -n -9 >"$tmp"
mv "$tmp" "$archive"
