#!/bin/sh
# Runs QXPlayRec under valgrind's memory checker for a play and a recording of a few seconds each, on a
# simulated farm in a temporary folder, and reports memory errors and definite leaks.
#
# Usage: tools/valgrind_check.sh BUILD_FOLDER
#   BUILD_FOLDER holds QXPlayRec, qxsim and qxtsgen of a build without the sanitizers (valgrind and the
#   sanitizers cannot watch one process together).
# Exit status: 0 no errors and no definite leaks, 1 errors or leaks found, 2 the check could not run.
set -u

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_FOLDER" >&2
    exit 2
fi
build=$1
for program in QXPlayRec qxsim qxtsgen; do
    if [ ! -x "$build/$program" ]; then
        echo "$0: no $build/$program (build the project first)" >&2
        exit 2
    fi
done
if ! command -v valgrind >/dev/null 2>&1; then
    echo "$0: valgrind is not installed" >&2
    exit 2
fi
if ldd "$build/QXPlayRec" 2>/dev/null | grep -q 'libasan\|libubsan'; then
    echo "$0: $build/QXPlayRec is a sanitizer build; use a plain build" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qxvalgrind.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM

node=$("$build/qxsim" add "$work/farm" 0x0121) || exit 2
"$build/qxsim" set "$node" rate=38000000 || exit 2
"$build/qxtsgen" "$work/stream.ts" --rate 38000000 --seconds 4 >/dev/null || exit 2

failed=0
# check NAME DONE ARGS...: one run of QXPlayRec under valgrind, which must print the line DONE, with
# its verdict on one line.
check() {
    name=$1
    done_line=$2
    shift 2
    QXLDVS_SIM="$work/farm" valgrind --leak-check=full --error-exitcode=3 --log-file="$work/$name.log" \
        "$build/QXPlayRec" "$@" >"$work/$name.out" 2>&1
    status=$?
    errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9,]*\) errors.*/\1/p' "$work/$name.log" | tail -n 1 | tr -d ,)
    definite=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes in \([0-9,]*\) blocks.*/\1 bytes in \2 blocks/p' \
        "$work/$name.log" | tail -n 1)
    [ -n "$definite" ] || definite="0 bytes in 0 blocks"
    echo "$name: exit status $status, ${errors:-?} errors, definitely lost: $definite"
    if ! grep -qx "$done_line" "$work/$name.out"; then
        failed=1
        echo "$name: the run did not end with \"$done_line\":"
        tail -n 5 "$work/$name.out"
    fi
    if [ "$status" -ne 0 ] || [ "${errors:-1}" != 0 ] || [ "${definite%% *}" != 0 ]; then
        failed=1
        sed -n '/ERROR SUMMARY\|definitely lost\|Invalid\|uninitialised\|at 0x\|by 0x/p' "$work/$name.log" | head -n 60
    fi
}

check play "Playing file Done" -v 2 --play "$work/stream.ts"
check record "Recording file Done" -v 2 --record "$work/rec.ts" --time 3

if [ "$failed" -ne 0 ]; then
    echo "valgrind found memory errors or definite leaks"
    exit 1
fi
echo "no memory errors, no definite leaks"
exit 0
