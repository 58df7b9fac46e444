#!/usr/bin/env bash
# A session by hand (scripts/hostcli-win.sh WIDTH) on files outside the work
# tree: a script and a scenario in a temporary folder under /tmp, the
# stand-in's log in a folder of /var/tmp. The session reads and writes them
# where they are; a file it cannot read or write is named, with the reason,
# before Wine starts. A path that the route in use cannot show (the 32-bit
# chroot's own /etc) is named too; elsewhere the machine's own file is read.
set -u
width=$1
top=$(cd "$(dirname "$0")/../.." && pwd -P)
hostcli_win=$top/scripts/hostcli-win.sh
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

work=$(mktemp -d /tmp/zemvo-paths.XXXXXX)
# One log folder a width and a work tree, kept between runs.
logs=/var/tmp/zemvo-paths-$(echo "$top" | md5sum | cut -c1-8)-$width
mkdir -p "$logs"
trap 'rm -rf "$work" "$logs"' EXIT
rm -f "$logs/gate.log"
cp "$top/sim/gate/demo.scenario" "$work/gate.scenario"
cp "$top/cmake/tests/payment.script" "$work/my.script"

echo "--- a script, a scenario and a log outside the work tree"
out=$(GATE_SIM_SCENARIO=$work/gate.scenario GATE_SIM_LOG=$logs/gate.log \
      bash "$hostcli_win" "$width" "$work/my.script" 2>&1)
status=$?
echo "$out"
[ $status -eq 0 ] || fail "the session ended with status $status"
grep -q '612345678901' <<<"$out" || fail "the payment did not answer the scenario's RRN"
grep -q '^4000 ' "$logs/gate.log" 2>/dev/null || fail "no payment (4000) in the stand-in's log $logs/gate.log"

# Paths that cannot be reached: the message names the path and why.
check_refused() {
  local what=$1 pattern=$2; shift 2
  echo "--- $what"
  out=$("$@" 2>&1)
  status=$?
  echo "$out"
  [ $status -ne 0 ] || fail "$what: accepted"
  grep -q -- "$pattern" <<<"$out" || fail "$what: no message matching '$pattern'"
}
check_refused "a script that does not exist" "no script '$work/none.script'" \
  bash "$hostcli_win" "$width" "$work/none.script"
check_refused "a log in a folder that does not exist" "GATE_SIM_LOG names '$work/none/gate.log': its folder $work/none does not exist" \
  env GATE_SIM_LOG="$work/none/gate.log" bash "$hostcli_win" "$width" "$work/my.script"
check_refused "a scenario that does not exist" "GATE_SIM_SCENARIO names '$work/none.scenario': no such file" \
  env GATE_SIM_SCENARIO="$work/none.scenario" bash "$hostcli_win" "$width" "$work/my.script"
if [ "$width" = 32 ] && [ "$(bash "$top/scripts/x32.sh" route)" = chroot ]; then
  # The i386 chroot has an /etc of its own: the machine's cannot be shown there.
  check_refused "a script in a folder of the 32-bit chroot's own" "cannot reach /etc: it runs in an i386 chroot that has a folder /etc of its own" \
    bash "$hostcli_win" 32 /etc/os-release
else
  # Every folder of the machine is there: a file of /etc is read as the
  # script it was given as (and refused: it is no session script).
  check_refused "a file of the machine's /etc as the script" "unknown command 'PRETTY_NAME=" \
    bash "$hostcli_win" "$width" /etc/os-release
fi

if [ $failures -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
