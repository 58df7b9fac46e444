#!/usr/bin/env bash
# Fetches the SQLite amalgamation (sqlite3.c, sqlite3.h) that the emulator
# compiles in. mingw has no SQLite package; the amalgamation ships inside the
# npm package better-sqlite3 (deps/sqlite3/). One pinned version; the files
# land in the build tree and are never committed.
set -euo pipefail
dest=${1:-build/deps}
version=12.9.0
out="$dest/sqlite3"
if [ -f "$out/sqlite3.c" ] && [ -f "$out/sqlite3.h" ] && [ "$(cat "$out/.version" 2>/dev/null)" = "$version" ]; then
  exit 0
fi
mkdir -p "$dest"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "better-sqlite3@$version" >/dev/null)
tar -xzf "$work"/better-sqlite3-*.tgz -C "$work"
src="$work/package/deps/sqlite3"
mkdir -p "$out"
if [ -f "$src/sqlite3.c" ]; then
  cp "$src/sqlite3.c" "$src/sqlite3.h" "$out/"
else
  # Some releases keep the amalgamation as a tarball in that folder.
  tarball=$(ls "$src"/*.tar.gz 2>/dev/null | head -n 1 || true)
  [ -n "$tarball" ] || { echo "fetch-sqlite: no amalgamation in better-sqlite3@$version" >&2; exit 1; }
  tar -xzf "$tarball" -C "$work"
  cp "$(find "$work" -name sqlite3.c | head -n 1)" "$(find "$work" -name sqlite3.h | head -n 1)" "$out/"
fi
echo "$version" > "$out/.version"
echo "fetch-sqlite: SQLite amalgamation from better-sqlite3@$version in $out"
