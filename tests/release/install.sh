#!/usr/bin/env bash
# cmake --install honours CMAKE_INSTALL_PREFIX (here given as --prefix) and
# DESTDIR, and puts the programs, manual pages and documents in their
# GNUInstallDirs places, and nothing anywhere else.
#   install.sh <cmake> <build folder> <destdir>
source "$(dirname "$0")/common.sh"
cmake=$1 build=$2 destdir=$3
prefix=/opt/korvanex

fresh_dir "$destdir"
DESTDIR=$destdir "$cmake" --install "$build" --prefix "$prefix"
root=$destdir$prefix
for file in bin/korvanex share/man/man1/korvanex.1 share/doc/korvanex/README.md share/doc/korvanex/LICENSE; do
  [[ -f $root/$file ]] || fail "$prefix/$file was not installed"
done
[[ -x $root/bin/korvanex ]] || fail "bin/korvanex is not executable"
stray=$(cd "$destdir" && find . -type f | grep -vE "^\.$prefix/(bin/[^/]+|share/man/man1/[^/]+\.1|share/doc/korvanex/[^/]+)$" || true)
[[ -z $stray ]] || fail "installed outside the expected places:
$stray"
echo "installed under DESTDIR $destdir, prefix $prefix:"
(cd "$destdir" && find . -type f | sort)
