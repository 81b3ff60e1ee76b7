#!/usr/bin/env bash
# Installs what is missing, builds, and starts Git Client on the repository in
# the directory this is run from (or GIT_CLIENT_REPO). Arguments are passed on.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DGIT_CLIENT_TESTS=OFF -DGIT_CLIENT_BENCH=OFF -DGIT_CLIENT_SANITIZE=OFF -DGIT_CLIENT_WERROR=OFF >/dev/null
cmake --build build -j "$(nproc)" --target git-client
bin=$(pwd)/build/apps/git-client/git-client
cd "$here"
exec "$bin" "$@"
