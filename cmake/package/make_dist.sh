#!/usr/bin/env bash
# Packs the release artefacts into $KX_DIST from three finished builds:
#   korvanex-VERSION-linux-x86_64.tar.gz    portable (static) build
#   korvanex_VERSION-1_amd64.deb            dynamic build
#   korvanex-VERSION-windows-x86_64.zip     MinGW-w64 build
#   korvanex-VERSION-linux-amd64-oci.tar    container image, when KX_PODMAN is set: an OCI
#                                           layout that is a Docker archive as well
#   korvanex-VERSION-src.tar.gz             the source tree the builds ran from
#   SHA256SUMS                              of every artefact
# Everything a build installs is packed, so a new program, page or deployment
# with its own install() rule lands in every artefact without a change here.
# Each artefact carries the documents that documents.txt lists (the user
# guide as README.md, the licence, the changelog, the formats); those that
# link libraries in, THIRD-PARTY-NOTICES.
#
# Every file gets the time SOURCE_DATE_EPOCH, fixed modes and owner root, and
# every archive lists its members in sorted order, so that two runs on the
# same builds, anywhere, give the same bytes.
#
# Set by cmake/package/CMakeLists.txt: KX_VERSION, SOURCE_DATE_EPOCH, KX_CMAKE,
# KX_SOURCE (the source tree), KX_BUILD_LINUX, KX_BUILD_PORTABLE, KX_BUILD_WINDOWS, KX_WORK, KX_DIST,
# KX_PODMAN (empty: no image), KX_JQ (for the image), KX_CXX, KX_MINGW_CXX,
# KX_REVISION (empty outside git), KX_SOURCE_URL, KX_URL,
# KX_DOCUMENTATION_URL, KX_MAINTAINER.
set -euo pipefail
export LC_ALL=C TZ=UTC
umask 022

version=$KX_VERSION
epoch=$SOURCE_DATE_EPOCH
deb_revision=1
doc=share/doc/korvanex
here=$(dirname "$0")
export KX_VERSION KX_SOURCE_URL KX_REVISION KX_MAINTAINER

rm -rf "$KX_WORK" "$KX_DIST"
mkdir -p "$KX_WORK" "$KX_DIST"

# The documents every artefact carries, by the names a build installs them
# under in share/doc/korvanex.
mapfile -t documents < <(awk '!/^#/ && NF && $1 != "-" { print $1 }' "$here/documents.txt")

# check_documents <installed doc folder>: it holds the listed documents and
# nothing else.
check_documents() {
  local installed listed
  installed=$(cd "$1" && find . -mindepth 1 -printf '%P\n' | sort)
  listed=$(printf '%s\n' "${documents[@]}" | sort)
  if [[ $installed != "$listed" ]]; then
    echo "make_dist: $1 holds
$installed
but documents.txt lists
$listed" >&2
    exit 1
  fi
}

# install <build> <destination> [options]: what `cmake --install` puts in place.
install_build() {
  local build=$1 destination=$2
  shift 2
  "$KX_CMAKE" --install "$build" --prefix "$destination" "$@" >/dev/null
}

# normalise <folder>: fixed modes (programs in bin/ and scripts, the files
# that start with #!, 755; other files 644) and times.
normalise() {
  find "$1" -type d -exec chmod 755 {} +
  find "$1" -type f -exec chmod 644 {} +
  find "$1" -type f -path '*/bin/*' -exec chmod 755 {} +
  find "$1" -type f -exec sh -c 'for f; do [ "$(head -c 2 "$f")" != "#!" ] || chmod 755 "$f"; done' sh {} +
  normalise_times "$1"
}
normalise_times() {
  find "$1" -exec touch -h -d "@$epoch" {} +
}

# windows_text <in> <out>: the text as Windows reads it: Windows line ends,
# and a UTF-8 byte-order mark before a text that is not plain ASCII, without
# which Windows PowerShell 5.1 (Get-Content) and `type` read it in the ANSI
# code page.
windows_text() {
  if LC_ALL=C grep -q $'[\x80-\xff]' "$1"; then
    printf '\357\273\277' >"$2"
  else
    : >"$2"
  fi
  sed -e 's/\r$//' -e 's/$/\r/' "$1" >>"$2"
}

