#!/usr/bin/env bash
# Every installed manual page renders without a warning under groff and
# mandoc, and names the project's version.
#   manual_pages.sh <folder of man1 pages> <version>
source "$(dirname "$0")/common.sh"
pages=$1 version=$2
command -v groff >/dev/null || skip "groff is not installed"
command -v mandoc >/dev/null || skip "mandoc is not installed"
shopt -s nullglob
list=("$pages"/*.1)
((${#list[@]})) || fail "no manual page in $pages"
for page in "${list[@]}"; do
  messages=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page: $messages"
  [[ -z $messages ]] || fail "groff warns about $page:
$messages"
  messages=$(mandoc -T lint -W style "$page" 2>&1) || fail "mandoc finds faults in $page:
$messages"
  [[ -z $messages ]] || fail "mandoc warns about $page:
$messages"
  grep -qi "^\.TH .* \"[a-z-]* $version\"" "$page" || fail "$page does not name version $version in .TH"
  echo "clean: $page"
done
