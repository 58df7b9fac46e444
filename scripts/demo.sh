#!/usr/bin/env bash
# Runs the stand-in host's demo sessions: one script per driver, found as
# <folder>/demo/*.script, plus the contract of the test component. Windows
# sessions run under Wine (inside the session of wine-session.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
linux_bin=$top/build/linux/bin
# Linux has no registry: COM servers register in this file-backed stand-in.
export ZEMVO_REGISTRY=${ZEMVO_REGISTRY:-$top/build/linux/registry.txt}
win_bin=$top/build/win64/bin

run_linux() {
  echo "=== $1 (Linux x86_64) ==="
  (cd "$linux_bin" && ./hostcli "$1")
}
run_windows() {
  echo "=== $1 (Windows, 64-bit build under Wine) ==="
  # Wine sees the Linux file system as drive Z:.
  local windows_path="Z:${1//\//\\}"
  (cd "$win_bin" && "$top/cmake/wine-run.sh" hostcli.exe "$windows_path")
}

for script in "$top"/tools/hostcli/demo/*.script "$top"/*/demo/*.script; do
  [ -f "$script" ] || continue
  case "$script" in
    */linux-*.script) run_linux "$script" ;;
    */windows-*.script) run_windows "$script" ;;
    *) run_linux "$script"; run_windows "$script" ;;
  esac
done
