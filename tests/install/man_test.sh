#!/usr/bin/env bash
# The man pages of the build: one per installed program, each free of groff warnings, with the sections a
# reader looks for and the project's version; QXPlayRec's page describes every long option of the
# program's table as an entry of its own and names every keyword.
#   man_test.sh BUILD_DIR VERSION WORDS_PROGRAM PROGRAM...
set -uo pipefail
build=$1 version=$2 words=$3
shift 3
fail=0
for program in "$@"; do
    page=$build/man/$program.1
    if [ ! -f "$page" ]; then
        echo "FAIL: no man page $page"
        fail=1
        continue
    fi
    warnings=$(groff -man -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "FAIL: groff warns about $page:"
        echo "$warnings"
        fail=1
    fi
    # Rendered on one long line per paragraph, without hyphenation, so that words stay whole.
    text=$(groff -man -Tutf8 -rLL=1000n -rHY=0 -P-cbou "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        if ! grep -qx "$section" <<<"$text"; then
            echo "FAIL: $program.1 has no section $section"
            fail=1
        fi
    done
    if ! grep -q "^QXPlayRec $version " <<<"$text"; then
        echo "FAIL: $program.1 does not carry the version $version in its footer"
        fail=1
    fi
    if [ "$program" = QXPlayRec ]; then
        while IFS= read -r word; do
            case $word in
            --*)
                if ! grep -qE -- "^ +(-[a-z], )?$word( |$)" <<<"$text"; then
                    echo "FAIL: QXPlayRec.1 has no entry for $word"
                    fail=1
                fi
                ;;
            *)
                if ! grep -qw -- "$word" <<<"$text"; then
                    echo "FAIL: QXPlayRec.1 does not name the keyword $word"
                    fail=1
                fi
                ;;
            esac
        done < <("$words" --words)
    fi
done
exit $fail
