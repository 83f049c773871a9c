#!/usr/bin/env bash
# The version and the changelog agree. Once CHANGELOG.md has a dated section
# for the version that project() gives, the artefacts built from it are that
# release: its Unreleased section, if there is one, must hold no item, or
# they would carry changes under a version that does not list them. Checked
# on small changelogs first (the check must refuse the fault), then on the
# project's own. debian/changelog's newest entry is for this version, and
# once the version is released, it is dated the release's day: its date is
# the date every artefact carries.
#   changelog.sh <CHANGELOG.md> <version> <work folder>
source "$(dirname "$0")/common.sh"
changelog=$1 version=$2 work=$3
fresh_dir "$work"

# unreleased_fault <changelog> <version>: prints why the changelog does not
# fit artefacts of this version; nothing when it does.
unreleased_fault() {
  local items
  grep -qE "^## \[${1//./\\.}\] - [0-9]{4}-[0-9]{2}-[0-9]{2}\$" "$2" || return 0
  items=$(awk '/^## / { inside = ($0 == "## [Unreleased]"); next } inside && /^- /' "$2")
  [[ -z $items ]] || printf '%s has a dated section for %s, and its Unreleased section still lists:\n%s\n' \
                            "$2" "$1" "$items"
}

# The check on small changelogs: released or not, with or without items
# waiting.
released='## [1.0.0] - 2026-12-17

### Added

- The benchmark.'
waiting='## [Unreleased]

### Fixed

- A fault.'
empty='## [Unreleased]'
cases=(
  "refuse|1.0.0|$waiting"$'\n\n'"$released"
  "accept|1.0.0|$empty"$'\n\n'"$released"
  "accept|1.0.0|$released"
  "accept|1.1.0|$waiting"$'\n\n'"$released"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r expected fixture_version text <<<"$entry"
  text=${entry#*|*|}
  printf '# Changelog\n\n%s\n' "$text" >"$work/CHANGELOG.md"
  fault=$(unreleased_fault "$fixture_version" "$work/CHANGELOG.md")
  outcome=accept
  [[ -z $fault ]] || outcome=refuse
  [[ $outcome == "$expected" ]] || fail "the check should $expected version $fixture_version with
$text
but would $outcome it${fault:+: $fault}"
done
echo "the check refuses Unreleased items beside a dated section of the version, and nothing else"

fault=$(unreleased_fault "$version" "$changelog")
[[ -z $fault ]] || fail "$fault
Fold them into the [$version] section, or give project() the next version and date its section."
if grep -q "^## \[$version\] - " "$changelog"; then
  echo "$changelog: version $version is released, nothing waits in Unreleased"
else
  echo "$changelog: version $version has no dated section yet: the artefacts take the Unreleased section"
fi

debian=$(dirname "$changelog")/debian/changelog
entry=$(dpkg-parsechangelog -l "$debian" -SVersion) || fail "dpkg-parsechangelog cannot read $debian"
[[ ${entry%-*} == "$version" ]] || fail "$debian's newest entry is $entry, not a revision of $version"
day=$(date -u -d "@$(dpkg-parsechangelog -l "$debian" -STimestamp)" +%F)
released=$(sed -n "s/^## \[${version//./\\.}\] - \([0-9-]*\)\$/\1/p" "$changelog")
if [[ -n $released ]]; then
  [[ $day == "$released" ]] || fail "$debian dates $entry $day; $changelog releases $version on $released"
fi
echo "$debian: $entry, dated $day${released:+, the day $changelog releases $version}"
