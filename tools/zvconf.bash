# Bash completion for zvconf: commands, their options, --type's types, and
# the groups and keys of the file already on the command line. Everything
# is asked of zvconf itself (its help for the commands, options and
# synopses; groups and keys for the file), so the completion follows the
# tool it completes.
# SPDX-License-Identifier: MIT

# The words of one of zvconf's help sections: the lines after the line
# TITLE up to the next blank line.
_zvconf_section() {
  local title=$1 text=$2 line in=0
  while IFS= read -r line; do
    if [[ $in == 1 ]]; then
      [[ -z $line ]] && break
      printf '%s\n' "$line"
    elif [[ $line == "$title" ]]; then
      in=1
    fi
  done <<<"$text"
}

# COMPREPLY from newline-separated candidates that start with cur.
_zvconf_reply() {
  local cur=$1 candidates=$2 item
  COMPREPLY=()
  while IFS= read -r item; do
    [[ -n $item && $item == "$cur"* ]] && COMPREPLY+=("$item")
  done <<<"$candidates"
}

_zvconf() {
  local prog=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    local names
    names=$(_zvconf_section "Commands:" "$("$prog" --help 2>/dev/null)" |
      awk '{print $1}')
    _zvconf_reply "$cur" "$names"$'\nhelp\n--help\n--version'
    return 0
  fi

  local cmd=${COMP_WORDS[1]} help
  if [[ $cmd == help ]]; then
    ((COMP_CWORD == 2)) || return 0
    _zvconf_reply "$cur" "$(_zvconf_section "Commands:" \
      "$("$prog" --help 2>/dev/null)" | awk '{print $1}')"
    return 0
  fi
  help=$("$prog" "$cmd" --help 2>/dev/null) || return 0

  # The options: "  -t, --type TYPE   ..." or "  --json   ...". Those that
  # take a value have it in capitals after the name.
  local options=() valued=() line word
  while IFS= read -r line; do
    local names=() takes=0
    for word in $line; do
      case $word in
      --*) names+=("$word") ;;
      -?,) names+=("${word%,}") ;;
      [A-Z]*)
        [[ $word =~ ^[A-Z]+$ ]] && takes=1
        break
        ;;
      *) break ;;
      esac
    done
    options+=("${names[@]}")
    ((takes)) && valued+=("${names[@]}")
  done < <(_zvconf_section "Options:" "$help")

  # The value of an option: for --type, the types its help line lists
  # ("string, int, float or bool"); nothing to offer for the others.
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local v
  for v in "${valued[@]}"; do
    if [[ $prev == "$v" ]]; then
      if [[ $prev == --type || $prev == -t ]]; then
        local types
        types=$(_zvconf_section "Options:" "$help" |
          sed -n 's/^ *\(-t, \)\{0,1\}--type TYPE *//p' |
          sed -e 's/, / /g' -e 's/ or / /g' | tr ' ' '\n')
        _zvconf_reply "$cur" "$types"
      fi
      return 0
    fi
  done

  # The positional words so far, options and their values skipped.
  local positional=() i after_dashes=0
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((after_dashes)) || [[ $word != -* || $word == - ]]; then
      positional+=("$word")
    elif [[ $word == -- ]]; then
      after_dashes=1
    else
      for v in "${valued[@]}"; do
        [[ $word == "$v" ]] && ((i++)) && break
      done
    fi
  done

  if [[ $cur == -* ]] && ((!after_dashes)); then
    _zvconf_reply "$cur" "$(printf '%s\n' "${options[@]}")"
    return 0
  fi

  # What the synopsis names at this place: "usage: zvconf get [--type TYPE]
  # FILE GROUP KEY", options in brackets or parentheses left out; a last
  # word ending in "..." repeats.
  local synopsis kinds
  synopsis=$(sed -n 's/^usage: zvconf [^ ]* //p' <<<"$help" |
    sed -e 's/\[[^]]*\]//g' -e 's/([^)]*)//g')
  read -r -a kinds <<<"$synopsis"
  local n=${#positional[@]} kind=
  if ((n < ${#kinds[@]})); then
    kind=${kinds[n]}
  elif ((${#kinds[@]} > 0)) && [[ ${kinds[-1]} == *... ]]; then
    kind=${kinds[-1]}
  fi
  kind=${kind%...}

  local file=${positional[0]:-}
  case $kind in
  FILE)
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    ;;
  GROUP | OLD | PREFIX)
    [[ -n $file ]] && _zvconf_reply "$cur" "$("$prog" groups "$file" 2>/dev/null)"
    ;;
  KEY)
    [[ -n $file && -n ${positional[1]:-} ]] &&
      _zvconf_reply "$cur" "$("$prog" keys "$file" "${positional[1]}" 2>/dev/null)"
    ;;
  esac
  return 0
}

complete -F _zvconf zvconf
