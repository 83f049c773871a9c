#!/usr/bin/env bash
# The shell completions of korvanex-report.
#   completions.sh <korvanex-report> <completions folder> <work folder>
# Every long option that `korvanex-report [COMMAND] --help` prints is offered
# by each completion file; then each file is loaded in its own shell, and
# bash, fish and zsh (in its line editor, on a pseudo-terminal) complete a
# table of command lines as expected.
set -euo pipefail
export LC_ALL=C
program=$1 folder=$2 work=$3
for shell in fish zsh; do
  command -v $shell >/dev/null || { echo "SKIPPED: $shell is not installed (Debian package $shell)"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
bash_file=$folder/korvanex-report.bash
zsh_file=$folder/_korvanex-report
fish_file=$folder/korvanex-report.fish
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# help ⊆ completions
for command in "" parse run compare fleet explain; do
  help=$("$program" $command --help 2>&1) || true
  if ! grep -q "korvanex-report $command" <<<"$help"; then
    echo "note: korvanex-report has no command '$command' (yet)"
    continue
  fi
  options=$(grep -oE -- '(^|[ ,])--[a-z][a-z0-9-]*' <<<"$help" | sed 's/^[ ,]*//' | sort -u)
  for option in $options; do
    grep -qE -- "(^|[^a-z-])${option}([^a-z-]|$)" "$bash_file" || fail "bash: no $option ($command)"
    grep -qE -- "(^|[^a-z-])${option}([^a-z-]|$)" "$zsh_file" || fail "zsh: no $option ($command)"
    grep -qE -- "-l ${option#--}([^a-z-]|$)" "$fish_file" || fail "fish: no $option ($command)"
  done
  echo "${command:-korvanex-report}: $(wc -w <<<"$options") long options, each in every file"
done

# Command lines (the word under the cursor last) and one candidate each must
# offer; "!" before a candidate: must not offer it.
cases=(
  "|parse"
  "ru|run"
  "--v|--version"
  "parse --format |prometheus"
  "parse --|--keep-going"
  "run --|--export-prometheus"
  "run -n 3 --e|--export-json"
  "run -- --s|--size-mb"
  "run -- --|!--export-json"
  "compare a.txt --b|--baseline"
  "compare --|--allow-different"
  "fleet --exp|--expect-file"
  "fleet --|!--baseline"
  "exp|explain"
  "explain --format |text"
  "explain --|--smbios"
)

complete_bash() {
  local line=$1
  bash --norc --noprofile -c '
    source "$1"
    read -ra COMP_WORDS <<<"korvanex-report $2"
    [[ $2 == *" " || -z $2 ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _korvanex_report
    printf "%s\n" "${COMPREPLY[@]}"' bash "$bash_file" "$line"
}
complete_fish() {
  fish --no-config -c 'source $argv[1]; complete -C "korvanex-report $argv[2]"' "$fish_file" "$1" | cut -f1
}

for shell in bash fish; do
  for entry in "${cases[@]}"; do
    line=${entry%%|*} want=${entry#*|}
    got=$(complete_$shell "$line") || fail "$shell: completing '$line' failed"
    if [[ $want == !* ]]; then
      ! grep -qxF -- "${want#!}" <<<"$got" || fail "$shell: 'korvanex-report $line' offers ${want#!}"
    else
      grep -qxF -- "$want" <<<"$got" || fail "$shell: 'korvanex-report $line' does not offer $want, but:
$got"
    fi
  done
  echo "$shell: ${#cases[@]} command lines complete as expected"
done

zsh -n "$zsh_file" || fail "zsh cannot parse $zsh_file"
# zsh completes only in its line editor: on a pseudo-terminal (zsh/zpty).
zsh_result=$(zsh -f "$(dirname "$0")/zsh_complete.zsh" "$folder" "$work" "${cases[@]}") || fail "zsh: $zsh_result"
while IFS='|' read -r verdict line candidate; do
  [[ -n $verdict ]] || continue
  fail "zsh: 'korvanex-report $line' $verdict $candidate"
done <<<"$zsh_result"
echo "zsh: ${#cases[@]} command lines complete as expected"

((failures == 0)) || { echo "$failures failures"; exit 1; }
