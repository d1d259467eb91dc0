#!/usr/bin/env bash
# `make build` shows CMake's build output without the sub-make's "Entering directory" lines. CMake is
# replaced by a stand-in whose build step runs a real CMake build of a one-target project.
#   make_output_test.sh SOURCE_DIR
set -euo pipefail
# As from a shell: not a sub-make of `make test`.
unset MAKEFLAGS MFLAGS MAKELEVEL
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
real=$(command -v cmake)
mkdir -p "$tmp/bin" "$tmp/project"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(p NONE)\nadd_custom_target(t ALL COMMAND true)\n' \
    >"$tmp/project/CMakeLists.txt"
"$real" -S "$tmp/project" -B "$tmp/project-build" -G "Unix Makefiles" >/dev/null
cat >"$tmp/bin/cmake" <<STANDIN
#!/bin/sh
if [ "\$1" = --build ]; then exec "$real" --build "$tmp/project-build"; fi
exit 0
STANDIN
chmod +x "$tmp/bin/cmake"
(cd "$src" && PATH="$tmp/bin:$PATH" make build BUILD="$tmp/unused" JOBS=1) >"$tmp/out" 2>&1
if ! grep -q "Built target t" "$tmp/out"; then
    echo "FAIL: the build step did not run:"
    cat "$tmp/out"
    exit 1
fi
if grep -q "Entering directory" "$tmp/out"; then
    echo "FAIL: make build prints directory changes:"
    cat "$tmp/out"
    exit 1
fi
