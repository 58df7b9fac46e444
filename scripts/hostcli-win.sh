#!/usr/bin/env bash
# Runs a host stand-in session by hand on a Windows build, from the
# repository root:
#   scripts/hostcli-win.sh 64 tools/hostcli/demo/contract.script
#   scripts/hostcli-win.sh 64 - < my.script      (the script on standard input)
# 64: build/win64/bin/hostcli.exe under 64-bit Wine. A Windows session needs
# a display (boxes and dialogs are real windows) and a running wineserver;
# this starts both for the session (scripts/wine-session.sh: an Xvfb display,
# the prefix build/wineprefix, one wineserver) and stops them after it.
# Libraries named bare in the script are found next to hostcli.exe.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: $0 64 <script | ->" >&2; exit 2; }
[ $# -eq 2 ] || usage
width=$1
script=$2
case "$width" in
  64) bin=$top/build/win64/bin ;;
  32) echo "hostcli-win: the 32-bit session (build/win32 under 32-bit Wine) is not wired here yet" >&2; exit 2 ;;
  *) usage ;;
esac
[ -f "$bin/hostcli.exe" ] || { echo "hostcli-win: $bin/hostcli.exe is missing: run 'make build' first" >&2; exit 2; }
if [ "$script" != - ]; then
  [ -f "$script" ] || { echo "hostcli-win: no script '$script'" >&2; exit 2; }
  # Wine sees the Linux file system as drive Z:.
  script=$(cd "$(dirname "$script")" && pwd)/$(basename "$script")
  script="Z:${script//\//\\}"
fi
cd "$bin"
exec bash "$top/scripts/wine-session.sh" run -- "$top/cmake/wine-run.sh" hostcli.exe "$script"
