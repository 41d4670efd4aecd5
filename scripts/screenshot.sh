#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes pictures of the real window for the README: starts tolvex under Xvfb on a store of its own that holds
# a few ports (one linked to a local peer, one held open by an application, one listening, one that finds no
# peer), in English, Korean and Chinese, and saves per language (en, ko, zh) docs/window-<language>.png (the
# Create page), docs/window-edit-<language>.png (a client port on the Edit page, Advanced ticked) and
# docs/window-advanced-<language>.png (a server port's Advanced tab).
# Needs a build in build/ (or the binary in $TOLVEX) and the packages xvfb, imagemagick, x11-utils,
# sqlite3, socat, xdotool and fonts-noto-cjk (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
tolvex=${TOLVEX:-build/src/app/tolvex}
[ -x "$tolvex" ] || { echo "no program at $tolvex: build first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_RUNTIME_DIR=$work/run LANG=C.UTF-8
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
store=$XDG_CONFIG_HOME/tolvex/registry.db
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1400x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

# A first headless run makes the store; then the ports go in as rows of its tables.
"$tolvex" --headless >/dev/null 2>&1 &
first=$!
for _ in $(seq 50); do [ -s "$store" ] && break; sleep 0.1; done
sleep 0.5
kill -TERM "$first"; wait "$first" || true

peer_port=$((20000 + RANDOM % 20000))
socat "TCP-LISTEN:$peer_port,bind=127.0.0.1,reuseaddr,fork" PIPE >/dev/null 2>&1 &
pids+=($!)

add_port() { # name mode peer peer-port local-port comment
    sqlite3 "$store" <<SQL
INSERT INTO reg_key(parent, name) SELECT id, '$1' FROM reg_key WHERE name = 'Tolvex3';
INSERT INTO reg_value(key, name, type, data, seq) SELECT id, 'PortName', 1, '$1', 1 FROM reg_key WHERE name = '$1';
INSERT INTO reg_value(key, name, type, data, seq) SELECT id, 'VspMode', 4, $2, 2 FROM reg_key WHERE name = '$1';
INSERT INTO reg_value(key, name, type, data, seq) SELECT id, 'PeerName', 1, '$3', 3 FROM reg_key WHERE name = '$1';
INSERT INTO reg_value(key, name, type, data, seq) SELECT id, 'PeerPort', 4, $4, 4 FROM reg_key WHERE name = '$1';
INSERT INTO reg_value(key, name, type, data, seq) SELECT id, 'LocalPort', 4, $5, 5 FROM reg_key WHERE name = '$1';
INSERT INTO reg_value(key, name, type, data, seq) SELECT id, 'PortComments', 1, '$6', 6 FROM reg_key WHERE name = '$1';
SQL
}
add_port COM1 0 127.0.0.1 "$peer_port" 0 "PLC line 1"
add_port COM2 1 "" 0 $((peer_port + 1)) "Scale"
add_port COM10 0 127.0.0.1 9 0 "Spare"
add_port COM3 2 127.0.0.1 $((peer_port + 2)) $((peer_port + 3)) "Barcode (UDP)"
# COM2 listens on the loopback address only.
sqlite3 "$store" "INSERT INTO reg_value(key, name, type, data, seq) SELECT id, 'LocalAddr', 1, '127.0.0.1', 7
                  FROM reg_key WHERE name = 'COM2';"

set_option() { # name value
    sqlite3 "$store" <<SQL
DELETE FROM reg_value WHERE name = '$1' AND key = (SELECT id FROM reg_key WHERE name = 'CONF');
INSERT INTO reg_value(key, name, type, data, seq) SELECT id, '$1', 4, $2, 100 FROM reg_key WHERE name = 'CONF';
SQL
}
set_option TRAY 0

shoot() { # language-option file edit-page-file advanced-tab-file
    set_option LANGUAGE "$1"
    "$tolvex" >/dev/null 2>&1 &
    local program=$!
    local window=""
    for _ in $(seq 100); do
        window=$(xwininfo -root -tree | awk '/"Tolvex 5.0A"/ { print $1; exit }')
        [ -n "$window" ] && [ -e "$XDG_RUNTIME_DIR/tolvex/COM2" ] && break
        sleep 0.1
    done
    # Applications hold COM1 (whose link then connects to the peer) and COM2 open while the picture is taken.
    sleep 20 <>"$XDG_RUNTIME_DIR/tolvex/COM1" &
    local holders=($!)
    sleep 20 <>"$XDG_RUNTIME_DIR/tolvex/COM2" &
    holders+=($!)
    # The next supervision pass (every 5 s) connects the opened client port.
    sleep 6
    import -window "$window" "$2"
    # A click on COM1 shows it on the Edit page; "Advanced" then shows the Basic and Advanced tabs.
    xdotool mousemove --window "$window" 70 58 click 1
    sleep 0.5
    # The one spot on "Advanced" in all three languages.
    xdotool mousemove --window "$window" 840 415 click 1
    sleep 0.5
    import -window "$window" "$3"
    # COM2, a server, on the Advanced tab: its switches, listen address and far-end line format.
    xdotool mousemove --window "$window" 70 75 click 1
    sleep 0.5
    xdotool mousemove --window "$window" 880 387 click 1
    sleep 0.5
    import -window "$window" "$4"
    kill "${holders[@]}" 2>/dev/null || true
    kill -TERM "$program"; wait "$program" || true
    echo "saved $2"
}
for language in "2 en" "1 ko" "3 zh"; do
    set -- $language
    shoot "$1" "docs/window-$2.png" "docs/window-edit-$2.png" "docs/window-advanced-$2.png"
done
