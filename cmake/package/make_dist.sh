#!/usr/bin/env bash
# Packs the release artefacts into $KX_DIST from three finished builds:
#   korvanex-VERSION-linux-x86_64.tar.gz    portable (static) build
#   korvanex_VERSION-1_amd64.deb            dynamic build
#   korvanex-VERSION-windows-x86_64.zip     MinGW-w64 build
#   SHA256SUMS                              of those three
#   korvanex-VERSION-oci.tar                container image, when KX_PODMAN is set
# Everything a build installs is packed, so a new program or page with its own
# install() rule lands in every artefact without a change here.
#
# Every file gets the time SOURCE_DATE_EPOCH, fixed modes and owner root, and
# every archive lists its members in sorted order, so that two runs on the
# same builds, anywhere, give the same bytes.
#
# Set by cmake/package/CMakeLists.txt: KX_VERSION, SOURCE_DATE_EPOCH, KX_CMAKE,
# KX_BUILD_LINUX, KX_BUILD_PORTABLE, KX_BUILD_WINDOWS, KX_WORK, KX_DIST,
# KX_PODMAN (empty: no image), KX_SOURCE_URL, KX_MAINTAINER.
set -euo pipefail
export LC_ALL=C TZ=UTC
umask 022

version=$KX_VERSION
epoch=$SOURCE_DATE_EPOCH
deb_revision=1
doc=share/doc/korvanex

rm -rf "$KX_WORK" "$KX_DIST"
mkdir -p "$KX_WORK" "$KX_DIST"

# install <build> <destination> [options]: what `cmake --install` puts in place.
install_build() {
  local build=$1 destination=$2
  shift 2
  "$KX_CMAKE" --install "$build" --prefix "$destination" "$@" >/dev/null
}

# normalise <folder>: fixed modes (programs in bin/ 755, other files 644)
# and times.
normalise() {
  find "$1" -type d -exec chmod 755 {} +
  find "$1" -type f -exec chmod 644 {} +
  find "$1" -type f -path '*/bin/*' -exec chmod 755 {} +
  normalise_times "$1"
}
normalise_times() {
  find "$1" -exec touch -h -d "@$epoch" {} +
}

# to_crlf <in> <out>: the text with Windows line ends.
to_crlf() {
  sed -e 's/\r$//' -e 's/$/\r/' "$1" >"$2"
}

