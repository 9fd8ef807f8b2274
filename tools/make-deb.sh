#!/bin/bash
# Builds the Debian packages tesmarin and tesmarin-cli from the working tree, the Debian
# way, and checks them: `make deb` runs it once the build's packages are installed.
#
#   tools/make-deb.sh [OUT]    OUT: the folder the packages land in (build-deb)
#
# The tree's files (those git tracks or would track, as they are now) are copied into
# OUT/tesmarin-VERSION and built there with dpkg-buildpackage, so that the build neither
# writes into the tree nor puts its results beside it. The tests are left out of that
# build (the nocheck option and profile), since `make test` runs them. lintian then
# checks the source and the binary packages, warnings included;
# tests/PackageContentsTest.sh looks into the packages, and tests/PackageInstallTest.sh
# installs them with apt in a throw-away Debian root and removes them again.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-deb}

cmake -DROOT="$PWD" -P tests/PackageVersionCheck.cmake
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
tree="$out/tesmarin-$version"

rm -rf "$out"
mkdir -p "$tree"
git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$tree"

echo "Building the packages of tesmarin $version in $out"
started=$SECONDS
(cd "$tree" && DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc --build-profiles=nocheck) >"$out/build.log" 2>&1 || {
    tail -n 40 "$out/build.log"
    echo "dpkg-buildpackage failed; its whole output is in $out/build.log" >&2
    exit 1
}
echo "Built in $((SECONDS - started)) s: $(cd "$out" && echo *.deb)"

# Every error and warning fails; the notes below that (info, pedantic) are shown.
changes="$out/tesmarin_${version}_${arch}.changes"
lintian_options=(--fail-on error,warning --display-info --pedantic)
# lintian warns when it runs as root, as `make deb` does on a fresh machine.
[[ $(id -u) != 0 ]] || lintian_options+=(--allow-root)
lintian "${lintian_options[@]}" "$changes"
echo "lintian: no error and no warning"

bash tests/PackageContentsTest.sh "$out" "$version"
tests/PackageInstallTest.sh "$out/tesmarin_${version}_${arch}.deb" \
    "$out/tesmarin-cli_${version}_${arch}.deb"
