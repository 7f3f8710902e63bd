# fish completion for pickdir: its options and the directory to start on.

complete -c pickdir -f -a '(__fish_complete_directories (commandline -ct))'
complete -c pickdir -l title -x -d "The dialog's caption"
complete -c pickdir -s h -l help -d 'Show the usage'
complete -c pickdir -l version -d 'Show the version'
