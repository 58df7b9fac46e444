#!/usr/bin/env bash
# Runs a Windows program under Wine inside the test session that
# scripts/wine-session.sh started (display, prefix, persistent wineserver).
# With LC_ALL naming a locale, Wine takes its thread locale and code page
# from it (ru_RU.UTF-8 gives 0x419 and code page 1251).
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:=$here/../build/wineprefix}"
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ -z "${DISPLAY:-}" ] && [ -f "$WINEPREFIX/.display" ]; then
  DISPLAY=$(cat "$WINEPREFIX/.display")
  export DISPLAY
fi
exec /usr/lib/wine/wine64 "$@"
