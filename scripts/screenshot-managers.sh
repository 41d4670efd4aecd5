#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pictures of the three managers of the Option menu (data bypass, log, baud-rate emulation), in English
# and Korean, for docs/. Runs the built program on a virtual X display with a store of sample ports and
# opens each manager from the menu with the keyboard, as a user would.
# Needs: a built build/src/app/tolvex, xvfb-run, xdotool, sqlite3 and ImageMagick's import (scripts/setup.sh
# installs them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
program=${TOLVEX:-$root/build/src/app/tolvex}
[ "${1:-}" = --display ] && out=$3 || out=${1:-$root/docs}
for tool in xvfb-run xdotool sqlite3 import; do
    command -v "$tool" >/dev/null || { echo "screenshot-managers: $tool is missing" >&2; exit 1; }
done
[ -x "$program" ] || { echo "screenshot-managers: build the program first ($program)" >&2; exit 1; }
mkdir -p "$out"

# The sample store: a pair, two ports with their logs on, one paced, one with only its data log on.
write_store() {
    local database=$1 language=$2
    sqlite3 "$database" <<SQL
CREATE TABLE reg_key (id INTEGER PRIMARY KEY, parent INTEGER REFERENCES reg_key(id) ON DELETE CASCADE,
                      name TEXT NOT NULL COLLATE NOCASE, UNIQUE (parent, name));
CREATE TABLE reg_value (key INTEGER NOT NULL REFERENCES reg_key(id) ON DELETE CASCADE,
                        name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB,
                        seq INTEGER NOT NULL, PRIMARY KEY (key, name));
INSERT INTO reg_key VALUES (1, NULL, 'software'), (2, 1, 'BrannickSystems'), (3, 2, 'Tolvex3'), (4, 3, 'CONF');
INSERT INTO reg_value VALUES (4, 'LANGUAGE', 4, $language, 1), (4, 'TRAY', 4, 0, 2);
SQL
    local id=10 name comment bypass partner logs strict
    while IFS='|' read -r name comment bypass partner logs strict; do
        sqlite3 "$database" <<SQL
INSERT INTO reg_key VALUES ($id, 3, '$name');
INSERT INTO reg_value VALUES ($id, 'PortName', 1, '$name', 1), ($id, 'PortComments', 1, '$comment', 2),
    ($id, 'VspMode', 4, 1, 3), ($id, 'LocalPort', 4, 0, 4), ($id, 'Bypass', 4, $bypass, 5),
    ($id, 'BypassPortName', 1, '$partner', 6), ($id, 'LogData', 4, ${logs%,*}, 7),
    ($id, 'LogSystem', 4, ${logs#*,}, 8), ($id, 'StrictBaudrate', 4, $strict, 9);
SQL
        id=$((id + 1))
    done <<PORTS
COM1|line printer|0||1,1|0
COM2||0||0,0|1
COM3|weighing scale at the loading dock|0||0,0|0
COM4||1|COM12|0,0|0
COM7|barcode reader|0||1,1|1
COM9||0||1,0|0
COM10|door controller|0||0,0|0
COM12||1|COM4|0,0|0
PORTS
}

# Opens the manager at `position` in the Option menu, waits for its window, chooses entries of its first
# list with the keys given, and takes its picture.
shoot_manager() {
    local window=$1 position=$2 file=$3 manager
    shift 3
    xdotool windowfocus --sync "$window"
    xdotool key --window "$window" alt+o
    sleep 0.5
    for ((i = 0; i < position; i++)); do xdotool key Down; done
    xdotool key Return
    sleep 1
    manager=$(xdotool getwindowfocus)
    [ "$manager" != "$window" ] || { echo "screenshot-managers: no manager at $position" >&2; exit 1; }
    [ $# -eq 0 ] || xdotool key --delay 100 "$@"
    sleep 0.5
    import -window "$manager" "$file"
    xdotool key Escape
    sleep 0.5
}

# On the virtual display: starts the program, takes the three pictures, ends the program.
shoot_display() {
    local suffix=$1 program window
    "$program_path" &
    program=$!
    window=$(xdotool search --sync --name "^Tolvex 5.0A$" | head -n 1)
    sleep 2
    shoot_manager "$window" 0 "$out/manager-bypass-$suffix.png" Down Down
    shoot_manager "$window" 1 "$out/manager-log-$suffix.png" Down space Down Down space
    shoot_manager "$window" 2 "$out/manager-baudrate-$suffix.png" Down space
    kill -TERM "$program"
    wait "$program" || true
}

shoot_language() {
    local language=$1 suffix=$2 home
    home=$(mktemp -d)
    mkdir -p "$home/.config/tolvex" "$home/run"
    chmod 700 "$home/run"
    write_store "$home/.config/tolvex/registry.db" "$language"
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run TOLVEX=$program \
        xvfb-run -a -s "-screen 0 1280x800x24" "$0" --display "$suffix" "$out"
    rm -rf "$home"
}

if [ "${1:-}" = --display ]; then
    program_path=$program
    shoot_display "$2"
    exit 0
fi
shoot_language 2 en
shoot_language 1 ko
shoot_language 3 zh
echo "screenshot-managers: pictures in $out"
