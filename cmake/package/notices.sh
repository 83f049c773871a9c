#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES to standard output: the code of others that the
# programs of an artefact contain besides Korvanex's own, and how each comes
# in. The runtime libraries are the files that the compiler really links,
# each traced to the Debian package that holds it, with that package's
# copyright file; the header-only libraries are listed by the notices of the
# headers the compiler reads (header_notices.sh); then the texts of the
# licences these name, and no other; for the static Linux programs, the
# relinking offer that the LGPL asks for glibc. The Windows notices name the
# DLLs that the executables import (read from their import tables).
#   notices.sh portable <c++ compiler>                                        static tarball and image
#   notices.sh windows  <MinGW-w64 g++> <c++ compiler> <MinGW objdump> <exe>...  the zip
# Environment: KX_VERSION, KX_SOURCE_URL, KX_MAINTAINER.
set -euo pipefail
export LC_ALL=C
kind=$1 linker=$2 headers=${3:-$2}
here=$(dirname "$0")
source "$here/licences.sh"

library() { realpath "$("$linker" -print-file-name="$1")"; }
package_of() {
  local owner
  owner=$(dpkg -S "$1" 2>/dev/null | awk '!n++') || { echo "notices: no Debian package holds $1" >&2; exit 1; }
  owner=${owner%%: *}
  echo "${owner%%:*}"
}

# name | licence | file
components=()
gcc_licence="GPL-3.0-or-later WITH GCC-exception-3.1"
# The licence texts these need, besides those of the headers.
texts=()
case $kind in
portable)
  components+=("GNU C Library (glibc)|LGPL-2.1-or-later|$(library libc.a)")
  texts+=(LGPL-2.1)
  linkage="The C, C++ and OpenMP runtimes below are linked in statically: the
programs load no library at run time."
  ;;
windows)
  objdump=$4
  shift 4
  components+=("MinGW-w64 runtime (start-up code, libmingwex)|ZPL-2.1 and public domain (see its copyright file)|$(library libmsvcrt.a)")
  components+=("MinGW-w64 winpthreads|MIT|$(library libwinpthread.a)")
  imports=$(for exe in "$@"; do "$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'; done | sort -fu |
            paste -sd' ' | sed 's/ /, /g')
  [[ -n $imports ]] || { echo "notices: the executables import no DLL: $*" >&2; exit 1; }
  linkage="The C++ and OpenMP runtimes (libstdc++, libgomp), GCC's runtime (libgcc)
and MinGW-w64's start-up code and winpthreads are linked in statically. The
C runtime is msvcrt.dll, which comes with Windows, loaded at run time; the
executables import these DLLs of Windows and nothing else:
$imports."
  ;;
*) echo "notices: unknown kind $kind" >&2; exit 1 ;;
esac
components+=("GNU C++ Library (libstdc++)|$gcc_licence|$(library libstdc++.a)")
components+=("GNU Offloading and Multi Processing Runtime Library (libgomp)|$gcc_licence|$(library libgomp.a)")
components+=("GCC low-level runtime library (libgcc)|$gcc_licence|$(library libgcc.a)")
texts+=(GPL-3)

cat <<TEXT
THIRD-PARTY NOTICES for Korvanex $KX_VERSION

Korvanex itself is under the MIT licence (LICENSE). Its programs in this
artefact also contain code of the libraries below. $linkage

Each runtime library is listed with its licence and the Debian package it
was taken from; the packages' copyright files follow, then the code that
korvanex-report compiles in from header-only libraries, with the notices of
its headers, then the texts of the licences.

