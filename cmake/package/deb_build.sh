#!/usr/bin/env bash
# The Debian package, as a packager builds it: the source archive is packed
# and unpacked in the work folder, and `dpkg-buildpackage -us -uc -b` builds
# it there with debian/ (debhelper, dh with CMake). Leaves in the work folder
# korvanex-VERSION-src.tar.gz, the .deb and dpkg-buildpackage's log.
#   deb_build.sh <source tree> <version> <work folder>
# Environment: SOURCE_DATE_EPOCH (the release date), CXX (the C++ compiler),
# CMAKE_BUILD_PARALLEL_LEVEL (jobs; default: the processors).
set -euo pipefail
export LC_ALL=C TZ=UTC
umask 022
source=$1 version=$2 work=$3
here=$(dirname "$0")

rm -rf "$work"
mkdir -p "$work"
archive=$work/korvanex-$version-src.tar.gz
"$here/source_archive.sh" "$source" "$archive" "$version"
# The modes as the archive has them, whatever the umask.
tar -C "$work" --same-permissions -xzf "$archive"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# A build of its own, not a part of the make that started it.
if ! (cd "$work/korvanex-$version" &&
      env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u MAKE_TERMOUT -u MAKE_TERMERR \
          DEB_BUILD_OPTIONS="parallel=$jobs${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" \
          dpkg-buildpackage -us -uc -b) >"$work/dpkg-buildpackage.log" 2>&1; then
  tail -n 60 "$work/dpkg-buildpackage.log" >&2
  echo "deb_build: dpkg-buildpackage failed; its log is $work/dpkg-buildpackage.log" >&2
  exit 1
fi
ls "$work"/korvanex_"$version"-*_amd64.deb >/dev/null
echo "deb_build: $(cd "$work" && ls korvanex_"$version"-*_amd64.deb)"
