# bash completion for korvanex-report
_korvanex_report() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  local command="" i after_dashes=0
  for ((i = 1; i < cword; i++)); do
    if [[ -z $command ]]; then
      case ${words[i]} in
        parse | run | compare | fleet | explain) command=${words[i]} ;;
      esac
    elif [[ ${words[i]} == -- ]]; then
      after_dashes=1
    fi
  done

  # korvanex's own arguments, after run's --.
  if ((after_dashes)); then
    case $prev in
      --percent | --size-mb) return ;;
    esac
    COMPREPLY=($(compgen -W '--normal --percent --size-mb' -- "$cur"))
    return
  fi

  case $prev in
    --format)
      if [[ $command == explain ]]; then
        COMPREPLY=($(compgen -W 'text json' -- "$cur"))
      else
        COMPREPLY=($(compgen -W 'json csv prometheus' -- "$cur"))
      fi
      return
      ;;
    --save)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --korvanex | --export-json | --export-csv | --export-markdown | --export-prometheus | --svg | --baseline | \
      --expect-file | --smbios | --once)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    -n | --runs | --host | --duration | --timeout | --kill-after | --every | --max-drop | --expect | --max-age | \
      --since | --measure-runs | --measure-largest)
      return
      ;;
  esac

  local options
  case $command in
    "")
      COMPREPLY=($(compgen -W 'parse run compare fleet explain -h --help --version' -- "$cur"))
      return
      ;;
    parse) options='--format -k --keep-going -h --help' ;;
    run)
      options='-n --runs --save --korvanex -q --quiet --host --export-json --export-csv --export-markdown
               --export-prometheus --duration --keep-going --timeout --kill-after --every --smbios --once -h --help --'
      ;;
    compare)
      options='--svg --baseline --max-drop --allow-different --allow-partial --export-json --export-markdown -h --help'
      ;;
    explain) options='--format --smbios --measure --measure-runs --measure-largest --korvanex -h --help' ;;
    fleet)
      options='--max-drop --max-age --since --job-timed-out --expect --expect-file --export-json --export-csv --export-markdown
               --export-prometheus --svg -h --help'
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ $command != run ]]; then
    # Reports, run exports and run --save folders.
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _korvanex_report korvanex-report
