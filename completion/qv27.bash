# bash completion for qv27:  qv27 E|D FILE [COLUMNS [ROWS [AD1..AD9]]]
#
# The file is looked for in the current directory, so only the files there are
# offered. The words after it count only when encoding.

_qv27() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local words=()
  COMPREPLY=()
  case $COMP_CWORD in
    1) words=(E D) ;;
    2)
      local name
      for name in ./"$cur"*; do
        [[ -f $name ]] && COMPREPLY+=("${name#./}")
      done
      compopt -o filenames 2>/dev/null
      return 0
      ;;
    3 | 4 | 5)
      [[ ${COMP_WORDS[1]} == [Ee] ]] || return 0
      case $COMP_CWORD in
        3) words=({60..100..4}) ;;
        4) words=({10..200}) ;;
        5) words=(AD{1..9}) ;;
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
