#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the manual page: no linter warning, and every command and option that `tolvex --help` and
# `tolvex help COMMAND` list is in it, so that the two keep agreeing.
# Usage: check-manual.sh <tolvex program> <manual page (roff)>
set -euo pipefail
tolvex=$1 page=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
export QT_QPA_PLATFORM=offscreen

linted=0
if command -v mandoc >/dev/null; then
    linted=1
    if ! report=$(mandoc -T lint -W warning "$page" 2>&1) || [ -n "$report" ]; then
        fail "mandoc: $report"
    fi
fi
if command -v groff >/dev/null; then
    linted=1
    if ! report=$(groff -man -ww -z "$page" 2>&1) || [ -n "$report" ]; then
        fail "groff: $report"
    fi
fi
[ $linted = 1 ] || fail "neither mandoc nor groff is installed: the page is not linted"

# The page's words as a reader sees them: roff's minus signs as hyphens, without font changes.
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")
help=$("$tolvex" --help)
commands=$(sed -n '/^Commands:$/,/^[^ ]/s/^  tolvex \([a-z-]*\).*/\1/p' <<<"$help" | sort -u)
[ -n "$commands" ] || fail "tolvex --help lists no commands"
options=$(grep -o -- '--\?[a-z][a-z0-9-]*' <<<"$(sed -n '/^Options:$/,/^$/p' <<<"$help")" | sort -u)
[ -n "$options" ] || fail "tolvex --help lists no options"
grep -q "^\.B help\( \|$\)" <<<"$text" || fail "the page has no entry for the command help"
for command in $commands; do
    grep -q "^\.B $command\( \|$\)" <<<"$text" || fail "the page has no entry for the command $command"
    options+=$'\n'$("$tolvex" help "$command" | grep -o -- '--[a-z][a-z0-9-]*' || true)
done
# Every option a command's help names, the older options the general help names, and each switch's
# --no- form, which the help names as "--no-tls and so on".
options+=$'\n'$(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help")
for switch in $(grep -A1 -- '--tls, --rfc2217' <<<"$("$tolvex" help add)" | grep -o -- '--[a-z0-9-]*'); do
    options+=$'\n'"--no-${switch#--}"
done
for option in $(sort -u <<<"$options"); do
    grep -q -- "$option\b" <<<"$text" || fail "the page does not name the option $option"
done

exit $failed
