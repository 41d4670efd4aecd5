#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a temporary prefix and checks what lands there: the program and the install tools
# run, the serial library is where `tolvex run` finds it, the desktop entry and its AppStream metadata are
# valid, the manual page, the completion, the copyright file and the changelog are in place, and the systemd
# units are valid and name the installed program.
# Usage: check-install.sh <build folder> <bin folder> <libexec folder> <data folder> <icons: yes|no>
#        <library folder> <manual folder> <completion folder> <application id> (the folders relative to
#        the prefix)
set -euo pipefail
build=$1 bindir=$2 libexecdir=$3 datadir=$4 icons=$5 libdir=$6 mandir=$7 completiondir=$8 appid=$9
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for program in "$bindir/tolvex" "$libexecdir"/tolvex/{unrig,rig,rerig,unhitch,hitch}; do
    [ -x "$prefix/$program" ] || fail "$program is not installed as a program"
done
version=$("$prefix/$bindir/tolvex" --version | sed -n 's/^tolvex //p')
[ -n "$version" ] || fail "the installed tolvex does not run"
[ -d "$prefix/$datadir/tolvex" ] || fail "no data folder $datadir/tolvex"
library="$prefix/$libdir/tolvex/libtolvex-serial.so"
[ -f "$library" ] || fail "no serial library $libdir/tolvex/libtolvex-serial.so"
preloaded=$(LD_PRELOAD= "$prefix/$bindir/tolvex" run -- /bin/sh -c 'echo "$LD_PRELOAD"') || true
[ "$preloaded" = "$(readlink -f "$library")" ] || fail "tolvex run preloads \"$preloaded\", not the installed library"

if [ "$icons" = yes ]; then
    for size in 16 32 48 64 128 256; do
        icon="$prefix/$datadir/icons/hicolor/${size}x${size}/apps/tolvex.png"
        python3 - "$icon" "$size" <<'PY' || fail "no $size pixel icon"
import struct, sys
try:
    head = open(sys.argv[1], "rb").read(24)
except OSError:
    sys.exit(1)
size = int(sys.argv[2])
sys.exit(0 if head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (size, size) else 1)
PY
    done
fi

desktop="$prefix/$datadir/applications/$appid.desktop"
if [ -f "$desktop" ]; then
    if command -v desktop-file-validate >/dev/null; then
        report=$(desktop-file-validate "$desktop" 2>&1) || true
        [ -z "$report" ] || fail "desktop entry: $report"
    else
        echo "desktop-file-validate is not installed: desktop entry not validated"
    fi
else
    fail "no desktop entry"
fi

metainfo="$prefix/$datadir/metainfo/$appid.metainfo.xml"
if [ -f "$metainfo" ]; then
    grep -q "<launchable type=\"desktop-id\">$appid.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not name the desktop entry $appid.desktop"
    grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
    if command -v appstreamcli >/dev/null; then
        report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "metainfo: $report"
    else
        echo "appstreamcli is not installed: the metainfo is not validated"
    fi
else
    fail "no AppStream metadata $datadir/metainfo/$appid.metainfo.xml"
fi

manual="$prefix/$mandir/man1/tolvex.1.gz"
if gzip -t "$manual" 2>/dev/null; then
    # The page as man shows it, from the installed file.
    page=$(MANWIDTH=100 man -l "$manual" 2>/dev/null) || fail "man cannot show $mandir/man1/tolvex.1.gz"
    grep -q "tolvex - virtual serial ports" <<<"$page" || fail "the installed manual page has no NAME line"
else
    fail "no gzip-compressed manual page $mandir/man1/tolvex.1.gz"
fi

completion="$prefix/$completiondir/tolvex"
if [ -f "$completion" ]; then
    bash -c 'source "$1" && complete -p tolvex' _ "$completion" | grep -q -- '-F _tolvex tolvex$' ||
        fail "the installed completion does not complete tolvex"
else
    fail "no bash completion $completiondir/tolvex"
fi

doc="$prefix/$datadir/doc/tolvex"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$" "$doc/copyright" 2>/dev/null ||
    fail "no machine-readable copyright file in $datadir/doc/tolvex"
grep -q "^tolvex: " "$prefix/$datadir/lintian/overrides/tolvex" 2>/dev/null || fail "no lintian overrides"
zcat "$doc/changelog.Debian.gz" 2>/dev/null | head -1 | grep -q "^tolvex ($version-" ||
    fail "changelog.Debian.gz does not start with version $version"

for unit in lib/systemd/user/tolvex.service lib/systemd/system/tolvex-gateway.service; do
    if [ ! -f "$prefix/$unit" ]; then
        fail "no unit $unit"
        continue
    fi
    grep -qx "ExecStart=$prefix/$bindir/tolvex --headless --apply=\${TOLVEX_APPLY}" "$prefix/$unit" ||
        fail "$unit does not start the installed program"
    grep -qx 'ExecReload=/bin/kill -HUP $MAINPID' "$prefix/$unit" || fail "$unit does not reload on SIGHUP"
    if command -v systemd-analyze >/dev/null; then
        # It only warns about unknown keys and values: any word from it is a fault.
        report=$(systemd-analyze verify "$prefix/$unit" 2>&1) || fail "$unit: systemd-analyze verify failed"
        [ -z "$report" ] || fail "$unit: $report"
    else
        echo "systemd-analyze is not installed: $unit not verified"
    fi
done

grep -qx "g tolvex-admin -" "$prefix/lib/sysusers.d/tolvex.conf" 2>/dev/null ||
    fail "no sysusers.d entry making the gateway's admin group"

exit $failed
