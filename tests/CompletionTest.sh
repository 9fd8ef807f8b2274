#!/bin/bash
# Completes tesmarin-cli command lines as bash does on Tab, through bash-completion, and
# compares the words offered with those each line wants. Run by CTest with the completion
# file as its argument; exits 77, counted as skipped, where bash-completion is missing.
completion=$1
bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -r $bash_completion ]]; then
    echo "skipped: bash-completion is not installed (Debian: bash-completion)"
    exit 77
fi
# shellcheck source=/dev/null
source "$bash_completion" || exit 1
# shellcheck source=/dev/null
source "$completion" || exit 1

failures=0
registered=$(complete -p tesmarin-cli 2>&1)
if [[ $registered != "complete -F _tesmarin_cli tesmarin-cli" ]]; then
    echo "FAIL: tesmarin-cli is registered as: $registered"
    failures=1
fi

# A set, a second set whose name has a space, a plain file, a name that starts with a
# dash, and a folder to descend into.
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
touch film.avi film.avi.dp0 film.avi.dp1 "my notes.dp0" -- -notes.txt
mkdir sub
all="-notes.txt|film.avi|film.avi.dp0|film.avi.dp1|my notes.dp0|sub"
pieces="film.avi.dp0|my notes.dp0|sub"

# expect WANTED WORD...: completes "tesmarin-cli WORD..." with the cursor at the end of the
# last word, as bash splits the line (an "=" is a word of its own), and compares the
# words offered, sorted and joined with "|", with WANTED.
expect() {
    local wanted=$1
    shift
    COMP_WORDS=(tesmarin-cli "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_LINE=${COMP_LINE// = /=}
    COMP_LINE=${COMP_LINE% =}
    [[ ${COMP_WORDS[COMP_CWORD]} == = ]] && COMP_LINE+="="
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tesmarin_cli tesmarin-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|')
    if [[ $got != "$wanted" ]]; then
        echo "FAIL: '$COMP_LINE' offers '$got', not '$wanted'"
        failures=$((failures + 1))
    fi
}

# The command, and the options before it.
expect "join|repair|split|verify" ""
expect "join" j
expect "--help|--version" -
# Each command's options, less those already given (also as --into=DIR, and --quiet as -q).
split_options="--checksum|--into|--name|--pieces|--preserve|--quiet|--recovery|--verify-written|--yes"
expect "$split_options" split -
expect "--checksum|--into|--name|--pieces|--preserve|--quiet|--recovery|--verify-written" split --yes -
expect "--checksum|--name|--pieces|--preserve|--quiet|--recovery|--verify-written|--yes" split film.avi --into sub -
expect "--checksum|--name|--pieces|--preserve|--quiet|--recovery|--verify-written|--yes" split film.avi --into = sub -
expect "--checksum|--into|--name|--pieces|--preserve|--quiet|--verify-written|--yes" split film.avi --recovery 2 -
expect "--checksum|--into|--pieces|--preserve|--quiet|--recovery|--verify-written|--yes" split - 1 --name x.tar -
expect "--quiet|--verify-written|--yes" join -
expect "--verify-written|--yes" join -q -
expect "--from-medium|--porcelain|--quiet" verify -
expect "--from-medium|--quiet" verify --porcelain -
expect "--quiet" repair -
# The values of options: a folder for --into, a number for --pieces, a name for --name.
expect "sub" split film.avi --into ""
expect "sub" split film.avi --into = ""
expect "" split film.avi --pieces ""
expect "" split film.avi --recovery ""
expect "" split - 1 --name ""
# The operands: the file to cut, a size (the presets by name), the first piece of a
# set, any file for the output, nothing beyond the last operand, and names after "--".
# A lone "-" (standard input or output) is an operand.
expect "$all" split ""
expect "bd|cd|dvd|fat32|mail10|mail25" split film.avi ""
expect "mail10|mail25" split film.avi m
expect "bd|cd|dvd|fat32|mail10|mail25" split - ""
expect "" split - 1 ""
expect "" join film.avi.dp0 - ""
expect "$pieces" join ""
expect "$pieces" verify ""
expect "$pieces" repair ""
expect "film.avi.dp0" verify f
expect "$pieces" --yes join ""
expect "$all" join film.avi.dp0 ""
expect "" verify film.avi.dp0 ""
expect "-notes.txt" split -- -

if ((failures)); then
    echo "$failures completion(s) wrong"
    exit 1
fi
echo "every completion right"
