#!/usr/bin/env bash
# Runs a 64-bit Windows program under 64-bit Wine: inside the session that
# scripts/wine-session.sh started on the prefix (one display, one persistent
# wineserver for the whole run), or, when none runs, in a session of its own
# for this one program. The prefix is WINEPREFIX, else build/wineprefix.
# With LC_ALL naming a locale, Wine takes its thread locale and code page
# from it (ru_RU.UTF-8 gives 0x419 and code page 1251). A caller's character
# locale that is not UTF-8 is made one (scripts/wine-locale.sh).
set -u
top=$(cd "$(dirname "$0")/.." && pwd -P)
. "$top/scripts/wine-locale.sh"
wine_utf8_ctype machine_has_utf8_locale
: "${WINEPREFIX:=$top/build/wineprefix}"
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# The display of the session on the prefix, while its Xvfb still serves it
# (wine-session.sh records "DISPLAY XVFB-PID" in the prefix).
session_display() {
  local display pid
  [ -f "$WINEPREFIX/.session" ] && read -r display pid < "$WINEPREFIX/.session" || return 1
  case "$(tr '\0' ' ' 2>/dev/null < "/proc/$pid/cmdline")" in
    "Xvfb $display "*) echo "$display" ;;
    *) return 1 ;;
  esac
}

if display=$(session_display); then
  export DISPLAY=$display
  exec /usr/lib/wine/wine64 "$@"
fi
# Programs started side by side without a shared session take turns.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if display=$(session_display); then
  export DISPLAY=$display
  exec /usr/lib/wine/wine64 "$@"
fi
ZEMVO_WINE_WIDTHS=64 exec bash "$top/scripts/wine-session.sh" run -- "$0" "$@"
