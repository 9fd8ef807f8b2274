# Bash completion of tesmarin-cli. Installed as share/bash-completion/completions/tesmarin-cli,
# where bash-completion loads it the first time the command is completed.
#
# A command is described in two places below: the options it takes, and what each of its
# operands is. A new command is one more line in each.

# The options of command $1 (each command also takes -q, --quiet).
_tesmarin_cli_options()
{
    case $1 in
        split) echo "--into --name --pieces --checksum --preserve --recovery --verify-written --yes --quiet" ;;
        join) echo "--verify-written --yes --quiet" ;;
        verify) echo "--from-medium --porcelain --quiet" ;;
        repair) echo "--quiet" ;;
    esac
}

# What operand $2 (counted from 1) of command $1 is: "piece" for the first piece of a set
# (.dp0), "file" for any file, "size" for a piece size (the presets' names), and nothing
# for a value that no name fits, or for an operand too many.
_tesmarin_cli_operand()
{
    case $1:$2 in
        split:1 | join:2) echo file ;;
        split:2) echo size ;;
        join:1 | verify:1 | repair:1) echo piece ;;
    esac
}

_tesmarin_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    # The options that take a value, either as the next word or after "=".
    case $prev in
        --into)
            _filedir -d
            return
            ;;
        --pieces | --recovery | --name)
            return
            ;;
    esac
    $split && return

    # The command is the first word that is no option; options may stand anywhere, and
    # after "--" every word is an operand.
    local command="" operands=0 ended=false used=" " i
    for ((i = 1; i < cword; i++)); do
        # A lone "-" is an operand: standard input or output.
        if ! $ended && [[ ${words[i]} == -?* ]]; then
            case ${words[i]} in
                --) ended=true ;;
                --into | --pieces | --recovery | --name)
                    used+="${words[i]} "
                    ((i++))
                    ;;
                -q) used+="--quiet " ;;
                *) used+="${words[i]%%=*} " ;;
            esac
        elif [[ -z $command ]]; then
            command=${words[i]}
        else
            ((operands++))
        fi
    done

    if ! $ended && [[ $cur == -* ]]; then
        local options="" option
        if [[ -z $command ]]; then
            options="--help --version"
        else
            for option in $(_tesmarin_cli_options "$command"); do
                [[ $used == *" $option "* ]] || options+=" $option"
            done
        fi
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "split join verify repair" -- "$cur"))
        return
    fi

    case $(_tesmarin_cli_operand "$command" $((operands + 1))) in
        piece) _filedir dp0 ;;
        file) _filedir ;;
        size) COMPREPLY=($(compgen -W "fat32 cd dvd bd mail25 mail10" -- "$cur")) ;;
    esac
} &&
    complete -F _tesmarin_cli tesmarin-cli
