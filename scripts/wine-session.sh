#!/usr/bin/env bash
# The Wine sessions of a whole test or demo run, one per width, so that every
# Windows test of a tree shares one display, one prefix under build/ and one
# persistent wineserver (a wineserver started without a display shows no
# windows, and tests run in parallel):
#   64-bit: Xvfb + wine64 on build/wineprefix (build/win64's tests),
#   32-bit: scripts/x32.sh on build/wineprefix32 (build/win32's tests).
#   wine-session.sh run -- <command...>
# ZEMVO_WINE_WIDTHS (default "32 64") names the sessions to start; e.g.
# ZEMVO_WINE_WIDTHS=64 for a run of build/win64 alone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)
[ "${1:-}" = run ] || { echo "usage: $0 run -- command..." >&2; exit 2; }
shift
[ "${1:-}" = -- ] && shift
widths=${ZEMVO_WINE_WIDTHS:-32 64}
want() { case " $widths " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

. "$top/scripts/wine-locale.sh"
# A tree whose files cannot be named stops the run before any test fails on it.
wine_can_name "$top" machine_has_utf8_locale || exit 1
prefix32=$top/build/wineprefix32
export WINEPREFIX=${WINEPREFIX:-$top/build/wineprefix}
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=
session32=
cleanup() {
  if [ -n "$session32" ]; then bash "$top/scripts/x32.sh" stop "$prefix32" || true; fi
  if [ -n "$xvfb_pid" ]; then
    rm -f "$WINEPREFIX/.session"
    /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" >/dev/null 2>&1 || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# The 32-bit session starts in the background (under qemu it takes a while)
# while the 64-bit one gets ready.
if want 32; then
  bash "$top/scripts/x32.sh" setup
  session32=yes
  echo "wine-session: starting the 32-bit Wine session on $prefix32"
  bash "$top/scripts/x32.sh" start "$prefix32" &
  start32=$!
fi

if want 64; then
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

  # Wine runs with a UTF-8 character locale, as in cmake/wine-run.sh: in the
  # POSIX one it cannot name the files of a prefix under a folder named in
  # Cyrillic, and its first process fails to load kernel32.dll. The command
  # keeps the caller's locale.
  wine64_utf8() ( wine_utf8_ctype machine_has_utf8_locale; exec "$@" )
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-session: creating the 64-bit Wine prefix in $WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wine64_utf8 /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
    wine64_utf8 /usr/lib/wine/wineserver64 -w || true
  fi
  wine64_utf8 /usr/lib/wine/wineserver64 -p
  # Start Wine's own services now, outside the command's pipes: a service
  # started by the first test would keep that test's output pipe open.
  wine64_utf8 /usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null || true
  # cmake/wine-run.sh joins the session through this record.
  rm -f "$WINEPREFIX/.display"
  echo "$DISPLAY $xvfb_pid" > "$WINEPREFIX/.session"
fi

if want 32; then
  wait "$start32" || { echo "wine-session: the 32-bit Wine session did not start" >&2; exit 1; }
fi

set +e
"$@"
status=$?
set -e
exit $status
