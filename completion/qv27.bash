# bash completion for qv27:  qv27 E FILE [COLUMNS [ROWS]] [AD1..AD9] [R1..R9]
#                            qv27 D FILE|FOLDER [FILE|FOLDER]...
#
# The file is one of the current directory, or a path: the files and directories a
# word leads to. A decode reads every word after it as one more file or folder; an
# encode's words after the file are its layout. Rows offer the common values, and
# every value once a digit is typed.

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
  local place=$COMP_CWORD
  ((place > 2)) && [[ ${COMP_WORDS[1]} == [Dd] ]] && place=2
  case $place in
    1) words=(E D) ;;
    2)
      # Files, and directories to go into (bash shows them with their "/").
      local plain name
      plain=$(_qv27_unquoted "$cur")
      if [[ $plain == */* ]]; then
        for name in "$plain"*; do
          [[ -f $name || -d $name ]] && COMPREPLY+=("$name")
        done
      else
        for name in ./"$plain"*; do
          [[ -f $name || -d $name ]] && COMPREPLY+=("${name#./}")
        done
      fi
      compopt -o filenames 2>/dev/null
      return 0
      ;;
    3 | 4 | 5 | 6)
      [[ ${COMP_WORDS[1]} == [Ee] ]] || return 0
      # The delimiter and recovery words may stand anywhere after the file; the
      # numbers are the columns, then the rows.
      local k numbers=0 delimiter= recovery=
      for ((k = 3; k < COMP_CWORD; k++)); do
        case ${COMP_WORDS[k]} in
          [Aa][Dd][1-9]) delimiter=1 ;;
          [Rr][1-9]) recovery=1 ;;
          *) ((numbers++)) ;;
        esac
      done
      case $cur in
        [Aa]*) [[ $delimiter ]] || words=(AD{1..9}) ;;
        [Rr]*) [[ $recovery ]] || words=(R{1..9}) ;;
        *)
          if ((numbers == 0)); then
            words=({60..100..4})
          elif ((numbers == 1)); then
            # The common rows first; once a digit is typed, every value it starts.
            if [[ $cur ]]; then words=({10..200}); else words=(10 20 50 85 100 150 200); fi
          elif [[ -z $cur ]]; then
            [[ $delimiter ]] || words=(AD{1..9})
            [[ $recovery ]] || words+=(R{1..9})
          fi
          ;;
      esac
      ;;
  esac
  local word
  for word in "${words[@]}"; do
    [[ ${word,,} == "${cur,,}"* ]] && COMPREPLY+=("$word")
  done
  return 0
}
complete -F _qv27 qv27
