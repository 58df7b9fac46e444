#!/usr/bin/env bash
# Runs a 32-bit Windows program under 32-bit Wine: inside the session that
# scripts/wine-session.sh started (one display, one prefix, one persistent
# wineserver for the whole run), or, when none runs, in a session of its own
# for this one program. The prefix is build/wineprefix32 (ZEMVO_WINEPREFIX32).
set -u
top=$(cd "$(dirname "$0")/.." && pwd -P)
prefix=${ZEMVO_WINEPREFIX32:-$top/build/wineprefix32}
x32=$top/scripts/x32.sh
if bash "$x32" running "$prefix"; then
  exec bash "$x32" exec "$prefix" wine "$@"
fi
# Programs started side by side without a shared session take turns.
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
bash "$x32" setup >&2 || exit 1
bash "$x32" start "$prefix" >&2 9>&- || exit 1
bash "$x32" exec "$prefix" wine "$@"
status=$?
bash "$x32" stop "$prefix" >&2
exit $status
