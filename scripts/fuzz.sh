#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for N seconds
# (default 120): scripts/fuzz.sh [SECONDS]. They are the patch parser and
# tokenizer (parse_patch), the reader of the persisted document
# (state_document), the remote URL parsers (remote_url), the known-hosts check
# (known_hosts), the filter of the SSH agent's identities answer
# (agent_answer), the reader of credential helpers' answers
# (credential_answer) and the watch over reference advertisements
# (advertisement). New inputs go to build-fuzz/corpus/<harness>; the seeds in
# the source tree stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-120}

# The fuzzer needs clang and its runtime on top of the usual packages: clang
# 16, since clang 14 cannot compile std::expected (see fuzz/CMakeLists.txt).
bash scripts/setup.sh clang-16 libclang-rt-16-dev

harnesses=(parse_patch state_document remote_url known_hosts agent_answer credential_answer advertisement)

CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DGIT_CLIENT_FUZZ=ON \
  -DGIT_CLIENT_TESTS=OFF -DGIT_CLIENT_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target "${harnesses[@]/%/_fuzz}"

fuzz_dir=apps/git-client/fuzz
mkdir -p build-fuzz/artifacts
# One job each, one after the other: the machine is shared. A crash stops the
# run with its input saved under build-fuzz/artifacts and a non-zero exit.
for harness in "${harnesses[@]}"; do
  corpus=build-fuzz/corpus/$harness
  mkdir -p "$corpus"
  dict=()
  if [ -f "$fuzz_dir/$harness.dict" ]; then dict=(-dict="$fuzz_dir/$harness.dict"); fi
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/apps/git-client/fuzz/${harness}_fuzz" \
    -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix=build-fuzz/artifacts/ \
    "$corpus" "$fuzz_dir/corpus/$harness"
done
