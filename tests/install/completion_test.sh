#!/usr/bin/env bash
# QXPlayRec's generated bash completion, driven as bash drives it: the script is sourced in a clean bash,
# `complete -p` shows it bound, and the function is called with COMP_WORDS/COMP_CWORD for each command
# line of the table, its COMPREPLY compared with what should be offered.
#   completion_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
script=$build/completion/QXPlayRec
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# Files to complete after --play/--record, and a farm of three sub-devices (a board of two, one of one).
mkdir -p "$tmp/files/sub"
touch "$tmp/files/a.ts" "$tmp/files/ab.ts" "$tmp/files/b.ts"
"$build/qxsim" add "$tmp/farm" 0x0131 >/dev/null && "$build/qxsim" add "$tmp/farm" 0x0301 >/dev/null || {
    echo "FAIL: cannot make the farm"
    exit 1
}

# The completions bash would offer for LINE (words split at blanks; a trailing blank starts an empty word),
# sorted, on one line. '=' is a word of its own as bash's COMP_WORDBREAKS makes it.
complete_line() {
    QXLDVS_SIM=$tmp/farm PATH=$build:$PATH bash --norc --noprofile -c '
        source "$1" || exit 1
        read -r -a COMP_WORDS <<<"$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$2 COMP_POINT=${#2}
        _QXPlayRec
        ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "' _ "$script" "$1"
}

bound=$(bash --norc --noprofile -c 'source "$1" && complete -p QXPlayRec' _ "$script")
if [ "$bound" != "complete -F _QXPlayRec QXPlayRec" ]; then
    echo "FAIL: complete -p QXPlayRec gives \"$bound\""
    fail=1
fi

f=$tmp/files
while IFS='|' read -r line expected; do
    [ -n "$line" ] || continue
    line=${line//@F@/$f}
    expected=${expected//@F@/$f}
    got=$(complete_line "$line")
    if [ "$got" != "$expected" ]; then
        echo "FAIL: \"$line\" completes to \"$got\", expected \"$expected\""
        fail=1
    fi
done <<'CASES'
QXPlayRec --modulation QAM_|QAM_128 QAM_16 QAM_256 QAM_32 QAM_64 
QXPlayRec --mod QAM_2|QAM_256 
QXPlayRec -m 8|8PSK 8VSB 
QXPlayRec --modulation = QAM_1|QAM_128 QAM_16 
QXPlayRec --fec FEC_1_|FEC_1_2 FEC_1_3 FEC_1_4 
QXPlayRec --guard |16 32 4 8 
QXPlayRec --LNBVolt LNB_VOLT_1|LNB_VOLT_13 LNB_VOLT_18 
QXPlayRec --DvbSMode DVB_D|DVB_DSNG 
QXPlayRec -v 2 --bandwidth |5_MHZ 6_MHZ 7_MHZ 8_MHZ 
QXPlayRec --LNB|--LNBHighVolt --LNBTone --LNBVolt 
QXPlayRec --pl|--play 
QXPlayRec --play @F@/a|@F@/a.ts @F@/ab.ts 
QXPlayRec -r @F@/|@F@/a.ts @F@/ab.ts @F@/b.ts @F@/sub 
QXPlayRec --device |0 1 2 
QXPlayRec -d 1|1 
QXPlayRec --dev = |0 1 2 
QXPlayRec --device=1|--device=1 
QXPlayRec --inversion=O|--inversion=OFF --inversion=ON 
QXPlayRec --time |
QXPlayRec --frequency 5|
QXPlayRec --play x.ts --loop |
CASES

# The completed program named by its path finds qxboards beside it, off PATH.
got=$(QXLDVS_SIM=$tmp/farm PATH=/usr/bin:/bin bash --norc --noprofile -c '
    source "$1"; COMP_WORDS=("$2/QXPlayRec" --device ""); COMP_CWORD=2; _QXPlayRec; echo "${COMPREPLY[*]}"' \
    _ "$script" "$build")
if [ "$got" != "0 1 2" ]; then
    echo "FAIL: $build/QXPlayRec --device completes to \"$got\", expected the farm's 0 1 2"
    fail=1
fi
exit $fail
