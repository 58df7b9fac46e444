#!/usr/bin/env bash
# Runs a 64-bit Windows program under 64-bit Wine, in the session that
# scripts/wine-session.sh keeps on the prefix (one display, one persistent
# wineserver): it joins the session that runs there, or starts one, which the
# last program to end in it stops. The prefix is WINEPREFIX, else
# build/wineprefix.
# With LC_ALL naming a locale, Wine takes its thread locale and code page
# from it (ru_RU.UTF-8 gives 0x419 and code page 1251). A caller's character
# locale that is not UTF-8 is made one (scripts/wine-locale.sh).
set -u
top=$(cd "$(dirname "$0")/.." && pwd -P)
. "$top/scripts/wine-locale.sh"
wine_utf8_ctype machine_has_utf8_locale
# wine-session.sh gives WINEPREFIX and Wine's settings their defaults.
ZEMVO_WINE_WIDTHS=64 exec bash "$top/scripts/wine-session.sh" run -- /usr/lib/wine/wine64 "$@"
