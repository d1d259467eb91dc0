#!/usr/bin/env bash
# The installed recording unit passes systemd's own checks: `systemd-analyze verify` without a word, and
# `systemd-analyze security` within the exposure the hardening gives (so none of it goes unnoticed).
# Skipped where systemd-analyze is missing (CTest's SKIP_RETURN_CODE).
#   systemd_unit_test.sh BUILD_DIR
set -euo pipefail
build=$1
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "SKIP: systemd-analyze is not installed"
    exit 77
fi
tmp=$(mktemp -d)
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp "$manifest" "$tmp/manifest"
cleanup() {
    if [ -f "$tmp/manifest" ]; then cp "$tmp/manifest" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$tmp"
}
trap cleanup EXIT
DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >/dev/null
# verify wants the programs where ExecStart names them: those of the scratch root.
mkdir "$tmp/units"
sed -e "s|\([= ]\)/usr/bin/|\1$tmp/root/usr/bin/|g" "$tmp/root/usr/lib/systemd/system/qxrec@.service" \
    >"$tmp/units/qxrec@.service"
fail=0
# The man pages are not installed on this machine: not looked for.
if ! systemd-analyze verify --man=no "$tmp/units/qxrec@.service" >"$tmp/verify.out" 2>&1 ||
    [ -s "$tmp/verify.out" ]; then
    echo "FAIL: systemd-analyze verify:"
    cat "$tmp/verify.out"
    fail=1
fi
# Exposure in tenths (10 for 1.0): with its hardening the unit is at about 3; without it above 9.
if ! systemd-analyze security --offline=yes --threshold=40 "$tmp/units/qxrec@.service" >"$tmp/security.out" 2>&1; then
    echo "FAIL: systemd-analyze security rates the unit above 4.0:"
    tail -n 5 "$tmp/security.out"
    fail=1
fi
exit $fail
