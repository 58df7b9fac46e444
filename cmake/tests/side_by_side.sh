#!/usr/bin/env bash
# Wine sessions of one width (32 or 64) started side by side, on a prefix of
# this test's own (so the sessions of the run around it are not touched):
# - the first session by hand on a new prefix (scripts/hostcli-win.sh): its
#   transcript on standard output is the same as a later one's, the session's
#   notices (the new prefix) are on standard error;
# - a session by hand (scripts/wine-session.sh) and two bare runners started
#   at the same moment, twice: each runs its program, and once all have ended
#   nothing runs on the prefix any more;
# - on 32 bits, scripts/x32.sh stop while a session is still creating its
#   prefix: it returns within its bound and leaves nothing running;
# - a prefix whose creation was cut short (that stop; on 64 bits a session
#   killed while it creates its prefix): the next runner on it makes it
#   again and runs its program.
# Every command runs under a time limit.
set -u
width=$1
top=$(cd "$(dirname "$0")/../.." && pwd -P)
x32=$top/scripts/x32.sh
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

base=$(mktemp -d /tmp/zemvo-side-by-side.XXXXXX)
# Whatever a failed check left running on this test's prefixes ends with it.
cleanup() {
  local display pid p
  if [ "$width" = 32 ]; then
    for p in "$prefix" "$base/partial32"; do timeout 90 bash "$x32" stop "$p" >/dev/null 2>&1; done
  elif [ -f "$prefix/.session" ]; then
    WINEPREFIX=$prefix timeout 30 /usr/lib/wine/wineserver64 -k >/dev/null 2>&1
    read -r display pid < "$prefix/.session"
    case "$(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)" in "Xvfb $display "*) kill "$pid" ;; esac
  fi
  rm -rf "$base"
}
trap cleanup EXIT
case "$width" in
  64) prefix=$base/wineprefix runner=$top/cmake/wine-run.sh
      prefix_env=(env WINEPREFIX="$prefix") ;;
  32) prefix=$base/wineprefix32 runner=$top/cmake/wine32-run.sh
      prefix_env=(env ZEMVO_WINEPREFIX32="$prefix") ;;
  *) echo "usage: $0 32|64" >&2; exit 2 ;;
esac
probe=$top/build/win$width/bin/runner_probe.exe
script=$top/tools/hostcli/demo/contract.script
# A new prefix takes a minute under qemu on a quiet machine, more on a busy one.
first_limit=600
limit=300

# Nothing of a session runs on the prefix (the test's own, or the one given):
# no process with it in its environment (every one of a session has it), no
# 32-bit session recorded.
expect_nothing_left() {
  local what=$1 on=${2:-$prefix} left=
  for _ in $(seq 1 20); do
    left=$(grep -lsxzF "WINEPREFIX=$on" /proc/[0-9]*/environ | cut -d/ -f3 | tr '\n' ' ')
    [ -n "$left" ] || break
    sleep 0.5
  done
  [ -z "$left" ] || fail "$what: processes still run on the prefix: $left"
  if [ "$width" = 32 ]; then
    ! bash "$x32" running "$on" || fail "$what: the 32-bit session still runs"
    [ ! -s "$on.session/pid" ] || fail "$what: the 32-bit session's pid is still recorded"
  fi
}

# A runner on PREFIX, whose creation was cut short, makes it again (with a
# notice) and runs its program; the prefix is then whole.
expect_made_again() {
  local cut=$1 env_name out=$base/made-again.out status
  if [ "$width" = 32 ]; then env_name=ZEMVO_WINEPREFIX32; else env_name=WINEPREFIX; fi
  [ -f "$cut/system.reg" ] \
    || echo "note: the cut-short creation left no system.reg (the prefix did not look made)"
  env "$env_name=$cut" timeout "$first_limit" "$runner" "$probe" >"$out" 2>&1
  status=$?
  [ $status -eq 0 ] || { cat "$out"; fail "a runner on the cut-short prefix ended with status $status"; }
  grep -q '^\[  PASSED  \]' "$out" || fail "a runner on the cut-short prefix did not run its program"
  # The 32-bit session's notices are in its log.
  [ "$width" = 64 ] || out=$cut.session/log
  grep -q "Wine prefix.* was not finished: making it again" "$out" \
    || fail "no notice that the cut-short prefix is made again: $(grep -v '^\[' "$out" | head -n 3 | tr '\n' ' ')"
  [ ! -e "$cut/.zemvo-creating" ] || fail "the prefix made again is still marked as being made"
  expect_nothing_left "after the runner on the cut-short prefix" "$cut"
}

