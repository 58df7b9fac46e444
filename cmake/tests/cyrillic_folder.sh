#!/usr/bin/env bash
# A Windows program started by the runner (cmake/wine32-run.sh or
# cmake/wine-run.sh) from a folder with Cyrillic letters and a space in its
# name, by a caller in the POSIX locale (a login with no LANG): hostcli.exe,
# a copy of the build's, runs a script from that folder and loads the
# bank-terminal driver and the gate.dll stand-in next to it, whose scenario
# and log are there too. On the 64-bit width the run starts a session of its
# own on a new prefix in that folder as well, as a work tree there has one.
set -u
width=$1
top=$(cd "$(dirname "$0")/../.." && pwd -P)
case "$width" in
  32) bin=$top/build/win32/bin runner=$top/cmake/wine32-run.sh ;;
  64) bin=$top/build/win64/bin runner=$top/cmake/wine-run.sh ;;
  *) echo "usage: $0 32|64" >&2; exit 2 ;;
esac
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

base=$(mktemp -d /tmp/zemvo-cyrillic.XXXXXX)
trap 'rm -rf "$base"' EXIT
folder="$base/мой проект"
mkdir -p "$folder"
cp "$bin/hostcli.exe" "$bin/KordanAcquiringTerminalNative.dll" "$bin/gate.dll" "$folder/"
cp "$top/sim/gate/demo.scenario" "$folder/gate-sim.scenario"
cp "$top/cmake/tests/payment.script" "$folder/сценарий.script"
env=(env -u LANG -u LC_CTYPE -u GATE_SIM_SCENARIO -u GATE_SIM_LOG LC_ALL=POSIX)
if [ "$width" = 64 ]; then env+=(WINEPREFIX="$folder/wineprefix"); fi
script="Z:${folder//\//\\}\\сценарий.script"
out=$(cd "$folder" && "${env[@]}" "$runner" hostcli.exe "$script" 2>&1)
status=$?
echo "$out"
[ $status -eq 0 ] || fail "the session ended with status $status"
grep -q '612345678901' <<<"$out" || fail "the payment did not answer the scenario's RRN"
grep -q '^4000 ' "$folder/gate-sim.log" 2>/dev/null || fail "no payment (4000) in the stand-in's log beside it"
if [ "$width" = 64 ]; then
  [ -f "$folder/wineprefix/system.reg" ] || fail "no 64-bit prefix was made in $folder/wineprefix"
fi

if [ $failures -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
