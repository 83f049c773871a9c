# fish completion for korvanex

complete -c korvanex -f
complete -c korvanex -l normal -d 'Normal priority, a fixed buffer'
complete -c korvanex -l percent -x -d 'Buffer as a share of total RAM, 0.01 to 25'
complete -c korvanex -l size-mb -x -d 'Buffer of this many MiB'
