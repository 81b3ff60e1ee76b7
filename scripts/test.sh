#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite twice: once in the
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
# Headless runs and window tests never need a display.
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  mark "built $dir"
}

# Where the time of a run goes, to keep the whole of it short.
mark() { echo "test.sh: $1 after ${SECONDS}s"; }
mark "set up"

# Every option is stated, so a folder configured earlier by scripts/run.sh (which
# leaves the tests out) still builds every suite here. Warnings fail the test
# build only; a user's build never stops on a newer compiler's warning.
build build -DGIT_CLIENT_TESTS=ON -DGIT_CLIENT_BENCH=ON -DGIT_CLIENT_SANITIZE=OFF -DGIT_CLIENT_TSAN=OFF -DGIT_CLIENT_WERROR=ON
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error
mark "tested build"

# The sanitizer build drops benchmarks and optimisation it does not need.
build build-asan -DGIT_CLIENT_TESTS=ON -DGIT_CLIENT_SANITIZE=ON -DGIT_CLIENT_TSAN=OFF -DGIT_CLIENT_BENCH=OFF -DGIT_CLIENT_WERROR=ON -DCMAKE_BUILD_TYPE=Debug
LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=error
mark "tested build-asan"

# The suites whose code starts threads (the remote worker, the transports'
# servers and time limits) once more under ThreadSanitizer.
threaded=(app_tests transport_tests http_transport_tests ssh_transport_tests)
cmake -S . -B build-tsan -G Ninja -DGIT_CLIENT_TESTS=ON -DGIT_CLIENT_TSAN=ON -DGIT_CLIENT_SANITIZE=OFF \
  -DGIT_CLIENT_BENCH=OFF -DGIT_CLIENT_WERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan -j "$jobs" --target "${threaded[@]}"
mark "built build-tsan"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan -j "$jobs" --output-on-failure --no-tests=error -L '^(app|transport|http_transport|ssh_transport)$'
mark "tested build-tsan"
