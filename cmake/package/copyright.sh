#!/usr/bin/env bash
# Writes debian/copyright (machine-readable, copyright-format 1.0) to standard
# output: Korvanex's own licence from LICENSE, and for korvanex-report, which
# compiles in the header-only libraries of header_libraries.txt, every
# notice of the headers the compiler reads (header_notices.sh) with the
# licences they name. After a change of LICENSE or of the libraries:
#   cmake/package/copyright.sh c++ >debian/copyright.new && mv debian/copyright.new debian/copyright
# The release test release.notices fails while debian/copyright differs.
#   copyright.sh <c++ compiler> [source URL]   (default: debian/copyright's Source)
set -euo pipefail
export LC_ALL=C
cxx=$1
here=$(dirname "$0")
top=$here/../..
source_url=${2:-$(sed -n 's/^Source: //p' "$top/debian/copyright" 2>/dev/null || true)}
[[ -n $source_url ]] || { echo "copyright: no source URL given and none in debian/copyright" >&2; exit 1; }
source "$here/licences.sh"

holder=$(sed -n 's/^Copyright (c) //p' "$top/LICENSE" | head -n 1)
[[ -n $holder ]] || { echo "copyright: LICENSE has no copyright line" >&2; exit 1; }
notices=$("$here/header_notices.sh" "$cxx")

# Each statement once; the licences of all.
mapfile -t statements < <(cut -f1 <<<"$notices" | awk '!seen[$0]++')
mapfile -t licences < <(cut -f2 <<<"$notices" | tr ' ' '\n' | awk 'NF && !seen[$0]++')
names=(Expat)
for licence in "${licences[@]}"; do
  name=$(dep5_name "$licence")
  [[ " ${names[*]} " == *" $name "* ]] || names+=("$name")
done
packages=$(awk '!/^#/ && NF { print $1 }' "$here/header_libraries.txt" | paste -sd'&' | sed 's/&/ and /g')

printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
printf 'Upstream-Name: korvanex\nSource: %s\n' "$source_url"
printf 'Comment: Written by cmake/package/copyright.sh from LICENSE and from the\n'
printf ' notices of the headers that the compiler reads for korvanex-report.\n\n'
printf 'Files: *\nCopyright: %s\nLicense: Expat\n\n' "$holder"
printf 'Files: src/report/*\nCopyright: %s\n' "$holder"
printf ' %s\n' "${statements[@]}"
printf 'License: %s\n' "$(printf '%s\n' "${names[@]}" | paste -sd'&' | sed 's/&/ and /g')"
printf 'Comment: korvanex-report, built from these files, contains code compiled\n'
printf ' from the headers of CLI11 and nlohmann-json, from the Debian packages\n'
printf ' %s.\n' "$packages"
printf ' The copyright lines above after the first are the notices of the\n'
printf ' headers that the compiler reads, as the headers give them; each with the\n'
printf " headers' licences (SPDX names) and the headers, under /usr/include:\n"
for statement in "${statements[@]}"; do
  awk -F'\t' -v s="$statement" '$1 == s { l[$2] = l[$2] (l[$2] == "" ? "" : " ") $3 }
    END { for (k in l) print k "\t" l[k] }' <<<"$notices" | sort |
    while IFS=$'\t' read -r licence headers; do
      count=$(wc -w <<<"$headers")
      if ((count > 3)); then
        folders=$(tr ' ' '\n' <<<"$headers" | cut -d/ -f1 | sort -u | sed 's|$|/|' | paste -sd' ')
        headers="$count headers under $folders"
      fi
      printf '  %s (%s): %s\n' "$statement" "${licence// /, }" "$headers" | fold -s -w 76 | sed '2,$s/^/    /'
    done
done | sed 's/ *$//; s/^/ /'
licence_text=$(sed -n '/^Permission/,$p' "$top/LICENSE")
printf '\nLicense: Expat\n'
sed -e 's/^$/./' -e 's/^/ /' <<<"$licence_text"
for name in "${names[@]:1}"; do
  printf '\n'
  dep5_licence_paragraph "$name"
done
