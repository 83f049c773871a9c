#!/usr/bin/env bash
# The notices in the headers of the header-only libraries that the compiler
# reads for korvanex-report (header_libraries.txt): in each header the compiler
# reads for the library's `#include`, every SPDX-FileCopyrightText and
# "Copyright (c)" statement, every SPDX-License-Identifier, and a licence the
# header's text says some of its code is under ("licensed under the Apache
# License 2.0"). One line a statement, tab-separated:
#   <copyright statement, years as the header gives them>  <its header's licences, SPDX names>  <header>
# the header named under the include folder; sorted, each line once.
#   header_notices.sh <c++ compiler>
set -euo pipefail
export LC_ALL=C
cxx=$1
here=$(dirname "$0")

while read -r package header; do
  files=$("$cxx" -std=c++17 -x c++ -M - <<<"#include <$header>" | tr ' \\' '\n\n' | grep '^/' | xargs realpath |
          sort -u | comm -12 - <(dpkg -L "$package" | sort -u))
  [[ -n $files ]] || { echo "header_notices: the compiler reads no header of $package for <$header>" >&2; exit 1; }
  for file in $files; do
    awk -v header="${file#/usr/include/}" '
      function add_licence(name) { if (index(" " licences " ", " " name " ") == 0) licences = licences (licences == "" ? "" : " ") name }
      function add_holder(text) {
        sub(/^[ \t]+/, "", text); sub(/[ \t.]+$/, "", text)
        if (!(text in seen)) { seen[text] = 1; holders[++count] = text }
      }
      /SPDX-FileCopyrightText:/ { line = $0; sub(/.*SPDX-FileCopyrightText:/, "", line); add_holder(line); next }
      /SPDX-License-Identifier:/ {
        line = $0; sub(/.*SPDX-License-Identifier:[ \t]*/, "", line); sub(/[ \t]+$/, "", line)
        n = split(line, ids, /[ \t]+(AND|and|OR|or|WITH)[ \t]+|[()]/)
        for (i = 1; i <= n; i++) if (ids[i] != "") add_licence(ids[i])
        next }
      /Copyright \([cC]\)/ { line = $0; sub(/.*Copyright \([cC]\)/, "", line); add_holder(line) }
      /[Ll]icensed under the Apache License,? (2\.0|[Vv]ersion 2\.0)/ { add_licence("Apache-2.0") }
      /[Ll]icensed under the MIT [Ll]icense|distributed under the MIT [Ll]icense/ { add_licence("MIT") }
      END {
        if (count == 0 || licences == "") { print "header_notices: " header " names no copyright holder or no licence" > "/dev/stderr"; exit 1 }
        for (i = 1; i <= count; i++) print holders[i] "\t" licences "\t" header
      }' "$file"
  done
done < <(awk '!/^#/ && NF' "$here/header_libraries.txt") | sort -u