# render_manual <page> <out>: a manual page as plain ASCII text, for systems
# without man: no hyphenation, no typographic characters, no overstriking or
# escape sequences. A character groff cannot draw in ASCII is an error, not a
# gap in the text.
render_manual() {
  local warnings
  warnings=$(groff -man -Tascii -P-cbou -rLL=78n -rHY=0 -ww "$1" 2>&1 >"$2") || true
  if [[ -n $warnings ]]; then
    echo "make_dist: groff cannot render $(basename "$1") as ASCII text:" >&2
    echo "$warnings" >&2
    return 1
  fi
}

make_tarball() {
  local name=korvanex-$version-linux-x86_64
  local stage=$KX_WORK/portable root=$KX_WORK/tar/$name
  install_build "$KX_BUILD_PORTABLE" "$stage" --strip
  mkdir -p "$root/completions"
  cp "$stage"/share/man/man1/*.1 "$root"/
  check_documents "$stage/$doc"
  (cd "$stage/$doc" && cp -- "${documents[@]}" "$root"/)
  "$here/notices.sh" portable "$KX_CXX" >"$root/THIRD-PARTY-NOTICES"
  local program
  for program in korvanex korvanex-report; do
    cp "$stage/share/bash-completion/completions/$program" "$root/completions/$program.bash"
    cp "$stage/share/zsh/vendor-completions/_$program" "$root/completions/"
    cp "$stage/share/fish/vendor_completions.d/$program.fish" "$root/completions/"
  done
  cp -R "$stage/share/korvanex/deploy" "$root/deploy"
  normalise "$KX_WORK/tar"
  # The programs, beside their pages.
  cp "$stage"/bin/* "$root"/
  (cd "$stage/bin" && for program in *; do chmod 755 "$root/$program"; done)
  normalise_times "$KX_WORK/tar"
  tar -C "$KX_WORK/tar" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
      --format=gnu -cf - "$name" | gzip -n -9 >"$KX_DIST/$name.tar.gz"
  echo "dist: $name.tar.gz"
}

# changelog_entry <CHANGELOG.md>: the items of the Debian changelog's entry
# for this version, from CHANGELOG.md's section for it (before a release,
# from its Unreleased section), one "  * Kind: text" item each.
changelog_entry() {
  local heading="## [Unreleased]"
  if grep -qF "## [$version]" "$1"; then
    heading="## [$version]"
  fi
  awk -v heading="$heading" '
    /^## / { inside = (index($0, heading) == 1); next }
    !inside { next }
    /^### / { kind = substr($0, 5); next }
    /^- / { if (item != "") print item; item = kind ": " substr($0, 3); next }
    /^  +[^ ]/ { sub(/^ +/, ""); item = item " " $0; next }
    END { if (item != "") print item }' "$1" | tr -d '`' |
    while IFS= read -r item; do
      fold -s -w 72 <<<"$item" | sed -e 's/ *$//' -e '1s/^/  * /' -e '2,$s/^/    /'
    done
}

# The header-only libraries compiled into korvanex-report: each one's Debian
# package and the header the sources include.
header_libraries=("libcli11-dev CLI/CLI.hpp" "nlohmann-json3-dev nlohmann/json.hpp")

# compiled_headers <package> <header>: the package's headers that the
# compiler reads for `#include <header>`, as paths under /usr/include.
compiled_headers() {
  comm -12 <("$KX_CXX" -std=c++17 -x c++ -M - <<<"#include <$2>" | tr ' \\' '\n\n' | grep '^/' | xargs realpath |
             sort -u) \
           <(dpkg -L "$1" | sort -u) | sed 's|^/usr/include/||'
}

# compiled_paragraphs <package> <header>: the "Files:" paragraphs of the
# package's Debian copyright file that cover a header compiled in for
# `#include <header>`, one line each: the file patterns, the licence and the
# copyright lines (separated by \x1f), tab-separated. A pattern names a file
# of the upstream tree, which keeps the headers under include/.
compiled_paragraphs() {
  local headers files licence copyright pattern header patterns
  headers=$(compiled_headers "$1" "$2")
  [[ -n $headers ]] || { echo "make_dist: the compiler reads no header of $1 for <$2>" >&2; exit 1; }
  awk 'BEGIN { RS = ""; FS = "\n" } /^Files: / {
      files = ""; licence = ""; copyright = ""; field = ""
      for (i = 1; i <= NF; i++) {
        line = $i
        if (line ~ /^[^ \t]/) {
          field = substr(line, 1, index(line, ":") - 1)
          line = substr(line, index(line, ":") + 1)
        }
        sub(/^[ \t]+/, "", line); sub(/[ \t]+$/, "", line)
        if (line == "") continue
        if (field == "Files") files = files (files == "" ? "" : " ") line
        else if (field == "Copyright") copyright = copyright (copyright == "" ? "" : "\037") line
        else if (field == "License" && licence == "") licence = line
      }
      print files "\t" licence "\t" copyright }' "/usr/share/doc/$1/copyright" |
    while IFS=$'\t' read -r files licence copyright; do
      read -ra patterns <<<"$files"
      for pattern in "${patterns[@]}"; do
        pattern=${pattern#include/}
        while IFS= read -r header; do
          # shellcheck disable=SC2053
          if [[ $header == $pattern ]]; then
            printf '%s\t%s\t%s\n' "$files" "$licence" "$copyright"
            continue 3
          fi
        done <<<"$headers"
      done
    done
}

# dep5_licence <licence> <copyright file>...: the stand-alone "License:"
# paragraph of that licence, from the first file that has one.
dep5_licence() {
  local name=$1 file
  shift
  for file in "$@"; do
    if awk -v head="License: $name" 'BEGIN { RS = "" } index($0, head "\n") == 1 { print; found = 1; exit }
                                     END { exit !found }' "$file" | sed -e 's/ *$//'; then
      return
    fi
  done
  echo "make_dist: no copyright file of $* holds the text of the licence $name" >&2
  exit 1
}

# write_copyright <file> <Korvanex's licence text> <its copyright holder, as
# LICENSE names it>: debian/copyright. The
# header-only libraries' copyright lines are those of every paragraph of
# their Debian copyright files whose files are compiled in, with the texts
# of the licences those name.
write_copyright() {
  local out=$1 licence=$2 holder=$3 entry package header files name copyright line paragraphs
  local holders=() names=(Expat) origins=() copyright_files=() library_versions=()
  local -A seen=()
  for entry in "${header_libraries[@]}"; do
    read -r package header <<<"$entry"
    copyright_files+=("/usr/share/doc/$package/copyright")
    library_versions+=("$package $(dpkg-query -W -f='${Version}' "$package")")
    paragraphs=$(compiled_paragraphs "$package" "$header")
    while IFS=$'\t' read -r files name copyright; do
      origins+=("$package, Files: $files")
      [[ " ${names[*]} " == *" $name "* ]] || names+=("$name")
      IFS=$'\037' read -ra lines <<<"$copyright"
      for line in "${lines[@]}"; do
        [[ -n ${seen[$line]:-} ]] || holders+=("$line")
        seen[$line]=1
      done
    done <<<"$paragraphs"
  done
  {
    printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
    printf 'Upstream-Name: korvanex\nSource: %s\n\n' "$KX_SOURCE_URL"
    printf 'Files: *\nCopyright: %s\nLicense: Expat\n\n' "$holder"
    printf 'Files: usr/bin/korvanex-report\nCopyright: %s\n' "$holder"
    printf ' %s\n' "${holders[@]}"
    printf 'License: %s\n' "$(printf '%s\n' "${names[@]}" | paste -sd'&' | sed 's/&/ and /g')"
    printf 'Comment: korvanex-report contains code compiled from the header-only\n'
    printf ' libraries CLI11 and nlohmann-json, from the Debian packages\n'
    printf ' %s.\n' "$(printf '%s\n' "${library_versions[@]}" | paste -sd'&' | sed 's/&/ and /')"
    printf ' The copyright lines above are those of every paragraph of these\n'
    printf " packages' copyright files whose files are compiled in:\n"
    printf ' %s\n' "${origins[@]}"
    printf '\n'
    # The licence texts as DEP-5 paragraphs: indented, empty lines as " .".
    printf 'License: Expat\n'
    sed -e 's/^$/./' -e 's/^/ /' <<<"$licence"
    for name in "${names[@]:1}"; do
      printf '\n'
      dep5_licence "$name" "${copyright_files[@]}"
    done
  } >"$out"
}

# built_using: the Built-Using field, the Debian source packages of the
# header-only libraries with their versions.
built_using() {
  local entry package
  for entry in "${header_libraries[@]}"; do
    read -r package _ <<<"$entry"
    dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$package"
  done | sort | paste -sd'&' | sed 's/&/, /g'
}

# installed_size <package root>: Installed-Size as dpkg-gencontrol counts it,
# the same on every filesystem: each file's size rounded up to whole KiB,
# and 1 for every folder and link (DEBIAN/ left out).
installed_size() {
  find "$1" -path "$1/DEBIAN" -prune -o -printf '%y %s\n' |
    awk '$1 == "f" { total += int(($2 + 1023) / 1024); next } { total += 1 } END { print total }'
}

make_deb() {
  local package=korvanex_$version-${deb_revision}_amd64
  local root=$KX_WORK/deb/$package
  install_build "$KX_BUILD_LINUX" "$root/usr" --strip
  check_documents "$root/usr/$doc"
  # debian/copyright carries the licence.
  local licence holder
  licence=$(sed -n '/^Permission/,$p' "$root/usr/$doc/LICENSE")
  holder=$(sed -n 's/^Copyright (c) //p' "$root/usr/$doc/LICENSE" | head -n 1)
  [[ -n $holder ]] || { echo "make_dist: LICENSE has no copyright line" >&2; exit 1; }
  rm "$root/usr/$doc/LICENSE"
  gzip -n -9 "$root"/usr/share/man/man*/*.[0-9]
  # The upstream changelog under Debian's name; the package's own entry is
  # made from it.
  local entry
  entry=$(changelog_entry "$root/usr/$doc/CHANGELOG.md")
  if [[ -z $entry ]]; then
    echo "make_dist: CHANGELOG.md has no section for $version and no Unreleased one" >&2
    exit 1
  fi
  mv "$root/usr/$doc/CHANGELOG.md" "$root/usr/$doc/changelog"
  gzip -n -9 "$root/usr/$doc/changelog"
  {
    printf 'korvanex (%s) unstable; urgency=medium\n\n' "$version-$deb_revision"
    printf '%s\n' "$entry"
    printf '\n -- %s  %s\n' "$KX_MAINTAINER" "$(date -u -R -d "@$epoch")"
  } | gzip -n -9 >"$root/usr/$doc/changelog.Debian.gz"

  write_copyright "$root/usr/$doc/copyright" "$licence" "$holder"

  # Depends: from the shared libraries the programs really load.
  local shlibs=$KX_WORK/deb/shlibdeps
  mkdir -p "$shlibs/debian"
  : >"$shlibs/debian/control"
  local depends
  depends=$(cd "$shlibs" && dpkg-shlibdeps -O "$root"/usr/bin/* 2>/dev/null | sed -n 's/^shlibs:Depends=//p')

  mkdir -p "$root/DEBIAN"
  normalise "$root"
  (cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
  cat >"$root/DEBIAN/control" <<CONTROL
Package: korvanex
Version: $version-$deb_revision
Architecture: amd64
Maintainer: $KX_MAINTAINER
Installed-Size: $(installed_size "$root")
Depends: $depends
Built-Using: $(built_using)
Section: utils
Priority: optional
Homepage: $KX_URL
Description: AVX2 memory-bandwidth and checksum benchmark for x86-64
 Korvanex identifies the processor through CPUID, sizes a test buffer from
 the machine's memory, times a bump-pointer arena, measures how fast an AVX2
 checksum kernel reads the buffer on one thread and on every logical
 processor (OpenMP), and checks the AVX2 checksums against a scalar
 reference. Its exit status states the outcome.
 .
 Its companion, korvanex-report, turns reports into JSON, CSV or Prometheus
 metrics, runs the benchmark several times and summarises the spread,
 compares reports with each other or with a baseline, explains the figures
 from the machine's caches and memory modules, and judges a fleet's hosts
 against each other.
CONTROL
  normalise "$root/DEBIAN"
  dpkg-deb --root-owner-group -Zxz --build "$root" "$KX_DIST/$package.deb" >/dev/null
  echo "dist: $package.deb (Depends: $depends)"
}

make_zip() {
  local name=korvanex-$version-windows-x86_64
  local stage=$KX_WORK/windows root=$KX_WORK/zip/$name
  # Linked stripped already; strip would rewrite the file.
  install_build "$KX_BUILD_WINDOWS" "$stage"
  mkdir -p "$root"
  cp "$stage"/bin/*.exe "$root"/
  # Every document as Windows text: README.md -> README.txt.
  check_documents "$stage/$doc"
  local file base
  for base in "${documents[@]}"; do
    windows_text "$stage/$doc/$base" "$root/${base%.md}.txt"
  done
  # The manuals rendered, for a system without man.
  for file in "$stage"/share/man/man1/*.1; do
    base=$(basename "$file" .1)
    render_manual "$file" "$KX_WORK/$base.txt"
    windows_text "$KX_WORK/$base.txt" "$root/$base-manual.txt"
  done
  # The PowerShell completions, as Windows text.
  mkdir -p "$root/completions"
  for file in "$stage"/share/korvanex/completions/*.ps1; do
    windows_text "$file" "$root/completions/$(basename "$file")"
  done
  # The fleet deployments, for Linux clusters: as they are, with Unix line ends.
  cp -R "$stage/share/korvanex/deploy" "$root/deploy"
  "$here/notices.sh" windows "$KX_MINGW_CXX" "$KX_CXX" >"$KX_WORK/notices.txt"
  windows_text "$KX_WORK/notices.txt" "$root/THIRD-PARTY-NOTICES.txt"
  normalise "$KX_WORK/zip"
  (cd "$KX_WORK/zip" && find "$name" -type f | sort | zip -X -D -9 -q "$KX_DIST/$name.zip" -@)
  echo "dist: $name.zip"
}

# The container image, FROM scratch: the portable programs, the documents
# and notices (in /usr/share/doc/korvanex), and a /tmp for korvanex-report run; it
# runs as user 65534.
make_image() {
  local tag=localhost/korvanex:$version context=$KX_WORK/image
  local name=korvanex-$version-linux-amd64-oci.tar
  local portable=$KX_WORK/tar/korvanex-$version-linux-x86_64
  # The images live in the build folder, made afresh each time, and so do
  # podman's lock, network folder and copies, and, run by another user than
  # root, its blob-info cache (in XDG_DATA_HOME); its run-time state, whose
  # path must be short, in a temporary folder.
  local state=$KX_WORK/../podman
  rm -rf "$state"
  mkdir -p "$state/tmp"
  podman_runroot=$(mktemp -d /tmp/korvanex-podman.XXXXXX)
  trap 'rm -rf "$podman_runroot"' EXIT
  printf '%s\n' '[engine]' 'lock_type = "file"' "tmp_dir = \"$podman_runroot/tmp\"" \
         "image_copy_tmp_dir = \"$state/tmp\"" 'events_logger = "none"' \
         '[network]' "network_config_dir = \"$state/networks\"" >"$state/containers.conf"
  # As root, podman keeps a blob-info cache in /var/lib/containers/cache,
  # which no option moves: each podman command runs in a mount namespace of
  # its own with a tmpfs there, where one can be made.
  local private=()
  if [[ $(id -u) -eq 0 ]]; then
    if unshare --mount --propagation private true 2>/dev/null; then
      mkdir -p -m 700 /var/lib/containers
      private=(unshare --mount --propagation private sh -c
               'mount -t tmpfs -o size=16m,mode=700 korvanex-podman-cache /var/lib/containers && exec "$0" "$@"')
    else
      echo "make_dist: no mount namespace of its own here: podman writes its cache in /var/lib/containers" >&2
    fi
  fi
  local podman=("${private[@]}" env CONTAINERS_CONF="$state/containers.conf" TMPDIR="$state/tmp"
                XDG_DATA_HOME="$state/data"
                "$KX_PODMAN" --root "$state/storage" --runroot "$podman_runroot" --storage-driver vfs)
  mkdir -p "$context/rootfs/tmp" "$context/rootfs/usr/share/doc/korvanex"
  cp "$portable/korvanex" "$portable/korvanex-report" "$context/rootfs/"
  (cd "$portable" && cp -- "${documents[@]}" THIRD-PARTY-NOTICES "$context/rootfs/usr/share/doc/korvanex/")
  printf '%s\n' 'FROM scratch' 'COPY rootfs/ /' 'USER 65534:65534' 'ENTRYPOINT ["/korvanex"]' \
         >"$context/Containerfile"
  normalise "$context"
  chmod 755 "$context/rootfs/korvanex" "$context/rootfs/korvanex-report"
  chmod 1777 "$context/rootfs/tmp"
  local labels=(
    --label "org.opencontainers.image.title=korvanex"
    --label "org.opencontainers.image.description=AVX2 memory-bandwidth and checksum benchmark for x86-64, with korvanex-report"
    --label "org.opencontainers.image.version=$version"
    --label "org.opencontainers.image.created=$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)"
    --label "org.opencontainers.image.url=$KX_URL"
    --label "org.opencontainers.image.documentation=$KX_DOCUMENTATION_URL"
    --label "org.opencontainers.image.source=$KX_SOURCE_URL"
    --label "org.opencontainers.image.licenses=MIT AND LGPL-2.1-or-later AND GPL-3.0-or-later WITH GCC-exception-3.1 AND BSD-3-Clause")
  if [[ -n ${KX_REVISION:-} ]]; then
    labels+=(--label "org.opencontainers.image.revision=$KX_REVISION")
  fi
  # No builder's label and no build history (its steps name the builder's
  # shell and cache ids).
  "${podman[@]}" build --quiet --no-cache --timestamp "$epoch" --network none --identity-label=false --omit-history \
      "${labels[@]}" -t "$tag" -f "$context/Containerfile" "$context" >/dev/null
  # An OCI layout and a Docker archive's manifest in one tar, packed like the
  # other archives: podman's own archive carries the time it was written.
  local layout=$KX_WORK/oci
  "${podman[@]}" save --quiet --format oci-dir -o "$layout" "$tag"
  finish_layout "$layout" "$tag"
  normalise "$layout"
  tar -C "$layout" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
      --format=gnu -cf "$KX_DIST/$name" .
  echo "dist: $name ($tag)"
}

# finish_layout <layout> <tag>: the manifest is written again with jq, under
# its new digest. FROM scratch leaves an empty base image name, and the digest
# of no image, in its annotations: they go. The config's labels become the
# annotations of the manifest and of its entry in the index. Beside the OCI
# layout, a Docker archive's manifest.json names the same config and layers
# (gzip-compressed tars, which `docker load` unpacks) and the tag, for
# `docker load` before it read OCI layouts.
finish_layout() {
  local layout=$1 tag=$2 blobs=$1/blobs/sha256 old new size config labels
  if [[ $("$KX_JQ" '.manifests | length' "$layout/index.json") != 1 ]]; then
    echo "make_dist: $layout/index.json does not name one manifest" >&2
    exit 1
  fi
  old=$("$KX_JQ" -r '.manifests[0].digest | ltrimstr("sha256:")' "$layout/index.json")
  if [[ ! -f $blobs/$old ]]; then
    echo "make_dist: no manifest named in $layout/index.json" >&2
    exit 1
  fi
  config=$("$KX_JQ" -r '.config.digest | ltrimstr("sha256:")' "$blobs/$old")
  labels=$("$KX_JQ" -c '.config.Labels // {}' "$blobs/$config")
  "$KX_JQ" -cj --argjson labels "$labels" \
      '.annotations = ((.annotations // {}) | with_entries(select(.key | startswith("org.opencontainers.image.base.")
                                                                  | not)) + $labels)' \
      "$blobs/$old" >"$layout/manifest.new"
  new=$(sha256sum "$layout/manifest.new" | cut -d' ' -f1)
  size=$(stat -c %s "$layout/manifest.new")
  mv "$layout/manifest.new" "$blobs/$new"
  if [[ $new != "$old" ]]; then
    rm "$blobs/$old"
  fi
  "$KX_JQ" -cj --arg digest "sha256:$new" --argjson size "$size" --argjson labels "$labels" \
      '.manifests[0] |= (.digest = $digest | .size = $size | .annotations = $labels + (.annotations // {}))' \
      "$layout/index.json" >"$layout/index.new"
  mv "$layout/index.new" "$layout/index.json"
  "$KX_JQ" -cj --arg config "blobs/sha256/$config" --arg tag "$tag" \
      '[{Config: $config, RepoTags: [$tag], Layers: [.layers[].digest | "blobs/sha256/" + ltrimstr("sha256:")]}]' \
      "$blobs/$new" >"$layout/manifest.json"
}

# The source tree the builds ran from, which THIRD-PARTY-NOTICES offers.
make_source_archive() {
  local name=korvanex-$version-src.tar.gz
  "$here/source_archive.sh" "$KX_SOURCE" "$KX_DIST/$name" "$version"
  echo "dist: $name"
}

make_source_archive
make_tarball
make_deb
make_zip
if [[ -n ${KX_PODMAN:-} ]]; then
  make_image
fi
(cd "$KX_DIST" && sha256sum -- *.tar.gz *.deb *.zip $(find . -maxdepth 1 -name '*-oci.tar' -printf '%f\n') >SHA256SUMS)
echo "dist: SHA256SUMS"
