# bash completion for the ZAN suite's programs on PATH. One file, installed
# under each program's name, where bash-completion loads it on first use.
# Plain bash only: it needs no helper of the bash-completion package.

# The options every program answers from a shell.
_zan_host_options="--help -h --version"

# Names of files and folders for the current word, one a line, with
# blanks kept; folders get a slash so that the next Tab goes into them.
_zan_files() {
  local cur=$1 pattern=$2 name
  local IFS=$'\n'
  compopt -o filenames 2>/dev/null
  for name in $(compgen -d -- "$cur"); do COMPREPLY+=("$name"); done
  for name in $(compgen -f -- "$cur"); do
    [ -d "$name" ] && continue
    # A picture's extension in any case, as the browser lists it.
    [ -z "$pattern" ] || [[ ${name,,} == $pattern ]] && COMPREPLY+=("$name")
  done
}

_zan_words() {
  local IFS=$' \t\n'
  COMPREPLY+=($(compgen -W "$1" -- "$2"))
}

# zanpro [FOLDER | PICTURE] [S | SECONDS]
_zan_zanpro() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    case $cur in
      -*) _zan_words "$_zan_host_options" "$cur" ;;
      *) _zan_words "S" "$cur"; _zan_files "$cur" '*.ans' ;;
    esac
  elif [ "$COMP_CWORD" -eq 2 ]; then
    _zan_words "S" "$cur"
  fi
}

# zanrun [OPTION...] [--] PROGRAM [ARG...]: the options until the program,
# then the program's own words.
_zan_zanrun() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local options="--keys --screen --text --png --all --font --cell-width --bright-background --sauce
                 --columns --screen-in --clock-rate --baud --timeout --gif --cast -- $_zan_host_options"
  COMPREPLY=()
  local i=1 word
  while [ "$i" -lt "$COMP_CWORD" ]; do
    word=${COMP_WORDS[i]}
    case $word in
      --) i=$((i + 1)); break ;;
      --keys|--screen|--png|--font|--cell-width|--columns|--screen-in|--clock-rate|--baud|--timeout|--gif|--cast) i=$((i + 2)) ;;
      -?*) i=$((i + 1)) ;;
      *) break ;;
    esac
  done
  if [ "$i" -lt "$COMP_CWORD" ]; then
    # The program is there: its words are its own.
    _zan_files "$cur" ""
    return
  fi
  if [ "$i" -gt "$COMP_CWORD" ]; then
    # The value of the option before.
    case $prev in
      --cell-width) _zan_words "8 9" "$cur" ;;
      --columns) _zan_words "80 132 160" "$cur" ;;
      --baud) _zan_words "300 1200 2400 9600 14400 19200 28800 38400 57600 115200" "$cur" ;;
      --screen|--png|--font|--screen-in|--gif|--cast) _zan_files "$cur" "" ;;
    esac
    return
  fi
  case $cur in
    -*) _zan_words "$options" "$cur" ;;
    *) local IFS=$'\n'; COMPREPLY+=($(compgen -c -- "$cur")); _zan_files "$cur" "" ;;
  esac
}

# zancom /C COMMAND [ARGUMENT...]
_zan_zancom() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    _zan_words "/C $_zan_host_options" "$cur"
  elif [ "$COMP_CWORD" -eq 2 ]; then
    _zan_words "TYPE COPY ECHO REM CLS" "${cur^^}"
    _zan_files "$cur" '*.bat'
  else
    _zan_files "$cur" ""
  fi
}

# zansauce [--json] [--] PICTURE|-
_zan_zansauce() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  case $cur in
    -*) _zan_words "--json -- - $_zan_host_options" "$cur" ;;
    *) _zan_files "$cur" '*.ans' ;;
  esac
}

# zanpic [OPTION...] [--] PICTURE|FOLDER|- ...
_zan_zanpic() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local options="--png --gif --cast --text --screen --grid --gallery -o -r -j -q --force --baud --sauce --cell-width
                 --bright-background --font --columns -- - $_zan_host_options"
  COMPREPLY=()
  case $prev in
    --cell-width) _zan_words "8 9" "$cur"; return ;;
    --baud) _zan_words "300 1200 2400 9600 14400 19200 28800 38400 57600 115200" "$cur"; return ;;
    -j) return ;;
    --columns) _zan_words "80 132 160" "$cur"; return ;;
    -o|--gallery) local IFS=$'\n'; compopt -o filenames 2>/dev/null; COMPREPLY+=($(compgen -d -- "$cur")); return ;;
    --font) _zan_files "$cur" ""; return ;;
  esac
  case $cur in
    -*) _zan_words "$options" "$cur" ;;
    *) _zan_files "$cur" '*.ans' ;;
  esac
}

complete -F _zan_zanpro zanpro
complete -F _zan_zanrun zanrun
complete -F _zan_zancom zancom
complete -F _zan_zansauce zansauce
complete -F _zan_zanpic zanpic
