#!/usr/bin/env bash
# One Wine session for a whole test or demo run: an Xvfb display, a 32-bit
# Wine prefix under build/, and one persistent wineserver, so every Windows
# test shares them (a wineserver started without a display shows no windows).
#   wine-session.sh run -- <command...>
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ "${1:-}" = run ] || { echo "usage: $0 run -- command..." >&2; exit 2; }
shift
[ "${1:-}" = -- ] && shift

export WINEPREFIX=${WINEPREFIX:-$top/build/wineprefix}
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# A free display number.
display=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "wine-session: no free X display" >&2; exit 1; }

Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 1 50); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done

cleanup() {
  /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" >/dev/null 2>&1 || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-session: creating the Wine prefix in $WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver64 -w || true
fi
/usr/lib/wine/wineserver64 -p
# Start Wine's own services now, outside the command's pipes: a service
# started by the first test would keep that test's output pipe open.
/usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null || true
echo "$DISPLAY" > "$WINEPREFIX/.display"

set +e
"$@"
status=$?
set -e
exit $status
