#!/usr/bin/env bash
# Every artefact carries the documents of cmake/package/documents.txt, and no
# other: the tarball at its top, the Debian package in /usr/share/doc/korvanex
# (the licence as copyright, the changelog as changelog.gz), the zip as .txt
# files, the container image in /usr/share/doc/korvanex (read from its
# archive, layer by layer); the static artefacts add THIRD-PARTY-NOTICES.
# The tarball's documents are the ones the package and the image carry, byte
# for byte.
#   documents.sh <dist folder> <version> <work folder>
source "$(dirname "$0")/common.sh"
dist=$1 version=$2 work=$(realpath -m "$3")
command -v unzip >/dev/null || skip "unzip is not installed"
fresh_dir "$work"
mapfile -t documents < <(listed_documents)
((${#documents[@]})) || fail "documents.txt lists no document"

# expect_documents <artefact> <what it should carry> <what it carries>, each
# one name a line.
expect_documents() {
  local expected found
  expected=$(sort <<<"$2")
  found=$(sort <<<"$3")
  [[ $found == "$expected" ]] || fail "$1 carries the documents
$found
instead of
$expected"
  echo "$1: $(xargs <<<"$found")"
}
# same_as_tarball <folder> <name>...: these documents equal the tarball's.
same_as_tarball() {
  local folder=$1 name
  shift
  for name in "$@"; do
    cmp -s "$tarball_dir/$name" "$folder/$name" || fail "$folder/$name differs from the tarball's $name"
  done
}
listed=$(printf '%s\n' "${documents[@]}")

# The tarball: the files at its top that are neither programs nor manuals.
name=korvanex-$version-linux-x86_64
mkdir -p "$work/tarball"
tar -C "$work/tarball" -xzf "$dist/$name.tar.gz"
tarball_dir=$work/tarball/$name
expect_documents "$name.tar.gz" "$listed"$'\n'THIRD-PARTY-NOTICES \
    "$(find "$tarball_dir" -maxdepth 1 -type f ! -perm -u+x ! -name '*.1' -printf '%f\n')"

# The Debian package.
deb=korvanex_$version-1_amd64.deb
dpkg-deb -x "$dist/$deb" "$work/deb"
expected=$(sed -e 's/^LICENSE$/copyright/' -e 's/^CHANGELOG\.md$/changelog.gz/' <<<"$listed")
expect_documents "$deb" "$expected"$'\n'changelog.Debian.gz "$(ls "$work/deb/usr/share/doc/korvanex")"
mapfile -t unchanged < <(grep -vx -e LICENSE -e CHANGELOG.md <<<"$listed")
same_as_tarball "$work/deb/usr/share/doc/korvanex" "${unchanged[@]}"
zcat "$work/deb/usr/share/doc/korvanex/changelog.gz" | cmp -s - "$tarball_dir/CHANGELOG.md" ||
  fail "the package's changelog.gz is not the tarball's CHANGELOG.md"

# The zip: every document as NAME.txt (README.md as README.txt), beside the
# rendered manuals.
zip=korvanex-$version-windows-x86_64.zip
expected=$(sed -e 's/\.md$//' -e 's/$/.txt/' <<<"$listed")
expect_documents "$zip" "$expected"$'\n'THIRD-PARTY-NOTICES.txt \
    "$(unzip -Z1 "$dist/$zip" | sed -n "s|^korvanex-$version-windows-x86_64/\([^/]*\.txt\)$|\1|p" |
       grep -v -- '-manual\.txt$')"

# The container image, where the package build made one: its layers, as the
# archive's index and manifest name them.
image=korvanex-$version-linux-amd64-oci.tar
if [[ ! -f $dist/$image ]]; then
  echo "$image: not built here (the package build made no image), not checked"
  exit 0
fi
command -v jq >/dev/null || skip "jq is not installed: the image archive's index and manifest cannot be read"
mkdir -p "$work/image" "$work/rootfs"
tar -C "$work/image" -xf "$dist/$image"
manifest=$(jq -r '.manifests[0].digest' "$work/image/index.json")
for layer in $(jq -r '.layers[].digest' "$work/image/blobs/${manifest/://}"); do
  tar -C "$work/rootfs" -xf "$work/image/blobs/${layer/://}"
done
expect_documents "$image" "$listed"$'\n'THIRD-PARTY-NOTICES "$(ls "$work/rootfs/usr/share/doc/korvanex")"
same_as_tarball "$work/rootfs/usr/share/doc/korvanex" "${documents[@]}" THIRD-PARTY-NOTICES
