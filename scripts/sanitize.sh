#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything once more in build-asan/ with the address and undefined-behaviour sanitizers and runs
# the whole test suite there. Any report fails the run: a report ends the program that made it, and every
# report, also one from a program a test started, is kept in build-asan/sanitizer-reports/ and listed.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-asan -DTOLVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build build-asan -j"$(nproc)"

reports="$PWD/build-asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# The first report ends the program that made it, with its stack. The serial preload library is plain C,
# not instrumented (it is loaded into programs that carry no sanitizer runtime), and is loaded ahead of the
# sanitizer runtime into the test's Qt serial program, hence no link order check. Tests measure the
# program's resident memory under a flood: the default quarantine keeps 256 MB of freed blocks resident,
# 8 MB still catches a use of what was freed shortly before.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:verify_asan_link_order=0:quarantine_size_mb=8:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:abort_on_error=1:log_path=$reports/ubsan"
status=0
(cd build-asan && ctest --output-on-failure -j"$(nproc)" --timeout 600) || status=$?
if compgen -G "$reports/*" >/dev/null; then
    echo "Sanitizer reports:" >&2
    for report in "$reports"/*; do
        echo "== $report" >&2
        cat "$report" >&2
    done
    status=1
fi
exit "$status"
