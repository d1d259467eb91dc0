#!/usr/bin/env bash
# Records what a fixed set of runs prints (standard output, standard error, exit status) into a folder,
# one file each, so that two builds can be compared with diff -r: the program on the demo board and on
# a simulated board of each family, in every run mode, and qxsim's own output.
#   tools/record_runs.sh BUILD_FOLDER OUTPUT_FOLDER
set -u
B=${1:?build folder}
OUT=${2:?output folder}
rm -rf "$OUT"
mkdir -p "$OUT"
F=$(mktemp -d "${TMPDIR:-/tmp}/runsfarm.XXXXXX")
export QXLDVS_SIM=$F
n=0
run() {
  n=$((n + 1))
  "$@" >"$OUT/$n.out" 2>"$OUT/$n.err"
  echo $? >"$OUT/$n.status"
  echo "$*" >"$OUT/$n.cmd"
  # The farm path, the EEPROM lines holding the stored run-time counters and their checksum, and the
  # recording summary's rate from wall-clock time (a 1 MiB recording lasts 1-2 ms), change from run to run.
  sed -i -e "s|$F|FARM|g" -e '/^eeprom 0x0d0:/d' -e '/^eeprom 0x100:/d' -e '/Rate from bytes and time:/d' "$OUT/$n".*
}
"$B/qxtsgen" "$F/s.ts" --rate 5000000 --seconds 1 >/dev/null
run "$B/QXPlayRec"
run "$B/QXPlayRec" --help
run "$B/QXPlayRec" -v 4 --init
run "$B/QXPlayRec" -v 4 --play "$F/s.ts"
for p in 0x0121 0x0101 0x0111 0x0201 0x0202 0x0211 0x0213 0x0221 0x0231 0x0232 0x0301 0x0302 0x0303 0x0331 \
  0x0341 0x0141 0x8121; do
  rm -rf "$F"/qxldvs*
  "$B/qxsim" add "$F" "$p" >/dev/null
  "$B/qxsim" set "$F/qxldvs0" pace=off rate=5000000 >/dev/null
  run "$B/QXPlayRec" -v 4 --init
  run "$B/QXPlayRec" -v 3 --record "$F/r.ts" --length 1
  run "$B/QXPlayRec" -v 3 --play "$F/s.ts"
  run "$B/qxsim" show "$F/qxldvs0"
done
run "$B/qxsim"
run "$B/qxsim" models
rm -rf "$F"
