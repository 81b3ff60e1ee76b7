#!/usr/bin/env bash
# Starts the client on the demonstration repository under Xvfb with a session
# bus and the AT-SPI bus, then lets scripts/atspi_check.py walk its window as a
# screen reader would and press a tab. Needs xvfb, dbus-x11, at-spi2-core and
# python3-pyatspi for Debian's own /usr/bin/python3 (not installed by setup.sh: the automated tests do not need
# them).
#
#   scripts/atspi_check.sh [path/to/git-client] [tab name]
set -euo pipefail
cd "$(dirname "$0")/.."

bin=${1:-build/apps/git-client/git-client}
tab=${2:-History}
[ -x "$bin" ] || { echo "atspi_check: no executable at $bin" >&2; exit 2; }
for tool in Xvfb dbus-launch /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || [ -x "$tool" ] || { echo "atspi_check: $tool is missing" >&2; exit 2; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "atspi_check: python3-pyatspi is missing" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
sleep 1

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME"
GIT_CLIENT_SAMPLE=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb \
  "$bin" >"$work/client.log" 2>&1 &
pids+=($!)

status=0
/usr/bin/python3 scripts/atspi_check.py "$tab" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- client output" >&2
  cat "$work/client.log" >&2
fi
exit "$status"
