#!/usr/bin/env bash
# CompleteWithBash.sh LINE: what bash completion offers at the end of LINE, one candidate a
# line, as a user's interactive shell does: bash-completion loads the command's completion from
# where it looks (XDG_DATA_DIRS/bash-completion/completions), then runs it.
source /usr/share/bash-completion/bash_completion || exit 3
COMP_LINE=$1
COMP_POINT=${#COMP_LINE}
read -ra COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
command=${COMP_WORDS[0]##*/}
__load_completion "$command" || { echo "no completion found for $command" >&2; exit 4; }
function=$(complete -p "$command" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
[[ -n $function ]] || exit 5
"$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
