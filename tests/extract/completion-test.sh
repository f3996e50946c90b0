#!/usr/bin/env bash
# The bash completion of addrovex-cli, sourced as bash-completion loads it, completing a few command lines.
# Usage: completion-test.sh COMPLETION_FILE ADDROVEX_CLI
set -uo pipefail
completion=$1
program=$2
loader=/usr/share/bash-completion/bash_completion
[ -r "$loader" ] || { echo "SKIP: bash-completion is not installed ($loader)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/mail"
touch "$work/mail/one.msg" "$work/mail/list.txt" "$work/mail/archive.pst"

# shellcheck source=/dev/null
source "$loader"
# shellcheck source=/dev/null
source "$completion"
[ "$(complete -p addrovex-cli)" = "complete -F _addrovex_cli addrovex-cli" ] ||
    { echo "not registered for addrovex-cli: $(complete -p addrovex-cli 2>&1)"; exit 1; }

failures=0

# complete LINE EXPECTED...: completes LINE (the cursor at its end, the program's full path as the first word)
# and compares the sorted candidates with EXPECTED.
complete_line() {
    local line=$1
    shift
    COMP_LINE="$program $line"
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _addrovex_cli "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got expected
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
    expected=$(printf '%s\n' "$@" | sort)
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '$line'"
        echo "  expected: $(echo "$expected" | tr '\n' ' ')"
        echo "  got:      $(echo "$got" | tr '\n' ' ')"
        failures=$((failures + 1))
    else
        echo "ok: '$line'"
    fi
}

complete_line "--for" --format
complete_line "--format " csv vcard json mutt plain
complete_line "--contacts --format j" json
complete_line "--format=v" vcard
complete_line "--th" --thorough
complete_line "--output $work/mail/li" "$work/mail/list.txt"
complete_line "-o $work/mail/o" "$work/mail/one.msg"
complete_line "--thorough $work/mail/a" "$work/mail/archive.pst"
complete_line "@$work/mail/l" "@$work/mail/list.txt "
complete_line "@$work/ma" "@$work/mail/"
complete_line "--personal " 
complete_line "--contacts --only " people people,roles
complete_line "--thorough --leave-out ro" robots roles
complete_line "--thorough --leave-out robots,b" robots,bounced
complete_line "--contacts --exclude-from $work/mail/li" "$work/mail/list.txt"

# Every option of the help completes from "--".
complete_line "--" $(LC_ALL=C "$program" --help | grep -oE '^ +(-[a-z0-9], )?--[a-z-]+' | grep -oE -- '--[a-z-]+')

[ "$failures" -eq 0 ] || { echo "$failures completion(s) wrong"; exit 1; }
