#!/usr/bin/env bash
# The shell completions of korvanex-report and korvanex.
#   completions.sh <korvanex-report> <its completions folder> <korvanex's options.cpp>
#                  <korvanex's completions folder> <work folder>
# Every option, long and short, that `korvanex-report [COMMAND] --help`
# prints is offered by each of its completion files (PowerShell's too), and
# every option that korvanex's command line knows by each of korvanex's;
# then each bash, fish and zsh file is loaded in its own shell, and the
# shells (zsh in its line editor, on a pseudo-terminal) complete a table of
# command lines as expected. The shells' home and XDG folders are in the
# work folder: nothing is written to the real home.
set -euo pipefail
export LC_ALL=C
program=$1 report_folder=$2 options_source=$3 korvanex_folder=$4 work=$5
for shell in fish zsh; do
  command -v $shell >/dev/null || { echo "SKIPPED: $shell is not installed (Debian package $shell)"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work/home"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
       XDG_CACHE_HOME=$work/home/.cache XDG_STATE_HOME=$work/home/.local/state XDG_RUNTIME_DIR=$work/home/run
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The files of each program, by shell.
declare -A bash_file=([korvanex-report]=$report_folder/korvanex-report.bash [korvanex]=$korvanex_folder/korvanex.bash)
declare -A zsh_file=([korvanex-report]=$report_folder/_korvanex-report [korvanex]=$korvanex_folder/_korvanex)
declare -A fish_file=([korvanex-report]=$report_folder/korvanex-report.fish [korvanex]=$korvanex_folder/korvanex.fish)
declare -A ps1_file=([korvanex-report]=$report_folder/korvanex-report.ps1 [korvanex]=$korvanex_folder/korvanex.ps1)

# offered_everywhere <program> <what> <option>...: each option in each file
# of the program.
offered_everywhere() {
  local name=$1 what=$2 option
  shift 2
  for option in "$@"; do
    grep -qE -- "(^|[^a-z-])${option}([^a-z-]|$)" "${bash_file[$name]}" || fail "bash: no $option ($what)"
    grep -qE -- "(^|[^a-z-])${option}([^a-z-]|$)" "${zsh_file[$name]}" || fail "zsh: no $option ($what)"
    if [[ $option == --* ]]; then
      grep -qE -- "-l ${option#--}([^a-z-]|$)" "${fish_file[$name]}" || fail "fish: no $option ($what)"
    else
      grep -qE -- "-s ${option#-}([^a-z-]|$)" "${fish_file[$name]}" || fail "fish: no $option ($what)"
    fi
    grep -qF -- "'$option'" "${ps1_file[$name]}" || fail "PowerShell: no $option ($what)"
  done
}

# help ⊆ completions
for command in "" parse run compare fleet explain; do
  help=$("$program" $command --help 2>&1) || true
  if ! grep -q "korvanex-report $command" <<<"$help"; then
    echo "note: korvanex-report has no command '$command' (yet)"
    continue
  fi
  # The option lines: "  -n,--runs INT  How many ...", "  --format TEXT ...".
  options=$(grep -E -- '^ +-' <<<"$help" | sed -E 's/^ +//; s/[ =].*//' | tr ',' '\n' | sort -u)
  offered_everywhere korvanex-report "${command:-korvanex-report}" $options
  echo "${command:-korvanex-report}: $(wc -w <<<"$options") options ($(echo $options)), each in every file"
done
# korvanex has no --help: its options are the names its command line compares with.
options=$(grep -oE '"--[a-z][a-z0-9-]*"' "$options_source" | tr -d '"' | sort -u)
[[ -n $options ]] || fail "no options found in $options_source"
offered_everywhere korvanex korvanex $options
echo "korvanex: $(wc -w <<<"$options") options ($(echo $options)), each in every file"

# Command lines (the word under the cursor last) and one candidate each must
# offer; "!" before a candidate: must not offer it.
cases=(
  "korvanex-report |parse"
  "korvanex-report ru|run"
  "korvanex-report --v|--version"
  "korvanex-report parse --format |prometheus"
  "korvanex-report parse --|--keep-going"
  "korvanex-report parse -|-k"
  "korvanex-report run --|--export-prometheus"
  "korvanex-report run -n 3 --e|--export-json"
  "korvanex-report run -- --s|--size-mb"
  "korvanex-report run -- --|!--export-json"
  "korvanex-report compare a.txt --b|--baseline"
  "korvanex-report compare --|--allow-different"
  "korvanex-report fleet --exp|--expect-file"
  "korvanex-report fleet --|!--baseline"
  "korvanex-report exp|explain"
  "korvanex-report explain --format |text"
  "korvanex-report explain --|--smbios"
  "korvanex --|--normal"
  "korvanex --s|--size-mb"
  "korvanex --normal --p|--percent"
  "korvanex --percent |!--normal"
  "korvanex --size-mb 64 --|--percent"
)

complete_bash() {
  local line=$1
  bash --norc --noprofile -c '
    read -ra COMP_WORDS <<<"$1"
    source "$2"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    function=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    "$function"
    printf "%s\n" "${COMPREPLY[@]}"' bash "$line" "${bash_file[${line%% *}]}"
}
complete_fish() {
  local line=$1
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "${fish_file[${line%% *}]}" "$line" | cut -f1
}

for shell in bash fish; do
  for entry in "${cases[@]}"; do
    line=${entry%%|*} want=${entry#*|}
    got=$(complete_$shell "$line") || fail "$shell: completing '$line' failed"
    if [[ $want == !* ]]; then
      ! grep -qxF -- "${want#!}" <<<"$got" || fail "$shell: '$line' offers ${want#!}"
    else
      grep -qxF -- "$want" <<<"$got" || fail "$shell: '$line' does not offer $want, but:
$got"
    fi
  done
  echo "$shell: ${#cases[@]} command lines complete as expected"
done

for file in "${zsh_file[@]}"; do
  zsh -n "$file" || fail "zsh cannot parse $file"
done
# zsh completes only in its line editor: on a pseudo-terminal (zsh/zpty).
zsh_result=$(zsh -f "$(dirname "$0")/zsh_complete.zsh" "$report_folder:$korvanex_folder" "$work" "${cases[@]}") ||
  fail "zsh: $zsh_result"
while IFS='|' read -r verdict line candidate; do
  [[ -n $verdict ]] || continue
  fail "zsh: '$line' $verdict $candidate"
done <<<"$zsh_result"
echo "zsh: ${#cases[@]} command lines complete as expected"

((failures == 0)) || { echo "$failures failures"; exit 1; }
