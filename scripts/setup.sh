#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what Tolvex needs to build and test on Debian 12, then configures and builds it in build/.
# With --packages-only it stops once the packages are installed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
          libssl-dev libsqlite3-dev libsystemd-dev qt6-httpserver-dev qt6-websockets-dev
          python3-prometheus-client
          googletest libgtest-dev libgmock-dev libbenchmark-dev clang clang-format libclang-rt-14-dev
          openssl sqlite3 socat ser2net python3 python3-serial picocom procps qt6-serialport-dev
          desktop-file-utils systemd systemd-container debootstrap xvfb xauth fonts-noto-cjk imagemagick x11-utils
          xdotool mandoc man-db bash-completion appstream lintian)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    $sudo_cmd apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
[ "${1:-}" = "--packages-only" ] && exit 0

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
