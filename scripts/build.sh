#!/usr/bin/env bash
# Configures (the first time only) and builds each tree named on the command
# line (linux, win32, win64), with the compiler's and make's output in
# build/logs/<tree>.log: one line per tree on screen, and the log's tail with
# its path when a tree fails. A tree configured once is reconfigured by its
# own build when a CMakeLists.txt changes, so the toolchain is given only on
# the first configure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=${JOBS:-$(nproc)}
mkdir -p build/logs

toolchain() {
  case $1 in
    linux) ;;
    win32) echo "-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake" ;;
    win64) echo "-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake" ;;
    *) echo "build: unknown tree '$1'" >&2; exit 2 ;;
  esac
}

for tree in "$@"; do
  log=build/logs/$tree.log
  : > "$log"
  started=$SECONDS
  ok=true
  if [ ! -f "build/$tree/CMakeCache.txt" ]; then
    # shellcheck disable=SC2046
    # A configure that failed leaves no cache behind, so the next run
    # configures afresh (with the toolchain) instead of building.
    cmake -S . -B "build/$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo $(toolchain "$tree") >>"$log" 2>&1 \
      || { ok=false; rm -f "build/$tree/CMakeCache.txt"; }
  fi
  if $ok; then cmake --build "build/$tree" -j "$jobs" >>"$log" 2>&1 || ok=false; fi
  if $ok; then
    echo "build/$tree: built in $((SECONDS - started)) s (log: $log)"
  else
    echo "build/$tree: FAILED (log: $top/$log); its last lines:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
done

# One CTest over the three trees (test names carry each tree's suffix).
mkdir -p build/all-tests
printf 'subdirs("%s" "%s" "%s")\n' "$top/build/linux" "$top/build/win32" "$top/build/win64" \
  > build/all-tests/CTestTestfile.cmake
