#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the bash completion of tolvex in bash as the shell would (COMP_WORDS, COMP_CWORD, the completion
# function, COMPREPLY), against a store made by tolvex itself and then against a running Tolvex.
# Usage: check-completion.sh <tolvex program> <completion script>
set -uo pipefail
tolvex=$(realpath "$1") completion=$(realpath "$2")
home=$(mktemp -d)
headless=
cleanup() {
    [ -z "$headless" ] || { kill -TERM "$headless" 2>/dev/null; wait "$headless"; }
    rm -rf "$home"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

unset TOLVEX_RUNTIME_DIR TOLVEX_PORT_GROUP TOLVEX_ADMIN_GROUP TOLVEX_ADMIN_DIR TOLVEX_CREATE_BLOCK_NAME
export HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$home/bin" "$home/files"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# The commands go to this test's own Tolvex (the default target), never to one that runs on the machine.
unset TOLVEX_API_SOCKET
ln -s "$tolvex" "$home/bin/tolvex"
export PATH=$home/bin:$PATH
touch "$home/files/backup.vsp" "$home/files/ports.ini" "$home/files/other name.ini"

# shellcheck source=/dev/null
source "$completion"

# What completing the line (up to its end) offers, one word a line, sorted.
complete_line() {
    read -r -a COMP_WORDS <<<"$1"
    [[ $1 != *" " ]] || COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$1 COMP_POINT=${#1}
    _tolvex
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

# Each case: the line, then the words it must offer, all of them and no more ("~" in front: at least
# these).
check() {
    local line=$1 expected offered
    shift
    offered=$(complete_line "$line" 2>&1)
    if [ "${1:-}" = "~" ]; then
        shift
        for word in "$@"; do
            grep -qx -- "$word" <<<"$offered" || fail "\"$line\" offers no $word: ${offered//$'\n'/ }"
        done
    else
        expected=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
        [ "$offered" = "$expected" ] || fail "\"$line\" offers [${offered//$'\n'/ }], not [$*]"
    fi
}

tolvex add COM3 --tcp-client 127.0.0.1:9 2>/dev/null >/dev/null || fail "tolvex add COM3 failed"
tolvex add COM12 --tcp-client 127.0.0.1:9 2>/dev/null >/dev/null ||
    fail "tolvex add COM12 failed"

port_cases() {
    check "tolvex delete " COM12 COM3
    check "tolvex monitor COM3 " COM12 COM3
    check "tolvex disconnect " COM12 COM3
    check "tolvex reset-counters " COM12 COM3
    check "tolvex disable " COM12 COM3
    check "tolvex enable COM3 " COM12 COM3
    check "tolvex stop COM1" COM12
    check "tolvex status " COM12 COM3
    check "tolvex set " COM12 COM3
    check "tolvex set COM3 "
    check "tolvex bypass COM3 " COM12 COM3
    check "tolvex bypass COM3 COM12 "
    check "tolvex bypass --clear " COM12 COM3
    check "tolvex log COM3 " COM12 COM3 on off
    check "tolvex baud-emulation COM3 o" on off
    check "tolvex log COM3 on "
}

check "tolvex de" delete
check "tolvex b" backup baud-emulation bypass
check "tolvex --he" --headless --help --help-all
check "tolvex set COM3 --no-t" --no-tls
check "tolvex add --far-end 7" 7E 7N 7O
check "tolvex add --tcp-client "
check "tolvex set COM3 --tls-" --tls-server-name --tls-trust
check "tolvex set COM3 --tls-trust $home/files/b" "$home/files/backup.vsp"
check "tolvex set COM3 --tls-trust sy" system
check "tolvex add --tls-server-name "
check "tolvex add COM4 --comment "
check "tolvex restore --r" --replace
check "tolvex status --c" --check
check "tolvex monitor COM3 --" --hex --text --json --help --system --user
check "tolvex delete --a" --all
check "tolvex apply --" --prune --dry-run --help --system --user
check "tolvex apply $home/files/p" "$home/files/ports.ini"
check "tolvex export $home/files/o" "$home/files/other name.ini"
check "tolvex --headless --apply $home/files/p" "$home/files/ports.ini"
check "tolvex backup $home/files/b" "$home/files/backup.vsp"
check "tolvex script $home/files/" "$home/files/backup.vsp" "$home/files/other name.ini" "$home/files/ports.ini"
check "tolvex --restore $home/files/p" "$home/files/ports.ini"
check "tolvex script $home/files/ports.ini "
check "tolvex run -" -- --help
check "tolvex run -- tru" "~" true
check "tolvex run tru" "~" true
check "tolvex help wa" watch
check "tolvex --s" --script --system
check "tolvex --system de" delete
check "tolvex --user status --j" --json
port_cases

# Every command and option the program's help lists is offered.
help=$(tolvex --help)
commands=$(sed -n '/^Commands:$/,/^[^ ]/s/^  tolvex \([a-z-]*\).*/\1/p' <<<"$help" | sort -u)
[ -n "$commands" ] || fail "tolvex --help lists no commands"
check "tolvex " "~" $commands help
check "tolvex help " "~" $commands help
check "tolvex -" "~" $(sed -n '/^Options:$/,/^$/p' <<<"$help" | grep -o -- '--[a-z][a-z0-9-]*')
for command in $commands; do
    [ "$command" = run ] && continue
    # Its own options, not those of "tolvex --headless" that its help may speak of.
    options=$(tolvex help "$command" | sed 's/tolvex --headless//g' | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
    check "tolvex $command -" "~" $options
done
check "tolvex set COM3 --no-" "~" --no-tls --no-rfc2217 --no-sync --no-baud-emulation --no-log

# The running Tolvex's ports, from its live list (whose ports carry more fields).
tolvex --headless 2>"$home/headless.log" &
headless=$!
deadline=$((SECONDS + 60))
until tolvex status --json >/dev/null 2>&1; do
    kill -0 "$headless" 2>/dev/null || { fail "tolvex --headless ended: $(cat "$home/headless.log")"; break; }
    [ $SECONDS -lt $deadline ] || { fail "tolvex --headless did not answer within 60 s"; break; }
    sleep 0.2
done
tolvex add COM7 --tcp-client 127.0.0.1:9 >/dev/null 2>&1 || fail "tolvex add COM7 to the running Tolvex failed"
check "tolvex start " COM12 COM3 COM7
kill -TERM "$headless" 2>/dev/null
wait "$headless" || fail "tolvex --headless did not end cleanly: $(cat "$home/headless.log")"
headless=
tolvex delete COM7 >/dev/null 2>&1
port_cases

# A store that is not a database: no names, and not a word on the terminal.
printf 'not a database' >"$XDG_CONFIG_HOME/tolvex/registry.db"
check "tolvex delete "
check "tolvex set COM3 --co" --comment

exit $failed