if [ "$width" = 32 ]; then
  echo "--- x32.sh stop while the session creates its prefix"
  partial=$base/partial32
  bash "$x32" start "$partial" >"$base/partial.out" 2>&1 &
  start_job=$!
  for _ in $(seq 1 120); do
    grep -q "creating the 32-bit Wine prefix" "$partial.session/log" 2>/dev/null && break
    sleep 1
  done
  grep -q "creating the 32-bit Wine prefix" "$partial.session/log" 2>/dev/null \
    || fail "the session did not start creating its prefix within 120 s"
  sleep 3
  started=$SECONDS
  timeout 90 bash "$x32" stop "$partial"
  status=$?
  echo "stop: status $status after $((SECONDS - started)) s"
  if [ $status -eq 124 ]; then
    fail "x32.sh stop of a session creating its prefix still waited after 90 s"
  elif [ $status -ne 0 ]; then
    fail "x32.sh stop of a session creating its prefix ended with status $status"
  fi
  for _ in $(seq 1 60); do kill -0 "$start_job" 2>/dev/null || break; sleep 1; done
  kill -0 "$start_job" 2>/dev/null && fail "x32.sh start still runs 60 s after the stop"
  ! bash "$x32" running "$partial" || fail "the stopped session still runs"
  [ ! -s "$partial.session/pid" ] || fail "the stopped session's pid is still recorded"
  echo "--- a runner on the prefix whose creation was stopped"
  expect_made_again "$partial"
  # Nothing of it may be left before its folder goes.
  timeout 90 bash "$x32" stop "$partial" >/dev/null 2>&1
  rm -rf "$partial" "$partial.session"
else
  echo "--- a session killed while it creates its prefix, then a runner on it"
  partial=$base/partial64
  setsid env WINEPREFIX="$partial" ZEMVO_WINE_WIDTHS=64 \
    bash "$top/scripts/wine-session.sh" run -- true >"$base/partial.out" 2>&1 &
  start_job=$!
  for _ in $(seq 1 120); do
    [ -d "$partial/drive_c/windows/system32" ] && break
    sleep 0.5
  done
  [ -d "$partial/drive_c/windows/system32" ] || fail "the session did not start making its prefix within 60 s"
  # As a machine or a user would cut it: the whole process group at once,
  # then what runs on (the wineserver, which writes the registry as it ends).
  { kill -KILL -- -"$start_job"; wait "$start_job"; } 2>/dev/null
  WINEPREFIX=$partial timeout 30 /usr/lib/wine/wineserver64 -k >/dev/null 2>&1
  expect_made_again "$partial"
  WINEPREFIX=$partial timeout 30 /usr/lib/wine/wineserver64 -k >/dev/null 2>&1
  rm -rf "$partial"
fi

echo "--- the first session on a new prefix, by hand: its transcript"
"${prefix_env[@]}" timeout "$first_limit" bash "$top/scripts/hostcli-win.sh" "$width" "$script" \
  >"$base/first.out" 2>"$base/first.err"
status=$?
cat "$base/first.err"
[ $status -eq 0 ] || fail "the first session ended with status $status"
[ -f "$prefix/system.reg" ] || fail "no prefix was made in $prefix"
"${prefix_env[@]}" timeout "$limit" bash "$top/scripts/hostcli-win.sh" "$width" "$script" \
  >"$base/again.out" 2>/dev/null
status=$?
[ $status -eq 0 ] || fail "the second session ended with status $status"
head -n 1 "$base/first.out" | grep -q '^> load testcomponent HostTestComponent' \
  || fail "the first transcript begins with '$(head -n 1 "$base/first.out")', not with the script's first line"
diff "$base/again.out" "$base/first.out" >/dev/null \
  || fail "the first transcript differs from a later one's: $(diff "$base/again.out" "$base/first.out" | head -n 5 | tr '\n' ' ')"
if [ "$width" = 64 ]; then notice="creating the 64-bit Wine prefix"; else notice="starting the 32-bit Wine session"; fi
grep -q "$notice" "$base/first.err" || fail "no notice '$notice' on standard error"
expect_nothing_left "after the sessions by hand"

for round in 1 2; do
  echo "--- round $round: a session by hand and two runners, started at once"
  started=$SECONDS
  "${prefix_env[@]}" ZEMVO_WINE_WIDTHS=$width timeout "$limit" \
    bash "$top/scripts/wine-session.sh" run -- "$runner" "$probe" >"$base/session.out" 2>&1 &
  jobs_started=("session:$!")
  for n in 1 2; do
    "${prefix_env[@]}" timeout "$limit" "$runner" "$probe" >"$base/runner$n.out" 2>&1 &
    jobs_started+=("runner$n:$!")
  done
  for job in "${jobs_started[@]}"; do
    name=${job%%:*}
    wait "${job#*:}"
    status=$?
    if [ $status -eq 124 ]; then
      fail "round $round: the $name still ran after $limit s"
    elif [ $status -ne 0 ]; then
      cat "$base/$name.out"; fail "round $round: the $name ended with status $status"
    fi
    grep -q '^\[  PASSED  \]' "$base/$name.out" || fail "round $round: the $name did not run its program"
  done
  echo "round $round: all ended after $((SECONDS - started)) s"
  expect_nothing_left "round $round"
done

if [ $failures -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
