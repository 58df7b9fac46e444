#!/usr/bin/env bash
# The Wine sessions of a whole test or demo run, one per width, so that every
# Windows test of a tree shares one display, one prefix under build/ and one
# persistent wineserver (a wineserver started without a display shows no
# windows, and tests run in parallel):
#   64-bit: Xvfb + wine64 on WINEPREFIX, else build/wineprefix (build/win64's tests),
#   32-bit: scripts/x32.sh on ZEMVO_WINEPREFIX32, else build/wineprefix32
#           (build/win32's tests).
#   wine-session.sh run -- <command...>
# ZEMVO_WINE_WIDTHS (default "32 64") names the sessions to start; e.g.
# ZEMVO_WINE_WIDTHS=64 for a run of build/win64 alone. The runners
# (cmake/wine-run.sh, cmake/wine32-run.sh) run each program through it too.
#
# A command joins the session that runs on a prefix, or starts one there.
# Beside each prefix, PREFIX.lock is held while a session is started, joined
# or ended there, and each command that uses the session holds PREFIX.users
# shared while it runs. So commands started side by side share one session:
# the first starts it, the others wait until it is ready and join it, and the
# last one to end stops it. Every wait is bounded. Notices go to standard
# error: standard output is the command's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)
[ "${1:-}" = run ] || { echo "usage: $0 run -- command..." >&2; exit 2; }
shift
[ "${1:-}" = -- ] && shift
widths=${ZEMVO_WINE_WIDTHS:-32 64}
want() { case " $widths " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

. "$top/scripts/wine-locale.sh"
# A tree whose files cannot be named stops the run before any test fails on it.
wine_can_name "$top" machine_has_utf8_locale || exit 1
x32=$top/scripts/x32.sh
prefix32=${ZEMVO_WINEPREFIX32:-$top/build/wineprefix32}
export WINEPREFIX=${WINEPREFIX:-$top/build/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

say() { echo "wine-session: $*" >&2; }

# A session's start may take minutes (a new 32-bit prefix under qemu takes
# one on a quiet machine), so a command waits this long for the lock.
LOCK_WAIT=900
# The lock files of each width are open on these descriptors: the lock on 5
# (32-bit) and 7 (64-bit), the users' lock on 6 and 8. Every process that may
# outlive this script (Xvfb, wineserver, Wine's services, the command) starts
# with them closed, so that it never keeps a lock.
lock_fd() { if [ "$1" = 32 ]; then echo 5; else echo 7; fi; }
users_fd() { if [ "$1" = 32 ]; then echo 6; else echo 8; fi; }
prefix_of() { if [ "$1" = 32 ]; then echo "$prefix32"; else echo "$WINEPREFIX"; fi; }

# Takes the lock of WIDTH's prefix, waiting at most LOCK_WAIT seconds.
take_lock() {
  local fd file
  fd=$(lock_fd "$1")
  file=$(prefix_of "$1").lock
  mkdir -p "$(dirname "$file")"
  eval "exec $fd>>\"\$file\""
  flock -w "$LOCK_WAIT" "$fd" && return 0
  say "$file stayed locked for $LOCK_WAIT s (a session on $(prefix_of "$1") did not finish starting or ending)"
  return 1
}
drop_lock() { eval "exec $(lock_fd "$1")>&-"; }

# --- the 64-bit session: Xvfb and a persistent wineserver on WINEPREFIX,
# recorded as "DISPLAY XVFB-PID" in WINEPREFIX/.session.

# The display of the session on the prefix, while its Xvfb still serves it.
session64_display() {
  local display pid
  [ -f "$WINEPREFIX/.session" ] && read -r display pid < "$WINEPREFIX/.session" || return 1
  case "$(tr '\0' ' ' 2>/dev/null < "/proc/$pid/cmdline")" in
    "Xvfb $display "*) echo "$display" ;;
    *) return 1 ;;
  esac
}

# Wine's own programs of the session: in a UTF-8 character locale (in the
# POSIX one Wine cannot name the files of a prefix under a folder named in
# Cyrillic, and its first process fails to load kernel32.dll), with settings
# that make prefix creation ask nothing, and none of the locks. Their
# standard error is kept only with wine_notices set (the notices of
# scripts/wine-prefix.sh).
session64_wine() (
  wine_utf8_ctype machine_has_utf8_locale
  [ -n "${wine_notices:-}" ] || exec 2>/dev/null
  exec env WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$@" >/dev/null </dev/null 5>&- 6>&- 7>&- 8>&-
)

# Ends what runs on the prefix: its wineserver (with every Wine process) and
# the session's Xvfb.
stop64() {
  local display= pid= waited
  [ -f "$WINEPREFIX/.session" ] && read -r display pid < "$WINEPREFIX/.session"
  rm -f "$WINEPREFIX/.session"
  session64_wine timeout 30 /usr/lib/wine/wineserver64 -k || true
  if [ -n "$pid" ]; then
    case "$(tr '\0' ' ' 2>/dev/null < "/proc/$pid/cmdline")" in
      "Xvfb $display "*) kill "$pid" 2>/dev/null || true ;;
    esac
    for waited in $(seq 1 50); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
  fi
}

