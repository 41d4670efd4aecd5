#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ (libFuzzer with the address and undefined-behaviour
# sanitizers) and fuzzes each for FUZZ_SECONDS (45 by default) from a fixed seed (FUZZ_SEED). A fault ends
# the run with a failure, and the input that shows it is kept in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-fuzz -DTOLVEX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j"$(nproc)" --target telnet_pump_fuzzer
corpus=build-fuzz/corpus/telnet_pump
mkdir -p "$corpus"
build-fuzz/fuzz/telnet_pump_fuzzer -max_total_time="${FUZZ_SECONDS:-45}" -seed="${FUZZ_SEED:-2217}" \
    -max_len=4096 -timeout=60 -artifact_prefix=build-fuzz/ -print_final_stats=1 "$corpus"
