# Completes command lines in an interactive zsh on a pseudo-terminal, with
# the completion files found in fpath by compinit as on an installed system,
# and prints each line whose wanted candidate was not listed ("lacks") or,
# for "!candidate", was ("offers"). Nothing printed: all as expected.
#   zsh -f zsh_complete.zsh <completions folder>[:<folder>...] <work folder> <line|candidate>...
zmodload zsh/zpty || { print -r -- "error|zsh/zpty cannot be loaded|"; exit 2; }
folders=$1 work=$2
shift 2
for entry in "$@"; do
  line=${entry%%|*} want=${entry#*|}
  # zsh's own completion functions, and these folders: nothing else in fpath.
  zpty -b z "zsh -f -i"
  zpty -w z "fpath=(${(s.:.)folders} \${(M)fpath:#*/Completion(|/*)}); autoload -Uz compinit; compinit -u -d $work/zcompdump; zstyle ':completion:*' list-prompt ''; LISTMAX=1000; setopt nobeep; PS1='READY%# '"
  if ! zpty -r z ready '*READY[#%] '; then
    print -r -- "error|no prompt from zsh|"
    zpty -d z
    continue
  fi
  # Two tabs: the first may only insert a common prefix.
  zpty -w -n z "$line"$'\t\t'
  out="" found=0 tries=100
  [[ $want == !* ]] && tries=30
  for ((i = 0; i < tries; i++)); do
    zpty -r -t z chunk && out+=$chunk
    if [[ $out == *"${want#!}"* ]]; then found=1; break; fi
    sleep 0.1
  done
  zpty -d z
  if [[ $want == !* ]]; then
    ((found)) && print -r -- "offers|$line|${want#!}"
  else
    ((found)) || print -r -- "lacks|$line|$want"
  fi
done
exit 0
