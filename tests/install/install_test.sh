#!/usr/bin/env bash
# `make install` into a DESTDIR gives the expected files for each prefix (with the FPGA folder at its
# fixed place), and `make uninstall` takes them away again, keeping a configuration file the user put
# into the FPGA folder.
#   install_test.sh SOURCE_DIR BUILD_DIR EXPECTED_LIST (PREFIX/ in the list stands for the prefix)
set -euo pipefail
# As from a shell: not a sub-make of `make test`.
unset MAKEFLAGS MFLAGS MAKELEVEL
src=$1 build=$2 expected=$3
tmp=$(mktemp -d)
manifest=$build/install_manifest.txt
# After `sudo make install` the build folder's install manifest belongs to root, and every install from
# it fails at the end: skipped then (CTest's SKIP_RETURN_CODE).
if [ -e "$manifest" ] && [ ! -w "$manifest" ]; then
    echo "SKIP: $manifest is not writable (written by sudo make install)"
    exit 77
fi
[ -f "$manifest" ] && cp "$manifest" "$tmp/manifest"
cleanup() {
    if [ -f "$tmp/manifest" ]; then cp "$tmp/manifest" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$tmp"
}
trap cleanup EXIT
fail=0

# The files and empty folders below a root as absolute paths, one per line (folders end in "/").
tree() {
    (cd "$1" && find . -mindepth 1 \( -type f -o -type l -o \( -type d -empty \) \) -printf '%y /%P\n') |
        sed -e "s|^d \(.*\)|\1/|" -e "s|^[fl] ||" | LC_ALL=C sort
}

for prefix in /usr/local /opt/qx; do
    root=$tmp/root${prefix//\//_}
    make -s -C "$src" install BUILD="$build" PREFIX="$prefix" DESTDIR="$root" >"$tmp/install.out"
    if ! diff -u <(sed "s|^PREFIX/|$prefix/|" "$expected" | LC_ALL=C sort) <(tree "$root"); then
        echo "FAIL: installed files with PREFIX=$prefix differ from $expected"
        fail=1
    fi
    for program in QXPlayRec qxflash qxsim qxtsgen; do
        if [ ! -x "$root$prefix/bin/$program" ]; then
            echo "FAIL: $prefix/bin/$program is not an executable"
            fail=1
        fi
    done
    # The udev rule and the unit start qxboards from where it was installed.
    for file in /etc/udev/rules.d/60-qxldvs.rules /etc/systemd/system/qxrec@.service; do
        if ! grep -q "[=\"]$prefix/bin/qxboards " "$root$file"; then
            echo "FAIL: $file does not start $prefix/bin/qxboards"
            fail=1
        fi
    done
    # A configuration file of the user's stays, and so does its folder; everything else goes.
    fpga=$(grep -x '/.*/' "$expected" | head -n 1)
    echo user >"$root$fpga/QXUSER_DVB_PLAY.dv3cfg"
    make -s -C "$src" uninstall BUILD="$build" PREFIX="$prefix" DESTDIR="$root" >"$tmp/uninstall.out"
    left=$(tree "$root" | grep -v '/$' || true)
    if [ "$left" != "${fpga}QXUSER_DVB_PLAY.dv3cfg" ]; then
        echo "FAIL: after uninstall with PREFIX=$prefix these files are left:"
        echo "$left"
        fail=1
    fi
    if [ -e "$root$prefix/share/doc/qxplayrec" ]; then
        echo "FAIL: uninstall left the documentation folder"
        fail=1
    fi
    rm "$root$fpga/QXUSER_DVB_PLAY.dv3cfg"
    make -s -C "$src" uninstall BUILD="$build" PREFIX="$prefix" DESTDIR="$root" >"$tmp/uninstall.out"
    if [ -e "$root$fpga" ]; then
        echo "FAIL: uninstall left the empty FPGA folder $fpga"
        fail=1
    fi
done
exit $fail
