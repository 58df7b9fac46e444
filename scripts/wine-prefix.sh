#!/bin/sh
# Makes the Wine prefix WINEPREFIX, unless it is made already, for a session
# about to start on it: scripts/wine-session.sh's 64-bit one, and the 32-bit
# one of scripts/x32.sh (inside the i386 chroot on the chroot route, hence
# POSIX sh).
#   wine-prefix.sh WHO WIDTH WINE WINESERVER
# WHO begins each notice (on standard error), WIDTH names the prefix in them,
# WINE and WINESERVER are that width's programs. Status 0 when the prefix is
# made.
#
# A creation that did not end (its session was stopped or killed, or Wine
# failed half-way) leaves a prefix that looks made (it has system.reg) but
# where no program starts ("could not load kernel32.dll"). So the mark
# .zemvo-creating stays in the prefix until its creation has ended well (it
# holds Wine's messages meanwhile); a prefix that still has it loses what
# Wine made there, and only that, and is made again. A creation that fails
# is tried once more, and then the end of Wine's messages is shown.
who=$1 name="the $2-bit Wine prefix in $WINEPREFIX" wine=$3 wineserver=$4
mark=$WINEPREFIX/.zemvo-creating
[ -f "$WINEPREFIX/system.reg" ] && [ ! -e "$mark" ] && exit 0
for attempt in 1 2; do
  if [ -e "$mark" ]; then
    echo "$who: $name was not finished: making it again" >&2
    timeout 30 "$wineserver" -k >/dev/null 2>&1
    (cd "$WINEPREFIX" && rm -rf .update-timestamp dosdevices drive_c system.reg user.reg userdef.reg wineserver)
  else
    echo "$who: creating $name" >&2
  fi
  mkdir -p "$WINEPREFIX" && : > "$mark" || exit 1
  "$wine" wineboot --init >/dev/null 2>"$mark" </dev/null
  status=$?
  timeout 600 "$wineserver" -w >/dev/null 2>&1
  if [ $status -eq 0 ] && [ -f "$WINEPREFIX/system.reg" ]; then
    rm -f "$mark"
    exit 0
  fi
  echo "$who: making $name failed (wineboot ended with status $status, attempt $attempt of 2):" >&2
  tail -n 5 "$mark" | sed 's/^/  /' >&2
done
exit 1
