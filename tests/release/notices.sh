#!/usr/bin/env bash
# The notices against a fresh scan of the headers the compiler reads
# (cmake/package/header_notices.sh): debian/copyright is what copyright.sh
# writes from them today; the tarball's THIRD-PARTY-NOTICES, the zip's and
# the .deb's copyright represent every notice of those headers (its copyright
# statement, years as the header gives them, and the text of each licence it
# names). The check is first shown to refuse notices with a statement, a year
# or a licence text missing. The zip's notices name every DLL the .exe files
# import, and carry no LGPL text; the tarball's, for its static glibc, do.
#   notices.sh <dist folder> <version> <source tree> <c++ compiler> <MinGW objdump> <work folder>
source "$(dirname "$0")/common.sh"
dist=$1 version=$2 source=$3 cxx=$4 objdump=$5 work=$6
package=$source/cmake/package
fresh_dir "$work"

scan=$("$package/header_notices.sh" "$cxx")
echo "$(wc -l <<<"$scan") notices in the headers compiled in:"
cut -f1,2 <<<"$scan" | sort -u | sed 's/^/  /'

"$package/copyright.sh" "$cxx" >"$work/copyright" || fail "copyright.sh failed"
diff -u "$source/debian/copyright" "$work/copyright" ||
  fail "debian/copyright is not what the headers compiled in give now; write it again with
  cmake/package/copyright.sh c++ >debian/copyright.new && mv debian/copyright.new debian/copyright"
echo "debian/copyright: as copyright.sh writes it from the headers compiled in"

source "$package/licences.sh"
# unrepresented <file> <notices|copyright>: the scanned notices the file does
# not represent, one a line; nothing when it represents them all. In the
# notices a licence's text is a "==== NAME: the licence text ====" section;
# in a copyright file, a stand-alone "License: NAME" paragraph.
unrepresented() {
  local file=$1 form=$2 statement licences licence name heading
  while IFS=$'\t' read -r statement licences _; do
    grep -qF -- "$statement" "$file" || echo "the statement '$statement'"
    for licence in $licences; do
      name=$(dep5_name "$licence")
      if [[ $form == notices ]]; then
        heading="==== $name: the licence text ===="
      else
        heading="License: $name"
      fi
      grep -qxF -- "$heading" "$file" || echo "the text of $licence ('$statement')"
    done
  done < <(cut -f1,2 <<<"$scan" | sort -u)
}

tarball=korvanex-$version-linux-x86_64
tar -C "$work" -xzf "$dist/$tarball.tar.gz" "$tarball/THIRD-PARTY-NOTICES"
portable=$work/$tarball/THIRD-PARTY-NOTICES
# The check refuses notices with one part taken away.
faults=(
  "the Abseil authors' statement|/The Abseil Authors/d"
  "CLI11's years as the headers give them|s/2017-2021, University of Cincinnati/2017-2020, University of Cincinnati/"
  "the Apache licence's text|/^==== Apache-2.0: the licence text ====\$/d"
)
for entry in "${faults[@]}"; do
  IFS='|' read -r what edit <<<"$entry"
  sed -e "$edit" "$portable" >"$work/faulty"
  ! cmp -s "$work/faulty" "$portable" || fail "the fixture without $what is the notices themselves"
  [[ -n $(unrepresented "$work/faulty" notices) ]] || fail "the check takes notices without $what"
done
echo "the check refuses notices without ${#faults[@]} parts in turn"

zip=korvanex-$version-windows-x86_64
unzip -q "$dist/$zip.zip" "$zip/*" -d "$work"
sed -e '1s/^\xef\xbb\xbf//' -e 's/\r$//' "$work/$zip/THIRD-PARTY-NOTICES.txt" >"$work/windows-notices"
dpkg-deb --fsys-tarfile "$dist/korvanex_$version-1_amd64.deb" | tar -C "$work" -x ./usr/share/doc/korvanex/copyright
for entry in "tarball|$portable|notices" "zip|$work/windows-notices|notices" \
             ".deb|$work/usr/share/doc/korvanex/copyright|copyright"; do
  IFS='|' read -r artefact file form <<<"$entry"
  missing=$(unrepresented "$file" "$form")
  [[ -z $missing ]] || fail "the $artefact's notices do not represent:
$missing"
  echo "the $artefact's notices represent every notice of the headers compiled in"
done

# What the .exe files link: the DLLs they import, named in the notices; the
# runtimes linked in statically; only the licence texts that apply.
imports=$(for exe in "$work/$zip"/*.exe; do "$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'; done |
          sort -fu)
grep -qix 'msvcrt.dll' <<<"$imports" || fail "the .exe files do not import msvcrt.dll: $imports"
for dll in $imports; do
  grep -qF -- "$dll" "$work/windows-notices" || fail "the zip's notices do not name $dll, which the programs import"
done
grep -qF 'C runtime is msvcrt.dll' "$work/windows-notices" ||
  fail "the zip's notices do not say the C runtime is msvcrt.dll"
! grep -qi 'C runtime.* linked .*statically\|runtimes are linked in statically' "$work/windows-notices" ||
  fail "the zip's notices say the C runtime is linked statically"
! grep -qF 'GNU LESSER GENERAL PUBLIC LICENSE' "$work/windows-notices" ||
  fail "the zip's notices carry the LGPL's text, though nothing in the Windows build is under the LGPL"
grep -qF 'GNU LESSER GENERAL PUBLIC LICENSE' "$portable" || fail "the tarball's notices lack the LGPL's text (glibc)"
echo "the zip's notices name the DLLs imported ($(paste -sd' ' <<<"$imports")) and carry no LGPL text"
