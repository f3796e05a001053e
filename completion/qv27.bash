# bash completion for qv27:  qv27 E|D FILE [COLUMNS [ROWS [AD1..AD9]]] [R1..R9]
#
# The file is one of the current directory, or a path: a word with a "/" offers the
# files and directories it leads to. The words after the file count only when
# encoding. Rows offer the common values first and all of them on a second Tab.

# The word as typed, with its quoting taken off: a backslash escape, or a leading
# quote (closed or not).
_qv27_unquoted() {
  local word=$1 plain= i c
  case $word in
    \'*) plain=${word#\'}; plain=${plain%\'} ;;
    \"*) plain=${word#\"}; plain=${plain%\"} ;;
    *)
      for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $c == \\ ]] && ((i + 1 < ${#word})); then
          ((i++))
          c=${word:i:1}
        fi
        plain+=$c
      done
      ;;
  esac
  printf '%s' "$plain"
}

_qv27() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local words=()
  COMPREPLY=()
  case $COMP_CWORD in
    1) words=(E D) ;;
    2)
      local plain name
      plain=$(_qv27_unquoted "$cur")
      if [[ $plain == */* ]]; then
        for name in "$plain"*; do
          [[ -f $name || -d $name ]] && COMPREPLY+=("$name")
        done
      else
        for name in ./"$plain"*; do
          [[ -f $name ]] && COMPREPLY+=("${name#./}")
        done
      fi
      compopt -o filenames 2>/dev/null
      return 0
      ;;
    3 | 4 | 5 | 6)
      [[ ${COMP_WORDS[1]} == [Ee] ]] || return 0
      # The recovery word stands last, wherever the others end: nothing follows it.
      local k
      for ((k = 3; k < COMP_CWORD; k++)); do
        [[ ${COMP_WORDS[k]} == [Rr]* ]] && return 0
      done
      if [[ $cur == [Rr]* || $COMP_CWORD == 6 ]]; then
        words=(R{1..9})
      else
        case $COMP_CWORD in
        3) words=({60..100..4}) ;;
        4)
          # A second Tab (a listing, or a menu) shows every value.
          local common=() word
          for word in 10 20 50 85 100 150 200; do
            [[ $word == "$cur"* ]] && common+=("$word")
          done
          if ((${#common[@]} > 0)) && [[ ${COMP_TYPE:-9} != 63 && ${COMP_TYPE:-9} != 37 ]]; then
            words=("${common[@]}")
          else
            words=({10..200})
          fi
          ;;
        5) words=(AD{1..9}) ;;
        esac
      fi
      ;;
  esac
  local word
  for word in "${words[@]}"; do
    [[ ${word,,} == "${cur,,}"* ]] && COMPREPLY+=("$word")
  done
  return 0
}
complete -F _qv27 qv27
