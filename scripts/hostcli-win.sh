#!/usr/bin/env bash
# Runs a host stand-in session by hand on a Windows build, from the
# repository root:
#   scripts/hostcli-win.sh 64 tools/hostcli/demo/contract.script
#   scripts/hostcli-win.sh 32 tools/hostcli/demo/contract.script
#   scripts/hostcli-win.sh 64 - < my.script      (the script on standard input)
# 32: build/win32/bin/hostcli.exe (the deliverables) under 32-bit Wine
# (scripts/x32.sh, prefix build/wineprefix32); 64: build/win64/bin/hostcli.exe
# under 64-bit Wine (prefix build/wineprefix). A Windows session needs a
# display (boxes and dialogs are real windows) and a running wineserver;
# this starts both for the session (scripts/wine-session.sh) and stops them
# after it.
# Libraries named bare in the script are found next to hostcli.exe.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)
usage() { echo "usage: $0 32|64 <script | ->" >&2; exit 2; }
[ $# -eq 2 ] || usage
width=$1
script=$2
case "$width" in
  32) bin=$top/build/win32/bin runner=$top/cmake/wine32-run.sh ;;
  64) bin=$top/build/win64/bin runner=$top/cmake/wine-run.sh ;;
  *) usage ;;
esac
[ -f "$bin/hostcli.exe" ] || { echo "hostcli-win: $bin/hostcli.exe is missing: run 'make build' first" >&2; exit 2; }
if [ "$script" != - ]; then
  [ -f "$script" ] || { echo "hostcli-win: no script '$script'" >&2; exit 2; }
  # Wine sees the Linux file system as drive Z:.
  script=$(cd "$(dirname "$script")" && pwd -P)/$(basename "$script")
  script="Z:${script//\//\\}"
fi
cd "$bin"
ZEMVO_WINE_WIDTHS=$width exec bash "$top/scripts/wine-session.sh" run -- "$runner" hostcli.exe "$script"
