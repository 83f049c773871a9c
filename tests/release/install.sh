#!/usr/bin/env bash
# cmake --install honours CMAKE_INSTALL_PREFIX (here given as --prefix) and
# DESTDIR, and puts the programs, manual pages, documents and shell
# completions in their GNUInstallDirs places, and nothing anywhere else.
#   install.sh <cmake> <build folder> <destdir>
source "$(dirname "$0")/common.sh"
cmake=$1 build=$2 destdir=$3
prefix=/opt/korvanex

fresh_dir "$destdir"
DESTDIR=$destdir "$cmake" --install "$build" --prefix "$prefix"
root=$destdir$prefix
for file in bin/korvanex bin/korvanex-report share/man/man1/korvanex.1 share/man/man1/korvanex-report.1 \
            share/doc/korvanex/README.md share/doc/korvanex/LICENSE share/doc/korvanex/CHANGELOG.md \
            share/doc/korvanex/report-format.md share/bash-completion/completions/korvanex-report \
            share/zsh/vendor-completions/_korvanex-report share/fish/vendor_completions.d/korvanex-report.fish \
            share/bash-completion/completions/korvanex share/zsh/vendor-completions/_korvanex \
            share/fish/vendor_completions.d/korvanex.fish \
            share/korvanex/deploy/slurm/korvanex-fleet.sbatch share/korvanex/deploy/kubernetes/korvanex-fleet-job.yaml \
            share/korvanex/deploy/prometheus/korvanex-rules.yml; do
  [[ -f $root/$file ]] || fail "$prefix/$file was not installed"
done
[[ -x $root/bin/korvanex ]] || fail "bin/korvanex is not executable"
! grep -q '@PROJECT_VERSION@' "$root/share/doc/korvanex/README.md" || fail "the installed README is not configured"
places='bin/[^/]+|share/man/man1/[^/]+\.1|share/doc/korvanex/[^/]+|share/bash-completion/completions/korvanex(-report)?'
places+='|share/zsh/vendor-completions/_korvanex(-report)?|share/fish/vendor_completions.d/korvanex(-report)?\.fish'
places+='|share/korvanex/deploy/(slurm|kubernetes|prometheus)/[^/]+'
stray=$(cd "$destdir" && find . -type f | grep -vE "^\.$prefix/($places)$" || true)
[[ -z $stray ]] || fail "installed outside the expected places:
$stray"
echo "installed under DESTDIR $destdir, prefix $prefix:"
(cd "$destdir" && find . -type f | sort)
