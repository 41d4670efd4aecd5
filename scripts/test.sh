#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the formatting, sets up, builds and runs every test, builds the Debian package and checks it with
# lintian, then fuzzes for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
(cd build && ctest --output-on-failure -j2 --timeout 300)
bash scripts/package.sh
bash packaging/check-package.sh "$(ls -t build-package/tolvex_*.deb | head -1)"
bash scripts/fuzz.sh
