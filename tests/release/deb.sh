#!/usr/bin/env bash
# The Debian package.
#   deb.sh contents <package> <CHANGELOG.md> <work folder>
#                             the control fields (Built-Using, the description,
#                             Depends), the copyright file (debian/copyright: the
#                             notices of the headers compiled in, not those of the
#                             libraries' build tools, tests and packaging), and the
#                             changelogs (debian/changelog and CHANGELOG.md)
#   deb.sh hardening <package> <work folder> <c++ compiler>
#                             hardening-check passes on every program: PIE, stack
#                             protector, fortified functions, relro, immediate
#                             binding, and control-flow protection where the
#                             toolchain can link it
#   deb.sh lintian <package> <work folder>
#                             lintian reports no error and no warning but
#                             initial-upload-closes-no-bugs; its temporary files
#                             stay in the work folder, removed at the end
#   deb.sh install <package>  dpkg -i: every program runs from PATH, every manual
#                             page is found, the documents and completions are in
#                             place; dpkg --purge leaves nothing behind
source "$(dirname "$0")/common.sh"
mode=$1 deb=$2

case $mode in
contents)
  changelog=$3 work=$4
  fresh_dir "$work"
  dpkg-deb -x "$deb" "$work/root"
  doc=$work/root/usr/share/doc/korvanex
  version=$(dpkg-deb --field "$deb" Version)
  dpkg-deb --field "$deb" Description | grep -q 'korvanex-report' ||
    fail "the description does not name korvanex-report: $(dpkg-deb --field "$deb" Description)"
  built_using=$(dpkg-deb --field "$deb" Built-Using)
  for package in libcli11-dev nlohmann-json3-dev; do
    source=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "$package")
    [[ ", $built_using, " == *", $source, "* ]] || fail "Built-Using ($built_using) does not name $source"
  done
  echo "Built-Using: $built_using; the description names korvanex-report"
  # The oldest releases the guide names, Debian 12 and Ubuntu 22.04, have
  # these versions: Depends must ask for no newer one.
  depends=$(dpkg-deb --field "$deb" Depends)
  for entry in "libc6 2.35" "libstdc++6 12" "libgomp1 12" "libgcc-s1 12"; do
    read -r library oldest <<<"$entry"
    minimum=$(grep -oE "(^|, )${library//+/\\+} \(>= [^)]+\)" <<<"$depends" |
              sed -E 's/.*>= ([^)]+)\)$/\1/') || continue
    dpkg --compare-versions "$minimum" le "$oldest" ||
      fail "Depends ($depends) asks for $library $minimum; the guide promises Debian 12 and Ubuntu 22.04 ($oldest)"
  done
  echo "Depends: $depends"
  # The copyright lines of the headers compiled in, and none of those that the
  # libraries' Debian copyright files give for their build tools, tests and
  # packaging; each checked where the library's copyright file has it.
  holders=(
    "libcli11-dev|in|University of Cincinnati"
    "libcli11-dev|out|Lars Bilke"
    "libcli11-dev|out|Jose Luis Rivero"
    "nlohmann-json3-dev|in|Niels Lohmann"
    "nlohmann-json3-dev|in|Florian Loitsch"
    "nlohmann-json3-dev|in|Hoehrmann"
    "nlohmann-json3-dev|in|The Abseil Authors"
    "nlohmann-json3-dev|in|Evan Nemerson"
    "nlohmann-json3-dev|out|Muri Nicanor"
    "nlohmann-json3-dev|out|Erik Edlund"
    "nlohmann-json3-dev|out|University of Illinois"
  )
  for entry in "${holders[@]}"; do
    IFS='|' read -r package where holder <<<"$entry"
    [[ $where == in ]] || grep -qF -- "$holder" "/usr/share/doc/$package/copyright" || continue
    if [[ $where == in ]]; then
      grep -qF -- "$holder" "$doc/copyright" || fail "copyright lacks $holder ($package):
$(cat "$doc/copyright")"
    else
      ! grep -qF -- "$holder" "$doc/copyright" ||
        fail "copyright names $holder ($package), whose files are not compiled in"
    fi
  done
  # Korvanex's own paragraphs name the holder of LICENSE, next to CHANGELOG.md.
  own=$(sed -n 's/^Copyright (c) //p' "$(dirname "$changelog")/LICENSE" | head -n 1)
  [[ -n $own ]] || fail "LICENSE has no copyright line"
  [[ $(grep -c -x "Copyright: $own" "$doc/copyright") -eq 2 ]] ||
    fail "copyright does not name LICENSE's holder ($own) for both programs:
$(cat "$doc/copyright")"
  source_tree=$(dirname "$changelog")
  cmp "$doc/copyright" "$source_tree/debian/copyright" || fail "the copyright file is not debian/copyright"
  for licence in Expat BSD-3-clause Apache-2.0; do
    grep -qx "License: $licence" "$doc/copyright" || fail "copyright has no text of the licence $licence"
  done
  echo "copyright: the paragraphs of the headers compiled in, with their licences"
  # The changelogs: debian/changelog as changelog.Debian.gz, whose newest entry
  # is the package's version; CHANGELOG.md as changelog.gz.
  zcat "$doc/changelog.Debian.gz" | cmp - "$source_tree/debian/changelog" ||
    fail "changelog.Debian.gz is not debian/changelog"
  zcat "$doc/changelog.Debian.gz" | head -n 1 | grep -qF "korvanex ($version) " ||
    fail "changelog.Debian.gz's newest entry is not $version"
  zcat "$doc/changelog.gz" | cmp - "$changelog" || fail "changelog.gz is not CHANGELOG.md"
  echo "changelog.Debian.gz: debian/changelog, at $version; changelog.gz: CHANGELOG.md"
  ;;
hardening)
  command -v hardening-check >/dev/null || skip "hardening-check (devscripts) is not installed"
  work=$3
  fresh_dir "$work"
  dpkg-deb -x "$deb" "$work/root"
  cxx=$4
  programs=("$work"/root/usr/bin/*)
  [[ ${#programs[@]} -ge 2 ]] || fail "the package has no programs in /usr/bin"
  # Control-flow protection shows as the IBT and SHSTK property, which the
  # linker keeps only when every object has it, the C library's start files
  # too: where even an empty program built with -fcf-protection lacks it (as
  # on Debian 12), the toolchain cannot give it, and it is not asked for.
  options=()
  printf 'int main() { return 0; }\n' >"$work/probe.cpp"
  "$cxx" -fcf-protection "$work/probe.cpp" -o "$work/probe" || fail "$cxx cannot link with -fcf-protection"
  if ! readelf --notes "$work/probe" | grep -q 'x86 feature: IBT, SHSTK'; then
    options+=(--nocfprotection)
    echo "note: an empty program linked with -fcf-protection lacks the IBT and SHSTK property here" \
         "(the C library's start files have none): control-flow protection is not checked"
  fi
  hardening-check "${options[@]}" "${programs[@]}" || fail "hardening-check finds a protection missing"
  echo "hardening-check ${options[*]}: every protection in ${programs[*]##*/}"
  ;;
lintian)
  command -v lintian >/dev/null || skip "lintian is not installed"
  tmp=$3
  fresh_dir "$tmp"
  trap 'rm -rf "$tmp"' EXIT
  # No error and no warning but the one README explains: the package is not
  # uploaded to Debian, so its changelog closes no bug.
  TMPDIR=$tmp lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs --display-info "$deb"
  echo "lintian: no error, no warning but initial-upload-closes-no-bugs"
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
