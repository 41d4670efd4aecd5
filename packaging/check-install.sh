#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a temporary prefix and checks what lands there: the program and the install tools
# run, the serial library is where `tolvex run` finds it, the desktop entry is valid, and the systemd units
# are valid and name the installed program.
# Usage: check-install.sh <build folder> <bin folder> <libexec folder> <data folder> <icons: yes|no>
#        <library folder> (the folders relative to the prefix)
set -euo pipefail
build=$1 bindir=$2 libexecdir=$3 datadir=$4 icons=$5 libdir=$6
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for program in "$bindir/tolvex" "$libexecdir"/tolvex/{unrig,rig,rerig,unhitch,hitch}; do
    [ -x "$prefix/$program" ] || fail "$program is not installed as a program"
done
"$prefix/$bindir/tolvex" --version | grep -q '^tolvex ' || fail "the installed tolvex does not run"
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

desktop="$prefix/$datadir/applications/tolvex.desktop"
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

for unit in lib/systemd/user/tolvex.service lib/systemd/system/tolvex-gateway.service; do
    if [ ! -f "$prefix/$unit" ]; then
        fail "no unit $unit"
        continue
    fi
    grep -qx "ExecStart=$prefix/$bindir/tolvex --headless" "$prefix/$unit" || fail "$unit does not start the installed program"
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
