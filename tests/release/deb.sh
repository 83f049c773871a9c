#!/usr/bin/env bash
# The Debian package.
#   deb.sh lintian <package> <work folder>
#                             lintian reports no error; its temporary files
#                             stay in the work folder, removed at the end
#   deb.sh install <package>  dpkg -i: every program runs from PATH, every manual
#                             page is found, the documents and completions are in
#                             place; dpkg --purge leaves nothing behind
source "$(dirname "$0")/common.sh"
mode=$1 deb=$2

case $mode in
lintian)
  command -v lintian >/dev/null || skip "lintian is not installed"
  tmp=$3
  fresh_dir "$tmp"
  trap 'rm -rf "$tmp"' EXIT
  TMPDIR=$tmp lintian --fail-on error --display-info "$deb"
  echo "lintian: no error"
  ;;
install)
  need_root "installing a package"
  command -v man >/dev/null || skip "man (man-db) is not installed"
  package=$(dpkg-deb --field "$deb" Package)
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
    skip "$package is installed on this machine already; it is left alone"
  fi
  files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/$')
  trap 'dpkg --purge "$package" >/dev/null 2>&1 || true' EXIT
  # Minimal images exclude manual pages from every package; this one's are
  # part of what is tested.
  dpkg --path-include='/usr/share/man/*' -i "$deb"

  programs=$(grep '^/usr/bin/' <<<"$files")
  for program in $programs; do
    found=$(env -i PATH=/usr/local/bin:/usr/bin:/bin sh -c "command -v $(basename "$program")") ||
      fail "$(basename "$program") is not on PATH"
    [[ $found == "$program" ]] || fail "PATH finds $found, not $program"
  done
  status=0
  out=$( (cd / && env -i PATH=/usr/local/bin:/usr/bin:/bin korvanex --normal) 2>&1) || status=$?
  [[ $status -eq 0 ]] || fail "korvanex --normal from PATH ended with $status:
$out"
  [[ $(tail -n1 <<<"$out") == "RESULT: PASS" ]] || fail "korvanex --normal did not end with RESULT: PASS:
$out"
  echo "korvanex --normal from PATH: status 0"
  status=0
  out=$( (cd / && env -i PATH=/usr/local/bin:/usr/bin:/bin korvanex-report run -n 1 --quiet -- --normal) 2>&1) ||
    status=$?
  [[ $status -eq 0 ]] || fail "korvanex-report run -n 1 from PATH ended with $status:
$out"
  echo "korvanex-report run -n 1 from PATH: status 0"
  doc=/usr/share/doc/korvanex
  for file in $doc/README.md $doc/report-format.md $doc/changelog.gz $doc/changelog.Debian.gz $doc/copyright \
              /usr/share/bash-completion/completions/korvanex-report /usr/share/zsh/vendor-completions/_korvanex-report \
              /usr/share/fish/vendor_completions.d/korvanex-report.fish /usr/share/bash-completion/completions/korvanex \
              /usr/share/zsh/vendor-completions/_korvanex /usr/share/fish/vendor_completions.d/korvanex.fish; do
    [[ -s $file ]] || fail "the package did not install $file"
  done
  check_guide $doc/README.md "$(basename "$deb")"
  check_notices $doc/copyright CLI11 "Niels Lohmann" "License: BSD-3-clause" "License: Expat"
  zcat $doc/changelog.Debian.gz | grep -q "^korvanex ($(dpkg-deb --field "$deb" Version)) " ||
    fail "changelog.Debian.gz has no entry for the package's version"
  for program in korvanex korvanex-report; do
    completion=$(bash -c "source /usr/share/bash-completion/completions/$program && complete -p $program") ||
      fail "bash cannot load the installed completion of $program"
    echo "bash: $completion"
  done
  echo "documents and completions installed"
  for page in $(grep '^/usr/share/man/man1/.*\.1\.gz$' <<<"$files"); do
    name=$(basename "$page" .1.gz)
    where=$(man -w "$name") || fail "man -w $name finds no page"
    echo "man -w $name: $where"
  done

  dpkg --purge "$package"
  trap - EXIT
  if dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -qv 'not-installed'; then
    fail "$package is still known to dpkg after the purge"
  fi
  # Every file, and the package's own folders, must be gone; folders that
  # other packages share (/usr/bin, /usr/share/man/man1 ...) stay.
  left=""
  for file in $files; do
    if [[ -f $file || -L $file || ( -d $file && $file == */korvanex ) ]]; then
      left+=" $file"
    fi
  done
  [[ -z $left ]] || fail "left behind after the purge:$left"
  echo "purged: nothing left behind"
  ;;
*) fail "unknown mode $mode" ;;
esac
