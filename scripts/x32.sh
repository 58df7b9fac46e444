#!/usr/bin/env bash
# 32-bit Wine for the i686 deliverables (build/win32). Where the kernel runs
# 32-bit programs, Debian's own wine32:i386 serves. Where it runs none (these
# machines), Debian 12's 32-bit Wine lives in an i386 chroot and every i386
# program in it runs under qemu-user 10 (a static qemu-i386 from Debian 13's
# qemu-user package), sent there by a binfmt_misc entry private to a user +
# mount + pid namespace (scripts/x32/uns.c): nothing global on the machine
# changes. scripts/x32/trapfix.c makes qemu's segmentation faults reach Wine
# as access violations.
#
#   x32.sh setup            build or check the cache (idempotent)
#   x32.sh start PREFIX     start a session: Xvfb + a persistent wineserver on PREFIX
#   x32.sh stop PREFIX      end it
#   x32.sh running PREFIX   status 0 when a session runs on PREFIX
#   x32.sh exec PREFIX CMD  run CMD inside the running session (cmake/wine32-run.sh)
#   x32.sh shell            a root shell in the chroot
#
# Cache: $ZEMVO_X32_DIR, else ~/.cache/zemvo-x32 (about 1.2 GB): i386/ (the
# chroot), qemu-i386, uns. Set-up from nothing takes about 7 minutes, again
# a few seconds. It needs root; as another user it runs through sudo.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)
here=$top/scripts/x32
X=${ZEMVO_X32_DIR:-${HOME:-/root}/.cache/zemvo-x32}
ROOT=$X/i386
QEMU=$X/qemu-i386
CHROOT_PATH=/usr/sbin:/usr/bin:/sbin:/bin
TRAPFIX=/usr/local/lib/trapfix.so
# What the chroot holds; after a change here `setup` installs it once more.
CHROOT_PACKAGES="wine wine32 xvfb xauth locales"
CHROOT_LOCALES="ru_RU.UTF-8"
READY_MARK=$ROOT/etc/zemvo-x32.ready
WINE_ENV=(WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")

if [ "$(id -u)" != 0 ]; then
  exec sudo --preserve-env=ZEMVO_X32_DIR,LC_ALL,WINEPREFIX ZEMVO_X32_DIR="$X" "$0" "$@"
fi

say() { echo "x32: $*"; }
die() { echo "x32: $*" >&2; exit 1; }

# The host's own Debian mirror, for the chroot and for the trixie qemu.
mirror() {
  awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null | grep . \
    || awk '/^deb /{print $2; exit}' /etc/apt/sources.list 2>/dev/null | grep . \
    || echo http://deb.debian.org/debian
}

# Native: this kernel runs i386 programs (probed with a tiny static one).
native() {
  local probe=$X/probe32
  if [ ! -x "$probe" ]; then
    mkdir -p "$X"
    gcc -m32 -nostdlib -static -o "$probe" "$here/probe.c" 2>/dev/null || return 1
  fi
  "$probe" 2>/dev/null
}

# Compiles SOURCE into TARGET unless TARGET was built from this very source.
build_helper() {
  local source=$1 target=$2; shift 2
  local copy=$X/src/$(basename "$source")
  if [ -x "$target" ] && cmp -s "$source" "$copy"; then return 0; fi
  mkdir -p "$X/src"
  gcc -O2 "$@" -o "$target.$$" "$source"
  mv -f "$target.$$" "$target"
  cp "$source" "$copy"
}

# Runs CMD as root inside the namespace and the chroot. Each folder of
# BIND_DIRS (a list separated by ":") is bound at the same path inside, so
# paths mean the same on both sides.
in_chroot() {
  "$X/uns" /bin/sh -c '
    set -e; X=$1; ROOT=$2; QEMU=$3; BINDS=$4; CHROOT_PATH=$5; shift 5
    mkdir -p "$X/binfmt"
    mount -t binfmt_misc binfmt_misc "$X/binfmt"
    printf "%s" ":zemvo-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$QEMU:FP" \
      > "$X/binfmt/register"
    mount -t proc proc "$ROOT/proc"
    mount --rbind /dev "$ROOT/dev"
    mount --rbind /sys "$ROOT/sys"
    mount -t tmpfs tmpfs "$ROOT/tmp"
    IFS=:; for dir in $BINDS; do mkdir -p "$ROOT$dir"; mount --bind "$dir" "$ROOT$dir"; done; unset IFS
    # X displays stay private to the chroot, also when /tmp is the machine'"'"'s.
    mkdir -p -m 1777 "$ROOT/tmp/.X11-unix"
    mount -t tmpfs -o mode=1777 tmpfs "$ROOT/tmp/.X11-unix"
    exec chroot "$ROOT" /usr/bin/env -i HOME=/root LANG=C.UTF-8 PATH="$CHROOT_PATH" "$@"
  ' sh "$X" "$ROOT" "$QEMU" "${BIND_DIRS:-}" "$CHROOT_PATH" "$@"
}

setup_native() {
  if dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    return 0
  fi
  say "this kernel runs 32-bit programs: installing Debian's wine32:i386"
  dpkg --add-architecture i386
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null
}

# qemu-user 10 from trixie, through a sources list of its own (the machine's
# apt configuration is not touched).
setup_qemu() {
  if [ -x "$QEMU" ] && "$QEMU" --version | grep -q 'version \(1[0-9]\|[2-9][0-9]\)\.'; then return 0; fi
  say "fetching qemu-i386 (qemu-user 10, Debian 13)"
  local apt=$X/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  echo "deb $(mirror) trixie main" > "$apt/sources.list"
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
              -o Dir::State::Status=/dev/null -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" -qq update
  rm -rf "$apt/deb" && mkdir -p "$apt/deb"
  (cd "$apt/deb" && apt-get "${opts[@]}" -qq download qemu-user >/dev/null \
     && dpkg-deb -x qemu-user_*.deb extracted)
  cp "$apt/deb/extracted/usr/bin/qemu-i386" "$QEMU.$$"
  mv -f "$QEMU.$$" "$QEMU"
  rm -rf "$apt"
}

setup_chroot() {
  if [ ! -e "$ROOT/usr/bin/apt-get" ] || [ -e "$ROOT/debootstrap/debootstrap" ]; then
    if [ ! -e "$ROOT/debootstrap/debootstrap" ]; then
      say "creating the i386 chroot (Debian 12) in $ROOT"
      command -v debootstrap >/dev/null || apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
      debootstrap --arch=i386 --foreign --variant=minbase bookworm "$ROOT" "$(mirror)" >/dev/null
    fi
    say "second stage of the chroot, under qemu"
    in_chroot env container=lxc /debootstrap/debootstrap --second-stage >/dev/null
  fi
  if [ ! -e "$READY_MARK" ] || [ "$(cat "$READY_MARK")" != "$CHROOT_PACKAGES; $CHROOT_LOCALES" ]; then
    say "installing $CHROOT_PACKAGES and the $CHROOT_LOCALES locale in the chroot (a few minutes)"
    in_chroot /bin/sh -c '
      set -e
      apt-get update -qq
      DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes apt-get install -y -qq --no-install-recommends $1 >/dev/null
      for l in $2; do
        grep -q "^$l " /etc/locale.gen || echo "$l ${l#*.}" >> /etc/locale.gen
      done
      locale-gen >/dev/null
      apt-get clean' sh "$CHROOT_PACKAGES" "$CHROOT_LOCALES"
    echo "$CHROOT_PACKAGES; $CHROOT_LOCALES" > "$READY_MARK"
  fi
}

setup() {
  if native; then setup_native; say "ready (native 32-bit Wine)"; return 0; fi
  mkdir -p "$X"
  setup_qemu
  build_helper "$here/uns.c" "$X/uns"
  setup_chroot
  # i386 library, linked against the chroot's C library (no i386 headers needed).
  build_helper "$here/trapfix.c" "$ROOT$TRAPFIX" -m32 -fPIC -shared -nostdlib -fno-stack-protector \
    "$ROOT/lib/i386-linux-gnu/libc.so.6"
  say "ready ($X)"
}

# A display number free on this machine: its lock file, its socket and its
# abstract socket (shared with the host's network namespace) all absent.
free_display() {
  local n
  for n in $(seq 200 299); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix && continue
    echo "$n"; return 0
  done
  die "no free X display"
}

# The folders a session sees at their own paths from its start: the
# machine's /tmp, the user's home folder, the work tree and the prefix.
# Other folders are bound when a command names them (reach_named).
session_binds() {
  local prefix=$1 home=${HOME:-}
  if [ -n "${SUDO_USER:-}" ]; then home=$(getent passwd "$SUDO_USER" | cut -d: -f6); fi
  local binds=/tmp
  case "$home" in ""|/) ;; *) [ -d "$home" ] && binds=$binds:$(cd "$home" && pwd -P) ;; esac
  binds=$binds:$top
  case "$prefix/" in "$top"/*) ;; *) binds=$binds:$prefix ;; esac
  echo "$binds"
}

# Session state lives beside the prefix: PREFIX.session/{pid,display,log}.
session_dir() { echo "$1.session"; }

start() {
  local prefix=$1 state
  mkdir -p "$prefix"
  prefix=$(cd "$prefix" && pwd -P)
  state=$(session_dir "$prefix")
  stop "$prefix"
  mkdir -p "$state"
  rm -f "$state/ready"
  local display binds job=
  display=$(free_display)
  binds=$(session_binds "$prefix")
  echo ":$display" > "$state/display"
  if native; then
    start_native "$prefix" "$state" "$display"
  else
    # The work tree, the prefix, /tmp and the home folder are bound at their
    # own paths inside the chroot: tests find their files by paths baked in
    # at build time, and a user's files in the usual places are reachable.
    ZEMVO_X32_PIDFILE=$state/pid BIND_DIRS=$binds in_chroot /bin/sh -c '
      export WINEPREFIX=$1 DISPLAY=:$2 LD_PRELOAD=$3 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -nolisten local -nolock >/dev/null 2>&1 &
      i=0; while [ ! -e "/tmp/.X11-unix/X$2" ] && [ $i -lt 300 ]; do sleep 0.2; i=$((i+1)); done
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "creating the 32-bit Wine prefix"; wineboot -i >/dev/null 2>&1; wineserver -w
      fi
      wineserver -p
      wine wineboot >/dev/null 2>&1 </dev/null
      echo "session ready"
      exec sleep infinity' sh "$prefix" "$display" "$TRAPFIX" \
      >"$state/log" 2>&1 </dev/null &
    job=$!
  fi
  local waited=0
  until grep -qx "session ready" "$state/log" 2>/dev/null; do
    if [ $waited -ge 600 ] || { [ -n "$job" ] && ! kill -0 "$job" 2>/dev/null; }; then
      cat "$state/log" >&2 || true
      die "the 32-bit Wine session did not start (log: $state/log)"
    fi
    sleep 1; waited=$((waited + 1))
  done
  touch "$state/ready"
}

start_native() {
  local prefix=$1 state=$2 display=$3
  (
    export WINEPREFIX=$prefix WINEARCH=win32 DISPLAY=:$display "${WINE_ENV[@]}"
    Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    echo $! > "$state/xvfb"
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    if [ ! -f "$prefix/system.reg" ]; then wineboot -i >/dev/null 2>&1; wineserver -w; fi
    wineserver -p
    wine wineboot >/dev/null 2>&1 </dev/null
    echo "session ready"
  ) >"$state/log" 2>&1 </dev/null
}

stop() {
  local prefix=$1 state pid
  state=$(session_dir "$prefix")
  [ -d "$state" ] || return 0
  if [ -f "$state/pid" ]; then
    pid=$(cat "$state/pid")
    if kill -0 "$pid" 2>/dev/null; then
      # wineserver writes the prefix's registry as it ends; then the
      # namespace's first process takes every other one with it.
      nsenter -t "$pid" -U -m -p -r -w env -i PATH=$CHROOT_PATH WINEPREFIX="$prefix" \
        wineserver -k >/dev/null 2>&1 || true
      nsenter -t "$pid" -U -m -p -r -w env -i PATH=$CHROOT_PATH WINEPREFIX="$prefix" \
        wineserver -w >/dev/null 2>&1 || true
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  if [ -f "$state/xvfb" ]; then
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    kill "$(cat "$state/xvfb")" 2>/dev/null || true
  fi
  rm -f "$state/pid" "$state/xvfb" "$state/ready"
}

# Whether a session on PREFIX is up (a session that died leaves no "ready").
running() {
  local state; state=$(session_dir "$1")
  [ -f "$state/ready" ] || return 1
  if [ -f "$state/pid" ] && ! kill -0 "$(cat "$state/pid")" 2>/dev/null; then
    rm -f "$state/ready" "$state/pid"
    return 1
  fi
  return 0
}

# Variables a test or a user hands to the Windows program.
passed_env() {
  env | grep -E '^(LC_ALL|LANG|WINEDEBUG|WINEDLLOVERRIDES|GATE_SIM_[A-Z_]*|HOLVEX_SIM_[A-Z_]*|ZEMVO_[A-Z0-9_]*)=' || true
}

# The Linux path that an argument or a handed variable names: an absolute
# path, or one on drive Z: (Wine's view of the Linux file system).
linux_path() {
  local p
  case "$1" in
    /*) echo "$1" ;;
    [zZ]:[\\/]*) p=${1:2}; echo "${p//\\//}" ;;
  esac
}

# The folders that the command's paths need: an existing folder itself, else
# the existing folder of a file (one to be written, such as a log, too).
named_folders() {
  local arg p line
  {
    for arg in "$@"; do linux_path "$arg"; done
    while IFS= read -r line; do linux_path "${line#*=}"; done < <(passed_env)
  } | while IFS= read -r p; do
    if [ -d "$p" ]; then
      [ "$p" = / ] || (cd "$p" && pwd -P)
    elif [ -d "$(dirname "$p")" ] && [ "$(dirname "$p")" != / ]; then
      (cd "$(dirname "$p")" && pwd -P)
    fi
  done | sort -u
}

# Makes each named folder visible inside the session at its own path: one
# the chroot does not show yet is bound there, unless the chroot has a
# folder of its own at that path (its system: /etc, /usr...), which the
# session cannot show; that fails with the reason.
reach_named() {
  local pid=$1; shift
  local folders=() missing=() d
  while IFS= read -r d; do folders+=("$d"); done < <(named_folders "$@")
  [ ${#folders[@]} -gt 0 ] || return 0
  while IFS= read -r d; do [ -n "$d" ] && missing+=("$d"); done < <(
    nsenter -t "$pid" -U -m /bin/sh -c 'ROOT=$1; shift; for d; do [ "$d" -ef "$ROOT$d" ] || echo "$d"; done' \
      sh "$ROOT" "${folders[@]}")
  [ ${#missing[@]} -gt 0 ] || return 0
  for d in "${missing[@]}"; do
    # Empty folders in the chroot are mount points left by earlier sessions.
    if [ -n "$(find "$ROOT$d" -mindepth 1 ! -type d -print -quit 2>/dev/null)" ]; then
      die "the 32-bit session cannot reach $d: it runs in an i386 chroot that has a folder $d of its own; put the files elsewhere (the work tree, /tmp or the home folder)"
    fi
  done
  nsenter -t "$pid" -U -m /bin/sh -c 'ROOT=$1; shift; for d; do mkdir -p "$ROOT$d" && mount --bind "$d" "$ROOT$d" || exit 1; done' \
    sh "$ROOT" "${missing[@]}" || die "the 32-bit session cannot reach ${missing[*]}: binding it into the chroot failed"
}

exec_in() {
  local prefix state pid display wd
  prefix=$(cd "$1" && pwd -P); shift
  state=$(session_dir "$prefix")
  running "$prefix" || die "no 32-bit Wine session on $prefix (scripts/wine-session.sh starts one)"
  display=$(cat "$state/display")
  local vars=()
  while IFS= read -r line; do vars+=("$line"); done < <(passed_env)
  if [ ! -f "$state/pid" ]; then
    exec env WINEPREFIX="$prefix" DISPLAY="$display" "${WINE_ENV[@]}" "${vars[@]}" "$@"
  fi
  pid=$(cat "$state/pid")
  reach_named "$pid" "$@"
  wd=$(pwd -P)
  # A working folder the session does not see (the chroot's own) is left for the tree.
  if ! nsenter -t "$pid" -U -m /bin/sh -c '[ "$1" -ef "$2$1" ]' sh "$wd" "$ROOT" 2>/dev/null; then
    ( reach_named "$pid" "$wd" ) 2>/dev/null || wd=$top
  fi
  exec nsenter -t "$pid" -U -m -p -r -w /usr/bin/env -i -C "$wd" HOME=/root LANG=C.UTF-8 \
    PATH="$CHROOT_PATH" WINEPREFIX="$prefix" DISPLAY="$display" LD_PRELOAD="$TRAPFIX" \
    "${WINE_ENV[@]}" "${vars[@]}" "$@"
}

case "${1:-}" in
  setup) setup ;;
  start) [ $# -eq 2 ] || die "usage: $0 start PREFIX"; start "$2" ;;
  stop) [ $# -eq 2 ] || die "usage: $0 stop PREFIX"; stop "$(cd "$2" 2>/dev/null && pwd -P || echo "$2")" ;;
  running) [ $# -eq 2 ] || die "usage: $0 running PREFIX"; running "$(cd "$2" 2>/dev/null && pwd -P || echo "$2")" ;;
  exec) [ $# -ge 3 ] || die "usage: $0 exec PREFIX COMMAND..."; shift; exec_in "$@" ;;
  shell) BIND_DIRS=$(session_binds "$top") in_chroot /bin/bash ;;
  *) echo "usage: $0 setup | start PREFIX | stop PREFIX | running PREFIX | exec PREFIX COMMAND... | shell" >&2
     exit 2 ;;
esac
