#!/usr/bin/env bash
# Builds the Debian package from a copy of the work tree as a packager does (dpkg-buildpackage -us -uc -b,
# which runs the tests), then: the package is named qxplayrec_VERSION_amd64.deb with the changelog's
# version (the project's, where CMakeLists.txt gives one), lintian reports no error and no warning, and
# the files it unpacks (dpkg -x) are those of the expected list. Needs dpkg-dev, debhelper and lintian
# (.ci/run installs them).
#   [JOBS=N] package_test.sh SOURCE_DIR EXPECTED_LIST   (N parallel jobs, all processors by default)
set -euo pipefail
unset MAKEFLAGS MFLAGS MAKELEVEL
src=$(cd "$1" && pwd) expected=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
for tool in dpkg-buildpackage dh lintian; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is not installed (apt-get install dpkg-dev debhelper lintian)"
        exit 1
    fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The package is built next to its source folder: a copy of the tracked and new files, no build folders.
mkdir "$tmp/qxplayrec"
(cd "$src" && git ls-files -co --exclude-standard -z | tar --null -cf - -T -) | tar -xf - -C "$tmp/qxplayrec"
fail=0
if ! (cd "$tmp/qxplayrec" && DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)}" dpkg-buildpackage -us -uc -b) \
    >"$tmp/build.log" 2>&1; then
    echo "FAIL: dpkg-buildpackage failed; the end of its log:"
    tail -n 60 "$tmp/build.log"
    exit 1
fi
version=$(cd "$tmp/qxplayrec" && dpkg-parsechangelog -S Version)
project=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
if [ -n "$project" ] && [ "$version" != "$project" ] && [ "${version%-*}" != "$project" ]; then
    echo "FAIL: debian/changelog has version $version, CMakeLists.txt $project"
    fail=1
fi
deb=$tmp/qxplayrec_${version}_amd64.deb
if [ ! -f "$deb" ]; then
    echo "FAIL: no $(basename "$deb"); built:"
    ls "$tmp"
    exit 1
fi
if ! lintian --fail-on error,warning "$tmp/qxplayrec_${version}_amd64.changes" >"$tmp/lintian.out" 2>&1 ||
    grep -q '^[EW]: ' "$tmp/lintian.out"; then
    echo "FAIL: lintian:"
    grep -v '^N: ' "$tmp/lintian.out" || true
    fail=1
fi
dpkg -x "$deb" "$tmp/root"
# The files, links and empty folders as absolute paths (folders end in "/").
actual=$( (cd "$tmp/root" && find . -mindepth 1 \( -type f -o -type l -o \( -type d -empty \) \) -printf '%y /%P\n') |
    sed -e "s|^d \(.*\)|\1/|" -e "s|^[fl] ||" | LC_ALL=C sort)
if ! diff -u <(LC_ALL=C sort "$expected") <(echo "$actual"); then
    echo "FAIL: the package's files differ from $expected"
    fail=1
fi
# The system files start the installed programs.
for file in /usr/lib/udev/rules.d/60-qxldvs.rules /usr/lib/systemd/system/qxrec@.service; do
    if ! grep -q '[="]/usr/bin/qxboards ' "$tmp/root$file"; then
        echo "FAIL: $file does not start /usr/bin/qxboards"
        fail=1
    fi
done
[ $fail = 0 ] && echo "qxplayrec_${version}_amd64.deb: built, lintian-clean, files as expected"
exit $fail
