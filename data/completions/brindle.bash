# bash completion for brindle: its one argument is the path of a listing file.
complete -f brindle
