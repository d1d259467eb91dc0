#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each one for SECONDS_PER_TARGET seconds (default 200) on its own corpus,
# build-fuzz/corpus/TARGET, seeded with valid inputs. Prints one line per target; exits non-zero when a
# target found a crash, a hang or a broken invariant (the input is kept in build-fuzz/artifacts/TARGET).
#
#   fuzz/run.sh [SECONDS_PER_TARGET]
#
# Reproduce a finding with: build-fuzz/TARGET build-fuzz/artifacts/TARGET/crash-...
set -euo pipefail

seconds=${1:-200}
case $seconds in
'' | *[!0-9]*)
    echo "usage: fuzz/run.sh [SECONDS_PER_TARGET]" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
targets=(fuzz_options fuzz_tsrate fuzz_board)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQX_FUZZ=ON -DQX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" qxtsgen >/dev/null

# The board target keeps its farm of simulated boards in a temporary folder; in memory when possible,
# since every EEPROM write of the simulator replaces a file.
tmpbase=$build/tmp
[[ -d /dev/shm && -w /dev/shm ]] && tmpbase=/dev/shm
mkdir -p "$tmpbase"
tmp=$(mktemp -d "$tmpbase/qxfuzz.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# ---- Seeds ----

# seed_args NAME ARG...: one argument vector, the arguments separated by NUL bytes.
seed_args() {
    local file=$build/corpus/fuzz_options/seed-$1
    shift
    printf '%s\0' "$@" >"$file"
}

mkdir -p "$build"/corpus/{fuzz_options,fuzz_tsrate,fuzz_board}
# At most eight arguments each: the target takes no more.
seed_args play --play stream.ts --loop 3 --f_bitrate 38000000 --o_bitrate 40000000
seed_args record -v 3 --device 1 --record rec.ts --time 30
seed_args dvbt -pstream.ts --frequency 474.5 --modulation QAM_16 --guard 8 --tmode=2K
seed_args dvbs2 --play=s.ts --DvbSMode DVB_S2 --fltrolloff 20 --RFLevel -12.5 --IF
seed_args dvbc --record r.ts --ANNEXB --interleaver I128_J4 --inversion ON -b7_MHZ
seed_args tuner --init --LNBVolt LNB_VOLT_18 --LNBTone --LNBHighVolt --PLPID 3 --CellId=12
seed_args rates --symbolrate 27500000 --fec FEC_2_3 -s1 -m QPSK -l100
seed_args cluster -v2 -d0 -c -1 -h
seed_args bad --fec FEC_7_9

# Constant-rate streams from qxtsgen: about 20 PCR intervals in 25 KB, in several shapes.
qxtsgen=$build/qxtsgen
gen() {
    local name=$1
    shift
    "$qxtsgen" "$build/corpus/fuzz_tsrate/seed-$name" --rate 2000000 --seconds 0.1 "$@" >/dev/null 2>&1 ||
        echo "run.sh: qxtsgen could not make seed $name" >&2
}
gen plain --pcr-interval-ms 5
gen wrap --pcr-interval-ms 5 --wrap
gen garbage --pcr-interval-ms 5 --garbage 300
gen two --pcr-interval-ms 5 --second-pcr-pid 0x200 --second-pcr-interval-ms 7
gen p204 --pcr-interval-ms 5 --packet 204
gen nopcr --no-pcr

# Boards: eight identity bytes, then the EEPROM image. Fresh EEPROMs (all 0xFF) for a PCI and a USB
# board with receivers and modulators, and a PCI board whose EEPROM was closed cleanly with stored words.
python3 - "$build/corpus/fuzz_board" <<'PY'
import struct, sys
out = sys.argv[1]

def put(name, identity, eeprom=b""):
    with open(f"{out}/seed-{name}", "wb") as f:
        f.write(bytes(identity) + eeprom)

def closed_image():
    e = bytearray(b"\xff" * 412)
    e[16:24] = struct.pack("<Q", 1000000000 + 0x7001 * 10000)  # serial number
    words = [0x08016001, 0x08064845, 12345678, 40000000, 1, 0x10000000, 0x10000000] + [0] * 11
    record = struct.pack("<H", 0xFBEE) + b"\0\0" + b"".join(struct.pack("<I", w) for w in words)
    e[16 + 152:16 + 152 + len(record)] = record
    e[16 + 244] = 1  # close marker
    s1 = s2 = 0
    for b in e[16:16 + 245]:
        s1 = (s1 + b) % 255
        s2 = (s2 + s1) % 255
    x = (s1 + s2) % 255
    e[16 + 245] = 255 - x
    e[16 + 246] = 255 - ((s1 + 255 - x) % 255)
    return bytes(e)

put("pci-asi", [0x08, 0, 0, 0, 0, 7, 0, 0x20])
put("usb-dvbt", [0x0D, 0, 0, 0, 1, 2 | (1 << 3), 0, 0x10])
put("pci-modc", [0x08, 0, 0, 0, 2, 4 | (1 << 3), 0x15, 0x3E])
put("pci-closed", [0x08, 0, 0, 0, 0, 7, 0, 0x20], closed_image())
put("demo", [0xC8, 0, 0, 0, 7, 2 | (1 << 3), 0, 0x08], closed_image())
PY

# ---- Runs ----

declare -A maxlen=([fuzz_options]=256 [fuzz_tsrate]=65536 [fuzz_board]=420)
failed=0
for target in "${targets[@]}"; do
    artifacts=$build/artifacts/$target
    log=$build/logs/$target.log
    mkdir -p "$artifacts" "$build/logs"
    extra=()
    [[ $target == fuzz_options ]] && extra+=("-dict=$root/fuzz/options.dict")
    start=$(date +%s)
    set +e
    TMPDIR=$tmp "$build/$target" "$build/corpus/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len="${maxlen[$target]}" -artifact_prefix="$artifacts/" -print_final_stats=1 \
        -close_fd_mask=2 "${extra[@]}" >"$log" 2>&1
    status=$?
    set -e
    elapsed=$(($(date +%s) - start))
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    [[ -n $executions ]] || executions=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
    found=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
    crashes=0
    if [[ $status -ne 0 || -n $found ]]; then
        crashes=1
        failed=1
    fi
    printf '%-13s %10s executions in %4d s, %d crash(es)%s\n' "$target" "${executions:-?}" "$elapsed" \
        "$crashes" "${found:+: $found}"
done
exit $failed
