# fish completion for dowser: its options, the values of --type, and directories.

complete -c dowser -f -a '(__fish_complete_directories (commandline -ct))'
complete -c dowser -s r -l recursive -d 'Search DIR and every directory the walk enters below it'
complete -c dowser -l below -d 'Only the directories below DIR, not its own entries'
complete -c dowser -s t -l type -x -a 'f\t"Entries that are not directories" d\t"Directories"' -d 'Only files or only directories'
complete -c dowser -s a -l all -d 'Keep the . and .. entries'
complete -c dowser -l max-results -x -d 'Stop after N matches'
complete -c dowser -s 0 -l print0 -d 'End each path with a NUL byte'
complete -c dowser -s l -l long -d 'Time, size, attributes and path'
complete -c dowser -l json -d 'One JSON object a line'
complete -c dowser -s c -l count -d 'Print only the number of matches'
complete -c dowser -s q -l quiet -d 'Print nothing, end at the first match'
complete -c dowser -l progress -d 'Show the progress line even when stderr is no terminal'
complete -c dowser -l no-progress -d 'Never show the progress line'
complete -c dowser -l trace -d "Print the search component's raw events"
complete -c dowser -s h -l help -d 'Show the usage'
complete -c dowser -l version -d 'Show the version'