start64() {
  local n ready xvfb_pid display=
  # A wineserver left on the prefix by a session that did not end (its
  # command was killed) is ended first: a second one cannot start there.
  stop64
  # The first free display of 90-140; Xvfb takes its number itself (its lock
  # file), so when another X server takes it first this one ends, and the
  # next number is tried. Xvfb writes the number to descriptor 3 when ready.
  ready=$(mktemp)
  for n in $(seq 90 140); do
    [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ] || continue
    : > "$ready"
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -displayfd 3 3>"$ready" \
      >/dev/null 2>&1 </dev/null 5>&- 6>&- 7>&- 8>&- &
    xvfb_pid=$!
    for _ in $(seq 1 300); do
      [ -s "$ready" ] && { display=:$n; break 2; }
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
  done
  rm -f "$ready"
  [ -n "$display" ] || { say "no free X display for the 64-bit session"; return 1; }
  export DISPLAY=$display
  if ! wine_notices=1 session64_wine \
       sh "$top/scripts/wine-prefix.sh" wine-session 64 /usr/lib/wine/wine64 /usr/lib/wine/wineserver64; then
    kill "$xvfb_pid" 2>/dev/null || true
    return 1
  fi
  if ! session64_wine /usr/lib/wine/wineserver64 -p; then
    say "the 64-bit wineserver did not start on $WINEPREFIX"
    kill "$xvfb_pid" 2>/dev/null || true
    return 1
  fi
  # Start Wine's own services now, outside the command's pipes: a service
  # started by the first test would keep that test's output pipe open.
  session64_wine /usr/lib/wine/wine64 wineboot || true
  # A later command joins the session through this record (session64_display).
  rm -f "$WINEPREFIX/.display"
  echo "$DISPLAY $xvfb_pid" > "$WINEPREFIX/.session"
}

# --- a session of either width. The 32-bit one is scripts/x32.sh's on
# prefix32; PREFIX.started marks one that this script started (and so may
# end), not one started by hand with x32.sh start.
live() {
  if [ "$1" = 32 ]; then
    bash "$x32" running "$prefix32"
  else
    local display
    display=$(session64_display) && export DISPLAY=$display
  fi
}
start() {
  if [ "$1" = 64 ]; then start64; return; fi
  say "starting the 32-bit Wine session on $prefix32"
  bash "$x32" start "$prefix32" >&2 5>&- 6>&- 7>&- 8>&- || return 1
  : > "$prefix32.started"
}
stop() {
  if [ "$1" = 64 ]; then stop64; return; fi
  [ -f "$prefix32.started" ] || return 0
  rm -f "$prefix32.started"
  timeout 120 bash "$x32" stop "$prefix32" >&2 || say "the 32-bit session on $prefix32 did not end within 120 s"
}

# Joins the session of WIDTH on its prefix, or starts one, and takes a share
# of its users' lock, on a descriptor that this script keeps open until end.
begin() {
  local width=$1 ufd
  ufd=$(users_fd "$width")
  take_lock "$width" || return 1
  if ! live "$width"; then
    if ! start "$width"; then drop_lock "$width"; return 1; fi
  fi
  # The users' lock is shared or taken whole only under the lock: this share
  # is free.
  if ! flock -s -n "$ufd"; then
    say "the users' lock of $(prefix_of "$width") is held whole outside its lock"
    drop_lock "$width"
    return 1
  fi
  drop_lock "$width"
}

# Gives up this command's share; when no other command uses the session any
# more, ends it.
end() {
  local width=$1 ufd
  ufd=$(users_fd "$width")
  flock -u "$ufd" || true
  take_lock "$width" || return 1
  if flock -x -n "$ufd"; then stop "$width"; fi
  flock -u "$ufd" || true
  drop_lock "$width"
}

begun=()
begin32_job=
cleanup() {
  local width
  if [ -n "$begin32_job" ]; then
    if wait "$begin32_job"; then begun+=(32); fi
  fi
  for width in "${begun[@]}"; do end "$width" || true; done
}
trap cleanup EXIT

# The 32-bit session starts in the background (under qemu it takes a while)
# while the 64-bit one gets ready.
if want 32; then
  if ! bash "$x32" running "$prefix32"; then bash "$x32" setup >&2; fi
  mkdir -p "$(dirname "$prefix32")"
  exec 6>>"$prefix32.users"
  begin 32 &
  begin32_job=$!
fi
if want 64; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 8>>"$WINEPREFIX.users"
  begin 64 || exit 1
  begun+=(64)
fi
if want 32; then
  job=$begin32_job
  begin32_job=
  wait "$job" || { say "the 32-bit Wine session did not start"; exit 1; }
  begun+=(32)
fi

set +e
"$@" 5>&- 6>&- 7>&- 8>&-
status=$?
set -e
exit $status
