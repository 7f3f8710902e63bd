#!/usr/bin/env zsh
# CompleteWithZsh.zsh FUNCTIONS LINE EXPECTED: types LINE and a Tab into an interactive zsh
# (with FUNCTIONS first in its fpath and the completion system started) on a pseudo-terminal,
# and prints what the terminal shows once it shows EXPECTED, or after ten seconds.
zmodload zsh/zpty || exit 3
zpty shell zsh -f -i
zpty -w shell "fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D; PS1='> '"
zpty -w -n shell "$2"$'\t'
local shown chunk
for i in {1..100}; do
  while zpty -r -t shell chunk 2>/dev/null; do shown+=$chunk; done
  [[ $shown == *"$3"* ]] && break
  sleep 0.1
done
zpty -d shell
print -r -- "$shown"
