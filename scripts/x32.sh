#!/usr/bin/env bash
# 32-bit Wine for the i686 deliverables (build/win32), by one of two routes:
#   native  Debian's own wine32:i386, installed on the machine. Where the
#           kernel runs 32-bit programs they run directly; where it runs
#           none, in a user + mount + pid namespace (scripts/x32/uns.c)
#           whose private binfmt_misc entry sends every i386 program to
#           qemu-user 10 (a static qemu-i386 from Debian 13's qemu-user).
#   chroot  Debian 12's 32-bit Wine in an i386 chroot of the cache, in such
#           a namespace: nothing on the machine changes but the cache.
# A machine takes the native route when its kernel runs 32-bit programs, the
# chroot route when it does not; ZEMVO_X32_ROUTE=native or =chroot forces
# one. scripts/x32/trapfix.c makes qemu's segmentation faults reach Wine as
# access violations.
#
# Root is needed only to install packages and build the cache (setup) and
# to make and enter the namespaces; as another user those steps run through
# sudo. The programs of a session (Xvfb, wineserver, Wine) run as the user
# who starts it, with the same environment on every route (exec), so the
# prefix and its session files are that user's.
#
#   x32.sh route            prints the route this machine takes: native or chroot
#   x32.sh setup            install or build what the route needs (idempotent)
#   x32.sh start PREFIX     start a session: Xvfb + a persistent wineserver on PREFIX
#   x32.sh stop PREFIX      end it, also one that started only in part (bounded waits)
#   x32.sh running PREFIX   status 0 when a session runs on PREFIX
#   x32.sh exec PREFIX CMD  run CMD inside the running session (cmake/wine32-run.sh)
#   x32.sh shell            a root shell in the chroot (chroot route)
#
# Cache: $ZEMVO_X32_DIR, else ~/.cache/zemvo-x32, written by root: qemu-i386,
# uns, preload/ (the native route's trapfix), and on the chroot route i386/ (the
# chroot, about 1.2 GB). Set-up from nothing takes about 7 minutes, again a
# few seconds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)
here=$top/scripts/x32
X=${ZEMVO_X32_DIR:-${HOME:-/root}/.cache/zemvo-x32}
ROOT=$X/i386
QEMU=$X/qemu-i386
# The programs of a session find their commands here, on either side.
SESSION_PATH=/usr/sbin:/usr/bin:/sbin:/bin
TRAPFIX=/usr/local/lib/trapfix.so
# On the native route under qemu, i386 and x86_64 programs share one
# environment: ld.so's $LIB (lib/i386-linux-gnu or lib/x86_64-linux-gnu)
# picks the library for each, an empty one for x86_64 programs.
HOST_TRAPFIX_DIR=$X/preload
HOST_TRAPFIX=$HOST_TRAPFIX_DIR/'$LIB'/trapfix.so
# What the chroot holds; after a change here `setup` installs it once more.
CHROOT_PACKAGES="wine wine32 xvfb xauth locales"
CHROOT_LOCALES="ru_RU.UTF-8"
READY_MARK=$ROOT/etc/zemvo-x32.ready
WINE_ENV=(WINEARCH=win32 WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
. "$top/scripts/wine-locale.sh"

say() { echo "x32: $*" >&2; }
die() { echo "x32: $*" >&2; exit 1; }

# Steps that need root run through sudo for another user.
if [ "$(id -u)" = 0 ]; then
  AS_ROOT=()
else
  AS_ROOT=(sudo --)
  command -v sudo >/dev/null || AS_ROOT=(die_no_sudo)
fi
die_no_sudo() {
  die "installing the 32-bit Wine and running it in a namespace need root: run this as root, or install sudo"
}
RUN_AS=$(id -u):$(id -g)
USER_NAME=$(id -un)
USER_HOME=/
if [ -n "${HOME:-}" ] && [ -d "$HOME" ]; then USER_HOME=$(cd "$HOME" && pwd -P); fi

# The host's own Debian mirror, for the chroot and for the trixie qemu.
mirror() {
  awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null | grep . \
    || awk '/^deb /{print $2; exit}' /etc/apt/sources.list 2>/dev/null | grep . \
    || echo http://deb.debian.org/debian
}

# Whether this kernel runs i386 programs (probed with a tiny static one,
# kept in the cache once it exists).
kernel32() {
  local probe=$X/probe32 dir= status=1
  if [ ! -x "$probe" ]; then
    dir=$(mktemp -d)
    probe=$dir/probe32
    if gcc -m32 -nostdlib -static -o "$probe" "$here/probe.c" 2>/dev/null; then
      cp "$probe" "$X/probe32" 2>/dev/null || true
    fi
  fi
  "$probe" 2>/dev/null && status=0
  [ -z "$dir" ] || rm -rf "$dir"
  return $status
}

KERNEL32=no
if kernel32; then KERNEL32=yes; fi
case "${ZEMVO_X32_ROUTE:-}" in
  native | chroot) ROUTE=$ZEMVO_X32_ROUTE ;;
  "") if [ $KERNEL32 = yes ]; then ROUTE=native; else ROUTE=chroot; fi ;;
  *) die "ZEMVO_X32_ROUTE is '$ZEMVO_X32_ROUTE': it names a route, native or chroot" ;;
