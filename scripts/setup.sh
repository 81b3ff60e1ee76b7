#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test, and
# any further packages named as arguments (scripts/fuzz.sh asks for clang).
# apt-get update runs only when something is missing, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ninja-build
  libgit2-dev libfmt-dev libicu-dev nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libssh-dev
  qt6-base-dev qt6-wayland libgl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-inter fonts-jetbrains-mono fonts-noto-core
  openssh-server openssh-client python3 openssl time
  gnupg git-lfs
  dbus-daemon dbus-bin libglib2.0-bin
  desktop-file-utils appstream dpkg-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
