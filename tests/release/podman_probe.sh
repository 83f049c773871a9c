#!/usr/bin/env bash
# The package build's podman probe:
#  - it leaves the container image out, with the reason, when podman answers
#    `info` but cannot build (as in a chroot whose root is not a mount point),
#    instead of failing later in the build;
#  - as root where no mount namespace of its own can be made (unshare fails),
#    it leaves the image out without running podman, whose blob-info cache
#    would land in the machine's /var/lib/containers; the container and
#    Kubernetes tests skip for that reason, without running podman either.
#   podman_probe.sh <cmake> <source folder> <work folder> <c++ compiler>
source "$(dirname "$0")/common.sh"
cmake=$1 source=$2 work=$3 cxx=$4
fresh_dir "$work"
# A podman that answers everything but a build, and notes each command.
fake=$work/bin/podman
mkdir -p "$work/bin"
cat >"$fake" <<FAKE
#!/bin/sh
echo "\$*" >>"$work/podman.log"
for argument in "\$@"; do
  case \$argument in
  build) echo 'Error: remount /, flags: 0x44000: invalid argument' >&2; exit 125 ;;
  esac
done
exit 0
FAKE
chmod 755 "$fake"
"$fake" info || fail "the stand-in podman does not answer info"

# configure <name> [PATH]: a package build's configure step with the stand-in
# podman; prints the reason it gives for leaving the image out.
configure() {
  local build=$work/$1 reason
  env PATH="${2:-$PATH}" "$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DKORVANEX_PACKAGE=ON -DCMAKE_CXX_COMPILER="$cxx" -DKORVANEX_PODMAN="$fake" >"$build.log" 2>&1 ||
    { cat "$build.log"; fail "configure ($1) failed"; }
  grep -q '^KORVANEX_CONTAINER:BOOL=OFF$' "$build/CMakeCache.txt" ||
    fail "the container image is switched on ($1): $(grep KORVANEX_CONTAINER "$build/CMakeCache.txt")"
  reason=$(grep 'Container image skipped' "$build.log") || fail "configure ($1) gives no reason:
$(cat "$build.log")"
  echo "$reason"
}

reason=$(configure cannot-build)
[[ $reason == *"remount /"* ]] || fail "the reason does not show podman's error: $reason"
echo "$reason"

if [[ $(id -u) -ne 0 ]]; then
  echo "note: not root; podman's cache goes to XDG_DATA_HOME, in the work folder, and needs no mount namespace"
  exit 0
fi
# An unshare that cannot make a mount namespace, as in a chroot whose root
# is not a mount point.
printf '%s\n' '#!/bin/sh' 'echo "unshare: cannot change root filesystem propagation: Invalid argument" >&2' 'exit 1' \
       >"$work/bin/unshare"
chmod 755 "$work/bin/unshare"
rm -f "$work/podman.log"
reason=$(configure no-namespace "$work/bin:$PATH")
[[ $reason == *"no mount namespace of its own"* ]] ||
  fail "the reason does not say that no mount namespace can be made: $reason"
[[ ! -e $work/podman.log ]] ||
  fail "the probe ran podman without a mount namespace of its own: $(cat "$work/podman.log")"
echo "$reason"
here=$(cd "$(dirname "$0")" && pwd)
for test in "$here/container.sh" "$here/../deploy/kubernetes.sh"; do
  status=0
  out=$(env PATH="$work/bin:$PATH" "$test" "$work/none.tar" "$work/$(basename "$test" .sh)" 1.0.0 "$work" 2>&1) ||
    status=$?
  [[ $status -eq 77 && $out == *"no mount namespace of its own"* ]] ||
    fail "$(basename "$test") without a mount namespace of its own ended with $status, not skipped for that reason:
$out"
  [[ ! -e $work/podman.log ]] || fail "$(basename "$test") ran podman: $(cat "$work/podman.log")"
  echo "$(basename "$test"): $out"
done
