#!/usr/bin/env bash
# Runs a 32-bit Windows program under 32-bit Wine (scripts/x32.sh), in the
# session that scripts/wine-session.sh keeps on the prefix (one display, one
# persistent wineserver): it joins the session that runs there, or starts
# one, which the last program to end in it stops. The prefix is
# build/wineprefix32 (ZEMVO_WINEPREFIX32).
set -u
top=$(cd "$(dirname "$0")/.." && pwd -P)
prefix=${ZEMVO_WINEPREFIX32:-$top/build/wineprefix32}
ZEMVO_WINE_WIDTHS=32 exec bash "$top/scripts/wine-session.sh" run -- bash "$top/scripts/x32.sh" exec "$prefix" wine "$@"
