#!/usr/bin/env bash
# Installs what is missing, builds, and starts Git Client on the repository in
# the directory this is run from (or GIT_CLIENT_REPO). Arguments are passed on.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# A folder of its own: the test command builds with other options (tests,
# warnings as errors), and sharing one folder would rebuild everything each
# time the user switches between the two commands.
cmake -S . -B build-run -G Ninja -DGIT_CLIENT_TESTS=OFF -DGIT_CLIENT_BENCH=OFF -DGIT_CLIENT_SANITIZE=OFF -DGIT_CLIENT_TSAN=OFF -DGIT_CLIENT_WERROR=OFF >/dev/null
cmake --build build-run -j "$(nproc)" --target git-client
bin=$(pwd)/build-run/apps/git-client/git-client
cd "$here"
exec "$bin" "$@"