esac
# How a session runs: direct (native route, the kernel runs i386 programs),
# emulated (native route in a namespace, under qemu) or chroot.
if [ $ROUTE = chroot ]; then MODE=chroot; elif [ $KERNEL32 = yes ]; then MODE=direct; else MODE=emulated; fi

# Whether TARGET was built from this very SOURCE: a copy of the source is
# kept under a name made of the target's path in the cache.
helper_copy() { local name=${1#"$X"/}; echo "$X/src/${name//\//_}.source"; }
helper_current() {
  [ -x "$2" ] && cmp -s "$1" "$(helper_copy "$2")"
}

# Compiles SOURCE into TARGET unless TARGET was built from this very source.
build_helper() {
  local source=$1 target=$2; shift 2
  if helper_current "$source" "$target"; then return 0; fi
  mkdir -p "$X/src"
  gcc -O2 "$@" -o "$target.$$" "$source"
  mv -f "$target.$$" "$target"
  cp "$source" "$(helper_copy "$target")"
}

# Runs CMD in a new user + mount + pid namespace that root makes (uns), whose
# private binfmt_misc entry sends i386 programs to qemu. With CHROOT set it
# runs in that chroot, each folder of BIND_DIRS (a list separated by ":")
# bound at the same path inside, so that paths mean the same on both sides;
# else it sees the machine's own file system. CMD runs as RUN_AS (uid:gid;
# root when empty), with HOME, PATH and LANG=C.UTF-8 and nothing else of the
# caller's environment.
in_namespace() {
  "${AS_ROOT[@]}" env ZEMVO_X32_PIDFILE="${ZEMVO_X32_PIDFILE:-}" "$X/uns" /bin/sh -c '
    set -e; X=$1; ROOT=$2; QEMU=$3; BINDS=$4; RUN_AS=$5; HOME_DIR=$6; PATHS=$7; shift 7
    mkdir -p "$X/binfmt"
    mount -t binfmt_misc binfmt_misc "$X/binfmt"
    printf "%s" ":zemvo-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$QEMU:FP" \
      > "$X/binfmt/register"
    if [ -z "$ROOT" ]; then
      # The namespace'"'"'s own processes in /proc: Wine looks its processes up there.
      mount -t proc proc /proc
      [ -z "$RUN_AS" ] || set -- setpriv --reuid="${RUN_AS%:*}" --regid="${RUN_AS#*:}" --clear-groups "$@"
      exec /usr/bin/env -i HOME="$HOME_DIR" LANG=C.UTF-8 PATH="$PATHS" "$@"
    fi
    mount -t proc proc "$ROOT/proc"
    mount --rbind /dev "$ROOT/dev"
    mount --rbind /sys "$ROOT/sys"
    mount -t tmpfs tmpfs "$ROOT/tmp"
    IFS=:; for dir in $BINDS; do mkdir -p "$ROOT$dir"; mount --bind "$dir" "$ROOT$dir"; done; unset IFS
    # X displays stay private to the chroot, also when /tmp is the machine'"'"'s.
    mkdir -p -m 1777 "$ROOT/tmp/.X11-unix"
    mount -t tmpfs -o mode=1777 tmpfs "$ROOT/tmp/.X11-unix"
    if [ -n "$RUN_AS" ]; then
      exec chroot --userspec="$RUN_AS" --groups= "$ROOT" /usr/bin/env -i HOME="$HOME_DIR" LANG=C.UTF-8 PATH="$PATHS" "$@"
    fi
    exec chroot "$ROOT" /usr/bin/env -i HOME="$HOME_DIR" LANG=C.UTF-8 PATH="$PATHS" "$@"
  ' sh "$X" "${CHROOT:-}" "$QEMU" "${BIND_DIRS:-}" "${RUN_AS_IN:-}" "${HOME_IN:-/root}" "$SESSION_PATH" "$@"
}

# Runs CMD as root in the chroot (for building it).
in_chroot() { CHROOT=$ROOT in_namespace "$@"; }

wine32_installed() {
  dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"
}

setup_native() {
  wine32_installed && return 0
  say "installing Debian's wine32:i386"
  dpkg --add-architecture i386
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null
}

qemu_current() {
  [ -x "$QEMU" ] && "$QEMU" --version | grep -q 'version \(1[0-9]\|[2-9][0-9]\)\.'
}

# qemu-user 10 from trixie, through a sources list of its own (the machine's
# apt configuration is not touched).
setup_qemu() {
  qemu_current && return 0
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

chroot_current() {
  [ -e "$ROOT/usr/bin/apt-get" ] && [ ! -e "$ROOT/debootstrap/debootstrap" ] &&
    [ "$(cat "$READY_MARK" 2>/dev/null)" = "$CHROOT_PACKAGES; $CHROOT_LOCALES" ]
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
  if ! chroot_current; then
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

# The i386 C library that the preloaded library links against (no i386
# headers needed), and where that library goes.
trapfix_paths() {
  if [ $MODE = chroot ]; then
    echo "$ROOT/lib/i386-linux-gnu/libc.so.6 $ROOT$TRAPFIX"
  else
    echo "/lib/i386-linux-gnu/libc.so.6 $HOST_TRAPFIX_DIR/lib/i386-linux-gnu/trapfix.so"
  fi
}
STUB=$HOST_TRAPFIX_DIR/lib/x86_64-linux-gnu/trapfix.so

# Whether everything the route needs is in place (checked without root).
ready() {
  local libc target
  if [ $ROUTE = native ]; then
    wine32_installed || return 1
    [ $MODE = direct ] && return 0
  elif ! chroot_current; then
    return 1
  fi
  read -r libc target < <(trapfix_paths)
  qemu_current && helper_current "$here/uns.c" "$X/uns" && helper_current "$here/trapfix.c" "$target" &&
    { [ $MODE = chroot ] || [ -f "$STUB" ]; }
}

setup() {
  if ready 2>/dev/null; then say "ready ($ROUTE route)"; return 0; fi
  if [ "$(id -u)" != 0 ]; then
    [ "${AS_ROOT[0]}" = sudo ] || die_no_sudo
    # The cache's folder is the user's (so is ~/.cache); what root puts in it is root's.
    mkdir -p "$X" 2>/dev/null || true
    sudo -- env ZEMVO_X32_DIR="$X" ZEMVO_X32_ROUTE=$ROUTE bash "$0" setup
    return
  fi
  [ $ROUTE = chroot ] || setup_native
  if [ $MODE != direct ]; then
    mkdir -p "$X"
    setup_qemu
    build_helper "$here/uns.c" "$X/uns"
    [ $MODE != chroot ] || setup_chroot
    local libc target
    read -r libc target < <(trapfix_paths)
    mkdir -p "$(dirname "$target")"
    build_helper "$here/trapfix.c" "$target" -m32 -fPIC -shared -nostdlib -fno-stack-protector "$libc"
    if [ $MODE = emulated ] && [ ! -f "$STUB" ]; then
      mkdir -p "$(dirname "$STUB")"
      gcc -shared -nostdlib -o "$STUB" -x c /dev/null
    fi
  fi
  say "ready ($ROUTE route, $X)"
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

# The folders a chroot session sees at their own paths from its start: the
# machine's /tmp, the user's home folder, the work tree and the prefix.
# Other folders are bound when a command names them (reach_named).
session_binds() {
  local prefix=$1 binds=/tmp
  [ "$USER_HOME" = / ] || binds=$binds:$USER_HOME
  binds=$binds:$top
  case "$prefix/" in "$top"/*) ;; *) binds=$binds:$prefix ;; esac
  echo "$binds"
}

# Session state lives beside the prefix: PREFIX.session/{mode,user,display,
# log, pid (the namespace's first process) or xvfb (direct)}, all the user's.
session_dir() { echo "$1.session"; }

# What a session runs, on either side: Xvfb on display $2 (with the options
# in $3), a persistent wineserver on the prefix $1, Wine's own services; then
# "session ready". In a namespace it then stays as the namespace's first
# process; directly it records Xvfb's pid in $4 and ends. $5 is
# scripts/wine-prefix.sh, which makes the prefix first when it is not made.
SESSION_SCRIPT='
  export WINEPREFIX=$1 DISPLAY=:$2
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp $3 >/dev/null 2>&1 &
  [ -z "$4" ] || echo $! > "$4"
  i=0; while [ ! -e "/tmp/.X11-unix/X$2" ] && [ $i -lt 300 ]; do sleep 0.2; i=$((i+1)); done
  sh "$5" x32 32 wine wineserver || exit 1
  wineserver -p
  wine wineboot >/dev/null 2>&1 </dev/null
  echo "session ready"
  [ -n "$4" ] || exec sleep infinity'

start() {
  local prefix=$1 state display job
  mkdir -p "$prefix"
  prefix=$(cd "$prefix" && pwd -P)
  state=$(session_dir "$prefix")
  stop "$prefix"
  mkdir -p "$state"
  rm -f "$state/ready" "$state/pid" "$state/xvfb"
  # A stop while this start runs waits for the namespace's pid (see stop).
  echo $$ > "$state/starter"
  display=$(free_display)
  echo ":$display" > "$state/display"
  echo "$MODE" > "$state/mode"
  echo "$RUN_AS" > "$state/user"
  case $MODE in
    direct)
      env -i HOME="$USER_HOME" USER="$USER_NAME" LANG=C.UTF-8 PATH="$SESSION_PATH" "${WINE_ENV[@]}" \
        /bin/sh -c "$SESSION_SCRIPT" sh "$prefix" "$display" "" "$state/xvfb" "$top/scripts/wine-prefix.sh" ;;
    emulated)
      # The pid file is the user's; uns, as root, writes the pid into it.
      : > "$state/pid"
      ZEMVO_X32_PIDFILE=$state/pid RUN_AS_IN=$RUN_AS HOME_IN=$USER_HOME in_namespace \
        env USER="$USER_NAME" LD_PRELOAD="$HOST_TRAPFIX" "${WINE_ENV[@]}" \
        /bin/sh -c "$SESSION_SCRIPT" sh "$prefix" "$display" "" "" "$top/scripts/wine-prefix.sh" ;;
    chroot)
      # The work tree, the prefix, /tmp and the home folder are bound at their
      # own paths inside the chroot: tests find their files by paths baked in
      # at build time, and a user's files in the usual places are reachable.
      : > "$state/pid"
      ZEMVO_X32_PIDFILE=$state/pid CHROOT=$ROOT BIND_DIRS=$(session_binds "$prefix") \
        RUN_AS_IN=$RUN_AS HOME_IN=$USER_HOME in_namespace \
        env USER="$USER_NAME" LD_PRELOAD="$TRAPFIX" "${WINE_ENV[@]}" \
        /bin/sh -c "$SESSION_SCRIPT" sh "$prefix" "$display" "-nolisten local -nolock" "" "$top/scripts/wine-prefix.sh" ;;
  esac >"$state/log" 2>&1 </dev/null &
  job=$!
  local waited=0
  until grep -qx "session ready" "$state/log" 2>/dev/null; do
    if [ $waited -ge 600 ] || ! kill -0 "$job" 2>/dev/null && ! grep -qx "session ready" "$state/log"; then
      cat "$state/log" >&2 || true
      # What did start of it is ended, so that nothing runs on with no owner.
      stop "$prefix"
      die "the 32-bit Wine session did not start (log: $state/log)"
    fi
    sleep 1; waited=$((waited + 1))
  done
  rm -f "$state/starter"
  touch "$state/ready"
}

# The namespace's first process of the session in STATE, when it runs: a
# child of uns (not another process that took over the number of one that
# ended).
session_pid() {
  local pid stat parent
  pid=$(cat "$1/pid" 2>/dev/null) && [ -n "$pid" ] || return 1
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  stat=${stat##*) }; stat=${stat#* }; parent=${stat%% *}
  [ "$(tr '\0' '\n' < "/proc/$parent/cmdline" 2>/dev/null | head -n 1)" = "$X/uns" ] && echo "$pid"
}

# The command that runs a command inside the namespace of the session in
# STATE (first process PID) as its user, in its root (the chroot's on the
# chroot route) and the working folder WD, with only the variables given.
in_session() {
  local state=$1 pid=$2 wd=$3 user
  user=$(cat "$state/user" 2>/dev/null || echo "$RUN_AS")
  IN_SESSION=("${AS_ROOT[@]}" nsenter -t "$pid" -U -m -p -r -w -S "${user%:*}" -G "${user#*:}"
              /usr/bin/env -i -C "$wd")
}

# Ends the session on PREFIX, also one that started only in part (its start
# still runs, or ended without a ready session); every wait is bounded.
stop() {
  local prefix=$1 state pid starter waited
  state=$(session_dir "$prefix")
  [ -d "$state" ] || return 0
  # A start in progress writes the namespace's pid as soon as uns made it.
  starter=$(cat "$state/starter" 2>/dev/null || true)
  if [ -n "$starter" ] && [ "$starter" != $$ ]; then
    for waited in $(seq 1 100); do
      session_pid "$state" >/dev/null || [ ! -d "/proc/$starter" ] || { sleep 0.1; continue; }
      break
    done
  fi
  if pid=$(session_pid "$state"); then
    # wineserver writes the prefix's registry as it ends (a session still
    # starting may start another one: the wait is bounded); then the
    # namespace's first process takes every other one with it.
    in_session "$state" "$pid" /
    timeout 20 "${IN_SESSION[@]}" PATH="$SESSION_PATH" WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    timeout 20 "${IN_SESSION[@]}" PATH="$SESSION_PATH" WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
    "${AS_ROOT[@]}" kill -KILL "$pid" 2>/dev/null || true
    for waited in $(seq 1 100); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
  fi
  if [ -f "$state/xvfb" ]; then
    timeout 20 env -i PATH="$SESSION_PATH" WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    kill "$(cat "$state/xvfb")" 2>/dev/null || true
  fi
  rm -f "$state/pid" "$state/xvfb" "$state/ready" "$state/starter"
}

# Whether a session on PREFIX is up (a session that died leaves no "ready").
running() {
  local state; state=$(session_dir "$1")
  [ -f "$state/ready" ] || return 1
  if [ -f "$state/pid" ] && ! session_pid "$state" >/dev/null; then
    rm -f "$state/ready" "$state/pid"
    return 1
  fi
  return 0
}

# Variables a test or a user hands to the Windows program.
passed_env() {
  env | grep -E '^(LANG|LC_[A-Z]+|WINEDEBUG|WINEDLLOVERRIDES|GATE_SIM_[A-Z_]*|HOLVEX_SIM_[A-Z_]*|ZEMVO_[A-Z0-9_]*)=' || true
}

# A locale CHECK (wine-locale.sh) for the chroot: C.UTF-8 and the locales it
# was given.
chroot_has_utf8_locale() {
  local want l
  want=$(normal_locale "$1")
  for l in C.UTF-8 $CHROOT_LOCALES; do [ "$want" = "$(normal_locale "$l")" ] && return 0; done
  return 1
}
# A locale name as the C library compares it: ru_RU.UTF-8 = ru_RU.utf8.
normal_locale() {
  local name=$1 codeset
  case "$name" in
    *.*) codeset=${name#*.}; codeset=${codeset//-/}; echo "${name%%.*}.${codeset,,}" ;;
    *) echo "$name" ;;
  esac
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

# Makes each named folder visible inside the chroot session at its own path:
# one the chroot does not show yet is bound there, unless the chroot has a
# folder of its own at that path (its system: /etc, /usr...), which the
# session cannot show; that fails with the reason.
reach_named() {
  local pid=$1; shift
  local folders=() missing=() d
  while IFS= read -r d; do folders+=("$d"); done < <(named_folders "$@")
  [ ${#folders[@]} -gt 0 ] || return 0
  while IFS= read -r d; do [ -n "$d" ] && missing+=("$d"); done < <(
    "${AS_ROOT[@]}" nsenter -t "$pid" -U -m /bin/sh -c 'ROOT=$1; shift; for d; do [ "$d" -ef "$ROOT$d" ] || echo "$d"; done' \
      sh "$ROOT" "${folders[@]}")
  [ ${#missing[@]} -gt 0 ] || return 0
  for d in "${missing[@]}"; do
    # Empty folders in the chroot are mount points left by earlier sessions.
    if [ -n "$("${AS_ROOT[@]}" find "$ROOT$d" -mindepth 1 ! -type d -print -quit 2>/dev/null)" ]; then
      die "the 32-bit session cannot reach $d: it runs in an i386 chroot that has a folder $d of its own; put the files elsewhere (the work tree, /tmp or the home folder)"
    fi
  done
  "${AS_ROOT[@]}" nsenter -t "$pid" -U -m /bin/sh -c 'ROOT=$1; shift; for d; do mkdir -p "$ROOT$d" && mount --bind "$d" "$ROOT$d" || exit 1; done' \
    sh "$ROOT" "${missing[@]}" || die "the 32-bit session cannot reach ${missing[*]}: binding it into the chroot failed"
}

# Runs CMD in the session on PREFIX, as its user, with one environment on
# every route: HOME, USER, PATH, the session's Wine settings, and what
# passed_env names, with a UTF-8 character locale (wine-locale.sh).
exec_in() {
  local prefix state pid mode wd line
  prefix=$(cd "$1" && pwd -P); shift
  state=$(session_dir "$prefix")
  running "$prefix" || die "no 32-bit Wine session on $prefix (scripts/wine-session.sh starts one)"
  mode=$(cat "$state/mode")
  if [ "$mode" = chroot ]; then
    wine_utf8_ctype chroot_has_utf8_locale
  else
    wine_utf8_ctype machine_has_utf8_locale
  fi
  local vars=(HOME="$USER_HOME" USER="$USER_NAME" PATH="$SESSION_PATH" LANG=C.UTF-8
              WINEPREFIX="$prefix" DISPLAY="$(cat "$state/display")" "${WINE_ENV[@]}")
  while IFS= read -r line; do vars+=("$line"); done < <(passed_env)
  wd=$(pwd -P)
  [ "$mode" = direct ] && exec env -i "${vars[@]}" "$@"
  [ "${AS_ROOT[0]:-}" != die_no_sudo ] || die_no_sudo
  pid=$(session_pid "$state") || die "the 32-bit Wine session on $prefix has ended"
  if [ "$mode" = emulated ]; then
    in_session "$state" "$pid" "$wd"
    exec "${IN_SESSION[@]}" LD_PRELOAD="$HOST_TRAPFIX" "${vars[@]}" "$@"
  fi
  reach_named "$pid" "$@"
  # A working folder the session does not see (the chroot's own) is left for the tree.
  if ! "${AS_ROOT[@]}" nsenter -t "$pid" -U -m /bin/sh -c '[ "$1" -ef "$2$1" ]' sh "$wd" "$ROOT" 2>/dev/null; then
    ( reach_named "$pid" "$wd" ) 2>/dev/null || wd=$top
  fi
  in_session "$state" "$pid" "$wd"
  exec "${IN_SESSION[@]}" LD_PRELOAD="$TRAPFIX" "${vars[@]}" "$@"
}

case "${1:-}" in
  route) echo "$ROUTE" ;;
  setup) setup ;;
  start) [ $# -eq 2 ] || die "usage: $0 start PREFIX"; start "$2" ;;
  stop) [ $# -eq 2 ] || die "usage: $0 stop PREFIX"; stop "$(cd "$2" 2>/dev/null && pwd -P || echo "$2")" ;;
  running) [ $# -eq 2 ] || die "usage: $0 running PREFIX"; running "$(cd "$2" 2>/dev/null && pwd -P || echo "$2")" ;;
  exec) [ $# -ge 3 ] || die "usage: $0 exec PREFIX COMMAND..."; shift; exec_in "$@" ;;
  shell)
    if [ $ROUTE != chroot ]; then
      die "the native route (Debian's wine32:i386, installed on the machine) has no chroot: run a 32-bit program with cmake/wine32-run.sh PROGRAM.exe, which sees every path of the machine; ZEMVO_X32_ROUTE=chroot bash scripts/x32.sh shell builds the chroot and opens a root shell in it"
    fi
    setup >&2
    CHROOT=$ROOT BIND_DIRS=$(session_binds "$top") in_namespace /bin/bash ;;
  *) echo "usage: $0 route | setup | start PREFIX | stop PREFIX | running PREFIX | exec PREFIX COMMAND... | shell" >&2
     exit 2 ;;
esac
