# bash completion for korvanex
_korvanex() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  # --percent and --size-mb take the next word as their number, whatever it is.
  case $prev in
    --percent | --size-mb) return ;;
  esac
  COMPREPLY=($(compgen -W '--normal --percent --size-mb' -- "$cur"))
}
complete -F _korvanex korvanex