TEXT
packages=()
glibc_source=""
for entry in "${components[@]}"; do
  IFS='|' read -r name licence file <<<"$entry"
  package=$(package_of "$file")
  version=$(dpkg-query -W -f='${Version}' "$package")
  printf '  %s\n      licence: %s\n      Debian package %s %s\n' "$name" "$licence" "$package" "$version"
  [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
  if [[ $name == "GNU C Library"* ]]; then
    glibc_source=$(dpkg-query -W -f='${source:Package} ${source:Version}' "$package")
  fi
done

if [[ -n $glibc_source ]]; then
  read -r source_package source_version <<<"$glibc_source"
  # The source address, unless it is still the placeholder.
  source_address=""
  if [[ $KX_SOURCE_URL != *.invalid && $KX_SOURCE_URL != *.invalid/* ]]; then
    source_address="
    It is also published at $KX_SOURCE_URL."
  fi
  cat <<TEXT

GNU C LIBRARY: RELINKING AND SOURCE

The programs contain the GNU C Library, linked statically, which is under
the GNU Lesser General Public License, version 2.1. As its section 6 asks,
you may modify the library and relink the programs with it:

  - The complete source code of Korvanex, the very tree these programs
    were built from, is the archive korvanex-$KX_VERSION-src.tar.gz. It is
    released beside the programs, in the same place as this artefact, and
    SHA256SUMS there lists its checksum with theirs.${source_address}
    In the unpacked archive, \`cmake -S . -B build -DKORVANEX_PORTABLE=ON\`
    and \`cmake --build build\` link the programs statically against the C
    library installed on your system; their object files stay in the build
    folder, so the programs can be relinked with a modified library.
  - The source code of the GNU C Library linked here is Debian's source
    package $source_package, version $source_version, available from
    https://snapshot.debian.org/package/$source_package/$source_version/ .
    For at least three years from this release, the Korvanex maintainers
    ($KX_MAINTAINER) will also provide it on request, for no more than the
    cost of copying it.
TEXT
fi

# Each copyright file once: GCC's packages share one text.
declare -A printed=()
for package in "${packages[@]}"; do
  file=/usr/share/doc/$package/copyright
  sum=$(sha256sum <"$file")
  if [[ -n ${printed[$sum]:-} ]]; then
    printf '\n\n==== %s: /usr/share/doc/%s/copyright, the same text as %s ====\n' "$package" "$package" "${printed[$sum]}"
    continue
  fi
  printed[$sum]=$package
  printf '\n\n==== %s: /usr/share/doc/%s/copyright ====\n\n' "$package" "$package"
  cat "$file"
done

# The header-only libraries, by the notices of the headers compiled in.
notices=$("$here/header_notices.sh" "$headers")
libraries=$(awk '!/^#/ && NF { print $1 }' "$here/header_libraries.txt" | while read -r package; do
              printf '%s %s\n' "$package" "$(dpkg-query -W -f='${Version}' "$package")"; done | paste -sd'&' |
            sed 's/&/ and /g')
printf '\n\n==== The headers compiled into korvanex-report ====\n\n'
printf 'korvanex-report contains code compiled from the headers of CLI11 (its\n'
printf 'command line) and nlohmann-json (JSON), from the Debian packages\n'
printf '%s. The headers that the compiler reads carry\n' "$libraries"
printf 'these notices, each with the licences of its headers (SPDX names):\n\n'
cut -f1,2 <<<"$notices" | sort -u | while IFS=$'\t' read -r statement licence; do
  headers=$(awk -F'\t' -v s="$statement" -v l="$licence" '$1 == s && $2 == l { print $3 }' <<<"$notices")
  count=$(wc -l <<<"$headers")
  if ((count > 3)); then
    headers="$count headers under $(cut -d/ -f1 <<<"$headers" | sort -u | sed 's|$|/|' | paste -sd' ')"
  else
    headers=$(paste -sd' ' <<<"$headers")
  fi
  printf '  Copyright (c) %s\n      licence: %s\n      in: %s\n' "$statement" "${licence// / and }" "$headers"
done
mapfile -t header_licences < <(cut -f2 <<<"$notices" | tr ' ' '\n' | awk 'NF && !seen[$0]++')
for licence in "${header_licences[@]}"; do
  name=$(dep5_name "$licence")
  [[ " ${texts[*]} " == *" $name "* ]] || texts+=("$name")
done

for name in "${texts[@]}"; do
  printf '\n\n==== %s: the licence text ====\n\n' "$name"
  licence_text "$name"
done
