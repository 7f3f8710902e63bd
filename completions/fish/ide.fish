# fish completion for ide: its options, its commands, form files, the component classes that
# `ide palette` lists (for add) and the components a form holds (for inspect, set, edit, run).

set -l __ide_commands packages palette resources resource new add inspect set edit run design

# The words after the command, the command itself first.
function __ide_after_command
    set -l tokens (commandline -opc)
    set -l i 2
    while test $i -le (count $tokens)
        switch $tokens[$i]
            case --package
                set i (math $i + 1)
            case '-*'
            case '*'
                printf '%s\n' $tokens[$i..-1]
                return
        end
        set i (math $i + 1)
    end
end

# True when the command is $argv[1] and $argv[2] of its arguments are typed already.
function __ide_at
    set -l rest (__ide_after_command)
    test (count $rest) -gt 0; and test $rest[1] = $argv[1]; and test (math (count $rest) - 1) -eq $argv[2]
end

function __ide_classes
    set -l tokens (commandline -opc)
    set -l run $tokens[1]
    set -l i 2
    while test $i -lt (count $tokens)
        if test $tokens[$i] = --package
            set run $run --package $tokens[(math $i + 1)]
        end
        set i (math $i + 1)
    end
    $run palette 2>/dev/null | string match -r '^  ([^\t]+)\t' | string match -rv '^  '
end

function __ide_components
    set -l rest (__ide_after_command)
    test -r "$rest[2]"; or return
    string match -rg '^\s+object\s+([A-Za-z_][A-Za-z0-9_]*)\s*:' <$rest[2]
end

complete -c ide -f
complete -c ide -l package -r -F -d 'Load this package module instead of the built one'
complete -c ide -s h -l help -d 'Show the usage'
complete -c ide -l version -d 'Show the version'
complete -c ide -n "not __fish_seen_subcommand_from $__ide_commands" -a packages -d 'The loaded packages and their information'
complete -c ide -n "not __fish_seen_subcommand_from $__ide_commands" -a palette -d "The palette's pages and components"
complete -c ide -n "not __fish_seen_subcommand_from $__ide_commands" -a resources -d "A package's resources"
complete -c ide -n "not __fish_seen_subcommand_from $__ide_commands" -a resource -d "One resource's bytes"
complete -c ide -n "not __fish_seen_subcommand_from $__ide_commands" -a new -d 'Make an empty form file'
complete -c ide -n "not __fish_seen_subcommand_from $__ide_commands" -a add -d 'Put a component on a form'
complete -c ide -n "not __fish_seen_subcommand_from $__ide_commands" -a inspect -d 'The named components and their properties'
complete -c ide -n "not __fish_seen_subcommand_from $__ide_commands" -a set -d 'Set a property through its editor'
complete -c ide -n "not __fish_seen_subcommand_from $__ide_commands" -a edit -d "Run the property editor's Edit"
complete -c ide -n "not __fish_seen_subcommand_from $__ide_commands" -a run -d "Run the component's search"
complete -c ide -n "not __fish_seen_subcommand_from $__ide_commands" -a design -d 'The visual designer on a form'
complete -c ide -n '__fish_seen_subcommand_from palette' -l png -r -F -d 'Draw the bitmaps into this PNG file'
for command in resources resource new add inspect set edit run design
    complete -c ide -n "__ide_at $command 0" -F
end
complete -c ide -n '__ide_at add 1' -a '(__ide_classes)' -d 'Component class'
for command in inspect run
    complete -c ide -n "__ide_at $command 1" -a '(__ide_components)' -d Component
end
complete -c ide -n '__fish_seen_subcommand_from inspect; and not __ide_at inspect 0' -a '(__ide_components)' -d Component
for command in set edit
    complete -c ide -n "__ide_at $command 1" -a '(__ide_components).' -d Property
end
