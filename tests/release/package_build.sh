#!/usr/bin/env bash
# A package build in a fresh folder, as the package preset does it, with as
# many jobs as CMAKE_BUILD_PARALLEL_LEVEL says or the machine has processors.
# With the release addresses left at their placeholders, as here, the
# configuration must warn that they are.
#   package_build.sh <cmake> <source folder> <build folder> <c++ compiler> <container ON|OFF>
source "$(dirname "$0")/common.sh"
# podman's blob-info cache stays out of the machine's /var/lib/containers.
private_podman_cache "$0" "$@"
cmake=$1 source=$2 build=$3 cxx=$4 container=$5
fresh_dir "$build"
"$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKORVANEX_PACKAGE=ON \
         -DCMAKE_CXX_COMPILER="$cxx" -DKORVANEX_CONTAINER="$container" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; fail "configure failed"; }
warning=$(sed -n '/^CMake Warning/,/^-- /{/^-- /!p}' "$build/configure.log")
grep -q 'debian/copyright Source: https://korvanex.invalid/source' <<<"$warning" ||
  fail "the configuration does not warn of the placeholder addresses:
$(cat "$build/configure.log")"
echo "$warning"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
"$cmake" --build "$build" --parallel "$jobs" >"$build/build.log" 2>&1 || { tail -50 "$build/build.log"; fail "build failed"; }
grep '^dist: ' "$build/build.log"
ls -l "$build/dist"
