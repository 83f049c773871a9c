#!/usr/bin/env bash
# The source archive in dist/: listed in SHA256SUMS; every member under
# korvanex-VERSION/, sorted, owned by root, dated alike; no .git, no build
# folder and nothing .gitignore names; its CMake project configures. Its
# bytes do not depend on whether the tree is a git checkout: an exported tree
# (no .git) and a checkout of it with build folders, other modes and other
# times pack to the same bytes as the archive in dist/, and the checkout's
# archive holds what git counts as its files (tracked, or untracked and not
# ignored), build folders left out. And the archive rebuilds the release:
# unpacked, with no environment but PATH, HOME and the number of build jobs
# (no SOURCE_DATE_EPOCH: the archive's debian/changelog dates it), the
# documented command `cmake --workflow --preset package` gives the same
# SHA256SUMS as the release.
#   source.sh <dist folder> <version> <source tree> <cmake> <work folder>
source "$(dirname "$0")/common.sh"
# podman's blob-info cache, for the rebuild's image, stays out of the
# machine's /var/lib/containers.
private_podman_cache "$0" "$@"
dist=$1 version=$2 source=$(realpath "$3") cmake=$4 work=$(realpath -m "$5")
pack=$(realpath "$(dirname "$0")/../../cmake/package/source_archive.sh")
name=korvanex-$version-src.tar.gz
archive=$dist/$name
fresh_dir "$work"

[[ -f $archive ]] || fail "no $name in $dist"
grep -qE "^[0-9a-f]{64}  $name\$" "$dist/SHA256SUMS" || fail "SHA256SUMS does not list $name"
listing=$(tar --utc --full-time -tvzf "$archive")
members=$(tar -tzf "$archive")
[[ $members == "$(LC_ALL=C sort <<<"$members")" ]] || fail "$name lists its members unsorted"
! grep -v "^korvanex-$version/" <<<"$members" || fail "members outside korvanex-$version/"
! grep -E "(^|/)(\.git|build|build-[^/]*)(/|\$)|/CMakeCache\.txt\$" <<<"$members" ||
  fail "$name holds a build folder or git's files"
owners=$(awk '{ print $2 }' <<<"$listing" | sort -u)
[[ $owners == 0/0 ]] || fail "owners other than 0/0: $owners"
dates=$(awk '{ print $4 " " $5 }' <<<"$listing" | sort -u)
[[ $(wc -l <<<"$dates") -eq 1 ]] || fail "members carry different times: $dates"
epoch=$(date -u -d "$dates" +%s)
for file in CMakeLists.txt LICENSE cmake/package/make_dist.sh src/app/main.cpp; do
  grep -qxF "korvanex-$version/$file" <<<"$members" || fail "$name lacks $file"
done
echo "$name: $(wc -l <<<"$members") files, sorted, owner 0/0, dated $dates"
mkdir -p "$work/unpacked"
tar -C "$work/unpacked" -xzf "$archive"
"$cmake" -S "$work/unpacked/korvanex-$version" -B "$work/configured" -DBUILD_TESTING=OFF >"$work/configure.log" 2>&1 ||
  fail "the unpacked sources do not configure:
$(tail -20 "$work/configure.log")"
echo "the unpacked sources configure"

command -v git >/dev/null ||
  skip "git is not installed: the archives of a checkout and of an exported tree are not compared"
# git with no configuration of this machine or user.
export HOME=$work/home GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org \
       GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org
mkdir -p "$HOME"
# The exported tree: the files git counts as the checkout's, or, when the
# sources are no checkout, the sources themselves.
exported=$work/exported
if [[ $(git -C "$source" rev-parse --show-toplevel 2>/dev/null) == "$source" ]]; then
  mkdir -p "$exported"
  (cd "$source" && git ls-files -z -co --exclude-per-directory=.gitignore | while IFS= read -r -d '' file; do
     [[ -e $file || -L $file ]] && printf '%s\0' "$file"
   done | tar --null -T - -cf -) | tar -C "$exported" -xf -
  echo "exported the checkout $source"
else
  exported=$source
  echo "$source is no git checkout: it is the exported tree"
fi
# A checkout of it, made under another umask, with every time changed, and
# with build folders: two that .gitignore names, and one elsewhere.
checkout=$work/checkout
(umask 077 && cp -R "$exported" "$checkout")
git -C "$checkout" init -q -b main
git -C "$checkout" add -A
git -C "$checkout" commit -q -m "the sources"
mkdir -p "$checkout/build/release" "$checkout/build-clang" "$checkout/src/out"
touch "$checkout/build/release/CMakeCache.txt" "$checkout/build-clang/korvanex" "$checkout/src/out/CMakeCache.txt" \
      "$checkout/src/out/main.o"
find "$checkout" -exec touch -d '2001-02-03 04:05:06' {} +

for tree in exported checkout; do
  SOURCE_DATE_EPOCH=$epoch "$pack" "${!tree}" "$work/$tree.tar.gz" "$version"
done
expected=$(cd "$checkout" && git ls-files -co --exclude-per-directory=.gitignore | grep -v '^src/out/' |
           sed "s|^|korvanex-$version/|" | LC_ALL=C sort)
[[ $(tar -tzf "$work/checkout.tar.gz") == "$expected" ]] || fail "the checkout's archive does not hold git's files:
$(diff <(tar -tzf "$work/checkout.tar.gz") <(cat <<<"$expected"))"
cmp "$work/exported.tar.gz" "$work/checkout.tar.gz" || fail "the checkout and the exported tree pack differently"
cmp "$archive" "$work/exported.tar.gz" || fail "the sources now pack differently from $archive"
echo "the exported tree, a checkout of it and $name: the same bytes"

# The release from the archive alone.
rebuild=$work/rebuild
mkdir -p "$rebuild/home"
tar -C "$rebuild" -xzf "$archive"
status=0
(cd "$rebuild/korvanex-$version" &&
 env -i PATH="$PATH" HOME="$rebuild/home" CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
     "$cmake" --workflow --preset package) >"$rebuild/package.log" 2>&1 || status=$?
((status == 0)) || fail "cmake --workflow --preset package in the unpacked archive ended with $status:
$(tail -n 40 "$rebuild/package.log")"
rebuilt=$rebuild/korvanex-$version/build/package/dist
diff -u "$dist/SHA256SUMS" "$rebuilt/SHA256SUMS" ||
  fail "the release rebuilt from $name, with no environment set, differs from the release"
echo "rebuilt from $name with no environment set: the same SHA256SUMS"
sed 's/^/  /' "$rebuilt/SHA256SUMS"
