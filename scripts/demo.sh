#!/usr/bin/env bash
# Runs the stand-in host's demo sessions: one script per driver, found as
# <folder>/demo/*.script, plus the contract of the test component. Windows
# sessions run the 32-bit deliverables under 32-bit Wine and their 64-bit
# twins under 64-bit Wine (inside the sessions of wine-session.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
linux_bin=$top/build/linux/bin
# Linux has no registry: COM servers register in this file-backed stand-in.
export ZEMVO_REGISTRY=${ZEMVO_REGISTRY:-$top/build/linux/registry.txt}
win32_bin=$top/build/win32/bin
# Qt (the mPOS driver) keeps its run-time files in XDG_RUNTIME_DIR: a private
# folder of the demo's own where the session gives none.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
win64_bin=$top/build/win64/bin

run_linux() {
  echo "=== $1 (Linux x86_64) ==="
  (cd "$linux_bin" && ./hostcli "$1")
}
run_windows() {
  # Wine sees the Linux file system as drive Z:.
  local windows_path="Z:${1//\//\\}"
  echo "=== $1 (Windows, the 32-bit deliverables under 32-bit Wine) ==="
  (cd "$win32_bin" && "$top/cmake/wine32-run.sh" hostcli.exe "$windows_path")
  echo "=== $1 (Windows, 64-bit build under Wine) ==="
  (cd "$win64_bin" && "$top/cmake/wine-run.sh" hostcli.exe "$windows_path")
}

for script in "$top"/tools/hostcli/demo/*.script "$top"/*/demo/*.script; do
  [ -f "$script" ] || continue
  case "$script" in
    */linux-*.script) run_linux "$script" ;;
    */windows-*.script) run_windows "$script" ;;
    *) run_linux "$script"; run_windows "$script" ;;
  esac
done
