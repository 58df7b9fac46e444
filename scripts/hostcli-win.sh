#!/usr/bin/env bash
# Runs a host stand-in session by hand on a Windows build, from the
# repository root:
#   scripts/hostcli-win.sh 64 tools/hostcli/demo/contract.script
#   scripts/hostcli-win.sh 32 tools/hostcli/demo/contract.script
#   scripts/hostcli-win.sh 64 - < my.script      (the script on standard input)
# 32: build/win32/bin/hostcli.exe (the deliverables) under 32-bit Wine
# (scripts/x32.sh, prefix build/wineprefix32); 64: build/win64/bin/hostcli.exe
# under 64-bit Wine (prefix build/wineprefix). A Windows session needs a
# display (boxes and dialogs are real windows) and a running wineserver:
# the runner (cmake/wine32-run.sh, cmake/wine-run.sh) joins the session of
# a running scripts/wine-session.sh, or starts one for this script and stops
# it after. The script and the stand-ins' files (*_SCENARIO, *_LOG) may be
# anywhere on the machine; one that is not there is named before Wine starts.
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
fail() { echo "hostcli-win: $*" >&2; exit 2; }
# A Linux path, also when written as Wine writes it (drive Z:).
linux_path() { case "$1" in [zZ]:[\\/]*) local p=${1:2}; echo "${p//\\//}" ;; *) echo "$1" ;; esac; }
while IFS='=' read -r name value; do
  [ "$value" = - ] && continue
  path=$(linux_path "$value")
  # The program runs in its own folder: a relative path means the caller's.
  case "$path" in /*) ;; *) path=$PWD/$path; export "$name=$path" ;; esac
  case "$name" in
    *_SCENARIO) [ -f "$path" ] || fail "$name names '$value': no such file" ;;
    *_LOG) [ -d "$(dirname "$path")" ] || fail "$name names '$value': its folder $(dirname "$path") does not exist" ;;
  esac
done < <(env | grep -E '^[A-Z0-9_]+_(SCENARIO|LOG)=' || true)
if [ "$script" != - ]; then
  [ -f "$script" ] || fail "no script '$script'"
  # Wine sees the Linux file system as drive Z:.
  script=$(cd "$(dirname "$script")" && pwd -P)/$(basename "$script")
  script="Z:${script//\//\\}"
fi
cd "$bin"
exec "$runner" hostcli.exe "$script"
