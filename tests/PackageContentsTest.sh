#!/bin/bash
# Checks the packages that `make deb` left in DEB_DIR without installing them: the files
# of each, the window's Qt kept out of tesmarin-cli, the desktop's files (the entry opens
# piece 0 alone, the listing is complete), the recovery pieces' format and the rebuilder
# beside it, and both programs and the rebuilder run from the unpacked files. CTest runs it; it exits 77, counted as skipped, when there are no
# packages of this version or when they are older than BINARY of this build, since they
# would show an older tree. tools/make-deb.sh runs it too, with no BINARY, before
# tests/PackageInstallTest.sh installs the packages for real.
#
#   tests/PackageContentsTest.sh DEB_DIR VERSION [BINARY]
set -euo pipefail
deb_dir=$1 version=$2 binary=${3-}
arch=$(dpkg --print-architecture)
window_deb="$deb_dir/tesmarin_${version}_${arch}.deb"
cli_deb="$deb_dir/tesmarin-cli_${version}_${arch}.deb"
for deb in "$window_deb" "$cli_deb"; do
    if [[ ! -f $deb ]]; then
        echo "skipped: no $deb; make deb builds it"
        exit 77
    fi
    if [[ -n $binary && $deb -ot $binary ]]; then
        echo "skipped: $deb is older than this build; make deb builds it anew"
        exit 77
    fi
done

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Each package's files, /usr/share/doc aside.
expect_files() {
    local deb=$1 wanted=$2 got
    got=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | grep -v '^\./usr/share/doc/' |
        sed 's|^\./||' | LC_ALL=C sort)
    wanted=$(LC_ALL=C sort <<<"$wanted")
    [[ $got == "$wanted" ]] || fail "$(basename "$deb") holds:"$'\n'"$got"
}
icons=""
for size in 16 24 32 48 64 128 256; do
    icons+="usr/share/icons/hicolor/${size}x${size}/apps/tesmarin.png"$'\n'
done
expect_files "$window_deb" "usr/bin/tesmarin
usr/share/applications/org.example.tesmarin.desktop
usr/share/kio/servicemenus/org.example.tesmarin-split.desktop
usr/share/nemo/actions/org.example.tesmarin-split.nemo_action
${icons}usr/share/icons/hicolor/scalable/apps/tesmarin.svg
usr/share/locale/en/LC_MESSAGES/tesmarin.mo
usr/share/locale/zh/LC_MESSAGES/tesmarin.mo
usr/share/man/man1/tesmarin.1.gz
usr/share/metainfo/org.example.tesmarin.metainfo.xml
usr/share/mime/packages/tesmarin.xml"
expect_files "$cli_deb" "usr/bin/tesmarin-cli
usr/share/bash-completion/completions/tesmarin-cli
usr/share/locale/en/LC_MESSAGES/tesmarin-cli.mo
usr/share/locale/zh/LC_MESSAGES/tesmarin-cli.mo
usr/share/man/man1/tesmarin-cli.1.gz"

# The recovery pieces' format as it is read, and the rebuilder as a script that runs.
docs=$(dpkg-deb -c "$cli_deb" | awk '{print $1, $6}' | grep ' \./usr/share/doc/tesmarin-cli/' || true)
grep -q '^-rw-r--r-- \./usr/share/doc/tesmarin-cli/FORMAT\.md$' <<<"$docs" ||
    fail "tesmarin-cli lacks FORMAT.md, uncompressed: $docs"
grep -q '^-rwxr-xr-x \./usr/share/doc/tesmarin-cli/examples/rebuild-set\.py$' <<<"$docs" ||
    fail "tesmarin-cli lacks the runnable rebuilder: $docs"

# A server installs the command line without the window's libraries.
depends=$(dpkg-deb -f "$cli_deb" Depends)
[[ $depends != *libqt6* ]] || fail "tesmarin-cli depends on Qt: $depends"
depends=$(dpkg-deb -f "$window_deb" Depends)
[[ $depends == *libqt6widgets6* ]] || fail "tesmarin does not depend on Qt Widgets: $depends"

# Both programs, run from the unpacked packages.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$window_deb" "$root"
dpkg-deb -x "$cli_deb" "$root"
got=$("$root/usr/bin/tesmarin-cli" --version) || true
[[ $got == "tesmarin-cli $version" ]] || fail "tesmarin-cli --version says: $got"

# The rebuilder, as a user runs it on a machine without Tesmarin: a lost piece comes back.
set_dir=$(mktemp -d)
trap 'rm -rf "$root" "$set_dir"' EXIT
head -c 300000 /dev/urandom >"$set_dir/film.avi"
"$root/usr/bin/tesmarin-cli" split "$set_dir/film.avi" 64 --recovery 1 >/dev/null
cp "$set_dir/film.avi.dp2" "$set_dir/kept"
rm "$set_dir/film.avi.dp2"
"$root/usr/share/doc/tesmarin-cli/examples/rebuild-set.py" "$set_dir/film.avi.dp0" >/dev/null ||
    fail "the rebuilder failed on a set with a lost piece"
cmp -s "$set_dir/kept" "$set_dir/film.avi.dp2" || fail "the rebuilder did not give the piece back"

# The desktop entry opens piece 0 and no other type.
mime=$(grep '^MimeType=' "$root/usr/share/applications/org.example.tesmarin.desktop")
[[ $mime == "MimeType=application/x-tesmarin-piece-header;" ]] ||
    fail "the desktop entry opens more than piece 0: $mime"
# The listing: every note of the validator's pedantic level, but that the screenshots'
# host, which publishes a release only once it is built, does not answer yet.
metainfo="$root/usr/share/metainfo/org.example.tesmarin.metainfo.xml"
host=$(sed -n 's|.*<image[^>]*>https://\([^/]*\)/.*|\1|p' "$metainfo" | sort -u)
notes=$(appstreamcli validate --pedantic --no-color "$metainfo" 2>&1 || true)
others=$(grep -E '^(E|W|I|P): ' <<<"$notes" | grep -v ': screenshot-image-not-found$' || true)
unfetched=$(grep -c ': screenshot-image-not-found$' <<<"$notes" || true)
[[ -z $others ]] || fail "appstreamcli notes more than the screenshots:"$'\n'"$notes"
if ((unfetched)) && ! grep -q "https://$host/" <<<"$notes"; then
    fail "a screenshot elsewhere than $host is not found:"$'\n'"$notes"
fi
grep -q '<lang percentage="100">zh_CN</lang>' "$metainfo" || fail "the listing's Chinese is not whole"
# The window stays up until it is ended, here after 3 s.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/tesmarin" >/dev/null 2>&1 || status=$?
[[ $status == 124 ]] || fail "the window ended by itself with status $status"

if ((failures)); then
    exit 1
fi
echo "both packages hold what they should, and both programs run"