make_tarball() {
  local name=korvanex-$version-linux-x86_64
  local stage=$KX_WORK/portable root=$KX_WORK/tar/$name
  install_build "$KX_BUILD_PORTABLE" "$stage" --strip
  mkdir -p "$root"
  cp "$stage"/share/man/man1/*.1 "$root"/
  cp "$stage/$doc"/* "$root"/
  normalise "$KX_WORK/tar"
  # The programs, beside their pages.
  cp "$stage"/bin/* "$root"/
  (cd "$stage/bin" && for program in *; do chmod 755 "$root/$program"; done)
  normalise_times "$KX_WORK/tar"
  tar -C "$KX_WORK/tar" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
      --format=gnu -cf - "$name" | gzip -n -9 >"$KX_DIST/$name.tar.gz"
  echo "dist: $name.tar.gz"
}

make_deb() {
  local package=korvanex_$version-${deb_revision}_amd64
  local root=$KX_WORK/deb/$package
  install_build "$KX_BUILD_LINUX" "$root/usr" --strip
  # debian/copyright carries the licence.
  local licence
  licence=$(sed -n '/^Permission/,$p' "$root/usr/$doc/LICENSE")
  rm "$root/usr/$doc/LICENSE"
  gzip -n -9 "$root"/usr/share/man/man*/*.[0-9]
  cat >"$root/usr/$doc/copyright" <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: korvanex
Source: $KX_SOURCE_URL

Files: *
Copyright: 2026 the Korvanex authors
License: Expat
EOF
  # The licence text as a DEP-5 paragraph: indented, empty lines as " .".
  sed -e 's/^$/./' -e 's/^/ /' <<<"$licence" >>"$root/usr/$doc/copyright"
  gzip -n -9 >"$root/usr/$doc/changelog.Debian.gz" <<EOF
korvanex ($version-$deb_revision) unstable; urgency=medium

  * Release $version.

 -- $KX_MAINTAINER  $(date -u -R -d "@$epoch")
EOF

  # Depends: from the shared libraries the programs really load.
  local shlibs=$KX_WORK/deb/shlibdeps
  mkdir -p "$shlibs/debian"
  : >"$shlibs/debian/control"
  local depends
  depends=$(cd "$shlibs" && dpkg-shlibdeps -O "$root"/usr/bin/* 2>/dev/null | sed -n 's/^shlibs:Depends=//p')

  mkdir -p "$root/DEBIAN"
  normalise "$root"
  (cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
  cat >"$root/DEBIAN/control" <<EOF
Package: korvanex
Version: $version-$deb_revision
Architecture: amd64
Maintainer: $KX_MAINTAINER
Installed-Size: $(du -sk --apparent-size "$root/usr" | cut -f1)
Depends: $depends
Section: utils
Priority: optional
Description: AVX2 memory-bandwidth and checksum benchmark for x86-64
 Korvanex identifies the processor through CPUID, sizes a test buffer from
 the machine's memory, times a bump-pointer arena, measures how fast an AVX2
 checksum kernel reads the buffer on one thread and on every logical
 processor (OpenMP), and checks the AVX2 checksums against a scalar
 reference. Its exit status states the outcome.
EOF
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
  to_crlf "$stage/$doc/README.md" "$root/README.txt"
  to_crlf "$stage/$doc/LICENSE" "$root/LICENSE.txt"
  normalise "$KX_WORK/zip"
  (cd "$KX_WORK/zip" && find "$name" -type f | sort | zip -X -D -9 -q "$KX_DIST/$name.zip" -@)
  echo "dist: $name.zip"
}

# The container image: the portable program alone, FROM scratch.
make_image() {
  local tag=localhost/korvanex:$version context=$KX_WORK/image
  # The images live in the build folder, made afresh each time; podman's
  # run-time state, whose path must be short, in a temporary folder.
  rm -rf "$KX_WORK/../podman"
  podman_runroot=$(mktemp -d /tmp/korvanex-podman.XXXXXX)
  trap 'rm -rf "$podman_runroot"' EXIT
  local podman=("$KX_PODMAN" --root "$KX_WORK/../podman" --runroot "$podman_runroot"
                --storage-driver vfs --events-backend none)
  mkdir -p "$context"
  cp "$KX_WORK/tar/korvanex-$version-linux-x86_64/korvanex" "$context/korvanex"
  cat >"$context/Containerfile" <<'EOF'
FROM scratch
COPY korvanex /korvanex
ENTRYPOINT ["/korvanex"]
EOF
  normalise "$context"
  chmod 755 "$context/korvanex"
  "${podman[@]}" build --quiet --timestamp "$epoch" --network none \
      --label "org.opencontainers.image.title=korvanex" \
      --label "org.opencontainers.image.version=$version" \
      --label "org.opencontainers.image.source=$KX_SOURCE_URL" \
      --label "org.opencontainers.image.licenses=MIT" \
      -t "$tag" -f "$context/Containerfile" "$context" >/dev/null
  # An OCI layout, packed like the other archives: podman's own archive
  # carries the time it was written.
  local layout=$KX_WORK/oci
  "${podman[@]}" save --quiet --format oci-dir -o "$layout" "$tag"
  normalise "$layout"
  tar -C "$layout" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
      --format=gnu -cf "$KX_DIST/korvanex-$version-oci.tar" .
  echo "dist: korvanex-$version-oci.tar ($tag)"
}

make_tarball
make_deb
make_zip
(cd "$KX_DIST" && sha256sum -- *.tar.gz *.deb *.zip >SHA256SUMS)
echo "dist: SHA256SUMS"
if [[ -n ${KX_PODMAN:-} ]]; then
  make_image
fi
