#!/usr/bin/env bash
# Packs the release artefacts into $KX_DIST from the finished builds:
#   korvanex-VERSION-linux-x86_64.tar.gz    portable (static) build
#   korvanex_VERSION-1_amd64.deb            as dpkg-buildpackage built it (deb_build.sh)
#   korvanex-VERSION-windows-x86_64.zip     MinGW-w64 build
#   korvanex-VERSION-linux-amd64-oci.tar    container image, when KX_PODMAN is set: an OCI
#                                           layout that is a Docker archive as well
#   korvanex-VERSION-src.tar.gz             the source tree the builds ran from (deb_build.sh)
#   SHA256SUMS                              of every artefact
# Everything a build installs is packed (debian/rules installs with CMake as
# well), so a new program, page or deployment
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
# KX_SOURCE (the source tree), KX_DEBIAN (deb_build.sh's work folder), KX_BUILD_PORTABLE, KX_BUILD_WINDOWS,
# KX_WORK, KX_DIST, KX_PODMAN (empty: no image), KX_JQ (for the image), KX_CXX, KX_MINGW_CXX,
# KX_MINGW_OBJDUMP, KX_SOURCE_URL, KX_URL, KX_DOCUMENTATION_URL, KX_MAINTAINER (from debian/control and
# debian/copyright).
set -euo pipefail
export LC_ALL=C TZ=UTC
umask 022

version=$KX_VERSION
epoch=$SOURCE_DATE_EPOCH
doc=share/doc/korvanex
here=$(dirname "$0")
export KX_VERSION KX_SOURCE_URL KX_MAINTAINER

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

# The Debian package, as dpkg-buildpackage built it from the source archive
# (deb_build.sh): the documents are held against documents.txt, with
# Debian's names for the licence (copyright) and the changelog.
make_deb() {
  local deb
  deb=$(cd "$KX_DEBIAN" && ls korvanex_"$version"-*_amd64.deb)
  local unpacked=$KX_WORK/deb
  dpkg-deb -x "$KX_DEBIAN/$deb" "$unpacked"
  local listed installed
  listed=$(printf '%s\n' "${documents[@]}" | sed -e 's/^LICENSE$/copyright/' -e 's/^CHANGELOG\.md$/changelog.gz/' |
           sort)
  installed=$(cd "$unpacked/usr/$doc" && find . -mindepth 1 -printf '%P\n' | grep -vx 'changelog.Debian.gz' | sort)
  if [[ $installed != "$listed" ]]; then
    echo "make_dist: $deb's $doc holds
$installed
but documents.txt lists (with Debian's names)
$listed" >&2
    exit 1
  fi
  cp "$KX_DEBIAN/$deb" "$KX_DIST/"
  echo "dist: $deb (Depends: $(dpkg-deb --field "$KX_DIST/$deb" Depends))"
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
  "$here/notices.sh" windows "$KX_MINGW_CXX" "$KX_CXX" "$KX_MINGW_OBJDUMP" "$root"/*.exe >"$KX_WORK/notices.txt"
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
    --label "org.opencontainers.image.licenses=MIT AND LGPL-2.1-or-later AND GPL-3.0-or-later WITH GCC-exception-3.1 AND BSD-3-Clause AND Apache-2.0")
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

# The source tree the builds ran from, which THIRD-PARTY-NOTICES offers, as
# deb_build.sh packed it for the Debian package.
make_source_archive() {
  local name=korvanex-$version-src.tar.gz
  cp "$KX_DEBIAN/$name" "$KX_DIST/$name"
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
