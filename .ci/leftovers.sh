# What a test run must leave as it found it: the temporary folders, /run
# (daemons' sockets and PID files), the home folder, podman's system storage,
# and the links that start services at boot.
# A listing is taken before the run and one after; whatever the second has
# that the first had not, the run left behind. Sourced by .ci/run.
# (enabling_links comes from .ci/services.sh.)

leftover_places() {
  local place
  for place in /tmp /var/tmp /dev/shm /run /var/lib/containers "${HOME:-}"; do
    # A home folder of / would list the whole machine.
    [[ -n $place && $place != / ]] && printf '%s\n' "$place"
  done
}

# Every path below the places but this source tree, which may lie in one of
# them, and the enabling links. A place itself is not listed: the podman tests
# make an empty /var/lib/containers, where none was, to mount a tmpfs of
# their own on; what lands in it is listed.
leftover_listing() {
  local place
  while IFS= read -r place; do
    if [[ -e $place ]]; then
      find "$place" -xdev -mindepth 1 \( -path "$PWD" -prune -o -print \) 2>/dev/null || true
    fi
  done < <(leftover_places)
  enabling_links | sed 's/^/service link /'
}

# leftovers <before> <after>: the paths that are new in <after>, each only
# where its folder is not new itself. Status 1 when there are any.
leftovers() {
  local found
  found=$(LC_ALL=C awk 'NR == FNR { seen[$0] = 1; next }
                        !($0 in seen) { new[$0] = 1; up = $0; sub(/\/[^\/]*$/, "", up); if (!(up in new)) print }' \
            "$1" "$2")
  [[ -z $found ]] && return 0
  printf '%s\n' "$found"
  return 1
}
