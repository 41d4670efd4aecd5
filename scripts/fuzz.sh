#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang in build-fuzz/ (libFuzzer with the address and undefined-behaviour
# sanitizers) and fuzzes each target of the list below for its share of FUZZ_SECONDS (45 in all by default,
# never less than MinSecondsEach per target), from a fixed seed (FUZZ_SEED). Each target keeps its corpus in
# build-fuzz/corpus/<name>. A fault ends the run with a failure, and the input that shows it is kept in
# build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

# One target a line: the fuzzer's name (without "_fuzzer") and the longest input it is given.
targets=(
    "telnet_pump 4096"
    "telnet_parser 4096"
    "backup_reader 8192"
    "script_parser 8192"
    "creation_block 120"
    "api_request 8192"
    "line_control_wire 2048"
    "preload_lookup 2048"
)
MinSecondsEach=5

total="${FUZZ_SECONDS:-45}"
each=$((total / ${#targets[@]}))
if ((each < MinSecondsEach)); then
    each=$MinSecondsEach
fi

names=()
for target in "${targets[@]}"; do
    names+=("${target%% *}_fuzzer")
done

cmake -S . -B build-fuzz -DTOLVEX_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j"$(nproc)" --target "${names[@]}"

for target in "${targets[@]}"; do
    read -r name maxLength <<<"$target"
    corpus="build-fuzz/corpus/$name"
    mkdir -p "$corpus"
    echo "== ${name}_fuzzer for ${each} s"
    "build-fuzz/fuzz/${name}_fuzzer" -max_total_time="$each" -seed="${FUZZ_SEED:-2217}" \
        -max_len="$maxLength" -timeout=60 -artifact_prefix="build-fuzz/${name}-" -print_final_stats=1 "$corpus"
done
