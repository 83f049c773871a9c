#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES to standard output: the libraries that the
# programs of an artefact contain besides Korvanex's own code, each with its
# Debian copyright file, the licence texts those refer to, and (for the
# static Linux programs) the relinking offer that the LGPL asks for glibc.
# The libraries are the files that the compiler really links, each traced to
# the Debian package that holds it.
#   notices.sh portable <c++ compiler>                  static tarball and image
#   notices.sh windows  <MinGW-w64 g++> <c++ compiler>  the zip (headers from the build machine)
# Environment: KX_VERSION, KX_SOURCE_URL, KX_REVISION, KX_MAINTAINER.
set -euo pipefail
export LC_ALL=C
kind=$1 linker=$2 headers=${3:-$2}

library() { realpath "$("$linker" -print-file-name="$1")"; }
header() {
  local found
  found=$("$headers" -x c++ -M - <<<"#include <$1>" | tr ' \\' '\n\n' |
          awk -v h="/$1" 'substr($0, length($0) - length(h) + 1) == h && !n++')
  realpath "$found"
}
package_of() {
  local owner
  owner=$(dpkg -S "$1" 2>/dev/null | awk '!n++') || { echo "notices: no Debian package holds $1" >&2; exit 1; }
  owner=${owner%%: *}
  echo "${owner%%:*}"
}

# name | licence | file
components=()
gcc_licence="GPL-3.0-or-later WITH GCC-exception-3.1"
case $kind in
portable)
  components+=("GNU C Library (glibc)|LGPL-2.1-or-later|$(library libc.a)")
  ;;
windows)
  components+=("MinGW-w64 runtime|ZPL-2.1 and public domain (see its copyright file)|$(library libmsvcrt.a)")
  components+=("MinGW-w64 winpthreads|MIT|$(library libwinpthread.a)")
  ;;
*) echo "notices: unknown kind $kind" >&2; exit 1 ;;
esac
components+=("GNU C++ Library (libstdc++)|$gcc_licence|$(library libstdc++.a)")
components+=("GNU Offloading and Multi Processing Runtime Library (libgomp)|$gcc_licence|$(library libgomp.a)")
components+=("GCC low-level runtime library (libgcc)|$gcc_licence|$(library libgcc.a)")
components+=("CLI11 (the command line of korvanex-report)|BSD-3-Clause|$(header CLI/CLI.hpp)")
components+=("JSON for Modern C++ (nlohmann-json, in korvanex-report)|MIT|$(header nlohmann/json.hpp)")

cat <<TEXT
THIRD-PARTY NOTICES for Korvanex $KX_VERSION

Korvanex itself is under the MIT licence (LICENSE). Its programs in this
artefact also contain code of the libraries below: the C, C++ and OpenMP
runtimes are linked in statically, CLI11 and nlohmann-json are compiled in
from their headers. Each is listed with its licence and the Debian package
it was taken from; the packages' copyright files and the licence texts they
refer to follow.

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
    It is also published at $KX_SOURCE_URL${KX_REVISION:+ (commit
    $KX_REVISION)}."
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
for licence in LGPL-2.1 GPL-3; do
  printf '\n\n==== %s: the licence text (/usr/share/common-licenses/%s) ====\n\n' "$licence" "$licence"
  cat "/usr/share/common-licenses/$licence"
done
