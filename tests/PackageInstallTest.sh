#!/bin/bash
# Installs the packages as a user would, with `apt-get install ./PACKAGE.deb` in a fresh
# Debian 12 root, uses both programs there, and removes them again. tools/make-deb.sh
# (make deb) runs it after lintian: as root in a chroot, otherwise in a user namespace.
#
#   tests/PackageInstallTest.sh WINDOW.deb CLI.deb
#
# mmdebstrap makes the root from the Debian archive and throws it away at the end; the
# packages that apt downloads for it are kept in build-deb-cache/ (or $APT_CACHE) for the
# next run. Inside the root the same script runs again with --inside and does the steps.
set -euo pipefail

# Prints what is checked next, with the seconds since the start.
step() {
    echo "[$SECONDS s] $*"
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# apt-get, quiet unless it fails.
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 "$@" >/tmp/apt.log 2>&1 ||
        { cat /tmp/apt.log; fail "apt-get $*"; }
}

# What a user of the two packages sees, from inside the root.
inside() {
    local version=$1
    cd /tmp

    step "the desktop's own tools, whose dpkg triggers take up the packages' files"
    apt_get install --no-install-recommends desktop-file-utils shared-mime-info man-db \
        hicolor-icon-theme gtk-update-icon-cache bash-completion

    step "tesmarin-cli alone: installed with what it needs, and no Qt"
    apt_get install "./tesmarin-cli_${version}_"*.deb
    if dpkg-query -W -f '${Package} ${db:Status-Status}\n' | grep -E '^libqt6.* installed$'; then
        fail "tesmarin-cli brings Qt along"
    fi
    [[ $(tesmarin-cli --version) == "tesmarin-cli $version" ]] || fail "tesmarin-cli --version"
    head -c 300000 /dev/urandom >film.avi
    tesmarin-cli split film.avi 100 >/dev/null
    [[ -f film.avi.dp2 && ! -e film.avi.dp3 ]] || fail "the split made no set of 3 pieces"
    tesmarin-cli join film.avi.dp0 copy.avi >/dev/null
    cmp film.avi copy.avi || fail "the join did not give the file back"
    # Its catalogue, installed where it looks: English by LANGUAGE, which works in the
    # C.UTF-8 locale that every Debian system has; Chinese without it.
    [[ $(LANG=C.UTF-8 LANGUAGE=en tesmarin-cli split missing.avi 1 2>&1) == \
       "tesmarin-cli: missing.avi: File not found!" ]] ||
        fail "tesmarin-cli speaks no English with LANGUAGE=en"
    [[ $(LANG=C.UTF-8 tesmarin-cli split missing.avi 1 2>&1) == "tesmarin-cli: missing.avi: 找不到文件！" ]] ||
        fail "tesmarin-cli speaks no Chinese in the C locale"
    man -w tesmarin-cli >/dev/null || fail "man finds no page for tesmarin-cli"
    zcat "$(man -w tesmarin-cli)" | grep -q '^\.IB FILE \.dpr N$' ||
        fail "the manual page lists no recovery pieces under FILES"
    [[ -f /usr/share/doc/tesmarin-cli/FORMAT.md && -x /usr/share/doc/tesmarin-cli/examples/rebuild-set.py ]] ||
        fail "no FORMAT.md or no runnable rebuilder in /usr/share/doc/tesmarin-cli"
    bash -c 'source /usr/share/bash-completion/bash_completion &&
             __load_completion tesmarin-cli && complete -p tesmarin-cli' >/dev/null ||
        fail "bash-completion finds no completion of tesmarin-cli"

    step "tesmarin, with Qt and the rest of what it needs"
    apt_get install "./tesmarin_${version}_"*.deb
    # The window stays up until it is ended, here after 5 s; a library or a plugin that
    # is missing ends it at once.
    local status=0
    QT_QPA_PLATFORM=offscreen timeout 5 tesmarin film.avi.dp0 >/tmp/window.log 2>&1 || status=$?
    [[ $status == 124 ]] || { cat /tmp/window.log; fail "the window ended with $status"; }
    man -w tesmarin >/dev/null || fail "man finds no page for tesmarin"
    desktop_registered
    # Tesmarin opens piece 0, and is the application of no other type: not of every file
    # whose type the desktop does not know.
    if grep 'org\.example\.tesmarin' /usr/share/applications/mimeinfo.cache |
        grep -v '^application/x-tesmarin-piece-header='; then
        fail "the desktop takes Tesmarin for more than piece 0"
    fi
    [[ -f /usr/share/kio/servicemenus/org.example.tesmarin-split.desktop &&
       -f /usr/share/nemo/actions/org.example.tesmarin-split.nemo_action ]] ||
        fail "no menu entry that splits any file for Dolphin or Nemo"

    step "both removed and purged, with what apt installed for them"
    apt_get purge tesmarin tesmarin-cli
    apt_get autoremove --purge
    [[ -z $(dpkg-query -W -f '${Package}\n' 'libqt6*' 2>/dev/null) ]] || fail "Qt stays installed"
    local left
    left=$(find / -xdev -path /tmp -prune -o -iname '*tesmarin*' -print)
    [[ -z $left ]] || fail "left behind: $left"
    if desktop_registered; then fail "the desktop still knows the program"; fi
    step "done"
}

# Whether the triggers of shared-mime-info, desktop-file-utils and the icon cache have
# taken the window's files up: the type of piece 0, the entry that opens it, the icon.
# Returns 1 at the first that is missing.
desktop_registered() {
    grep -q '^application/x-tesmarin-piece-header=.*org\.example\.tesmarin\.desktop' \
        /usr/share/applications/mimeinfo.cache || return 1
    grep -q ':application/x-tesmarin-piece-header:\*\.dp0' /usr/share/mime/globs2 || return 1
    grep -aq tesmarin /usr/share/icons/hicolor/icon-theme.cache || return 1
}

if [[ ${1-} == --inside ]]; then
    inside "$2"
    exit
fi

[[ $# == 2 ]] || { echo "usage: $0 WINDOW.deb CLI.deb" >&2; exit 2; }
window_deb=$(realpath "$1")
cli_deb=$(realpath "$2")
version=$(dpkg-deb -f "$cli_deb" Version)
cache=$(realpath -m "${APT_CACHE:-build-deb-cache}")
mkdir -p "$cache"
script=$(realpath "$0")

# dpkg skips its syncs there, also for the installs inside, since the root is thrown
# away; the packages that mmdebstrap installs first stay in the cache too.
step "a Debian 12 root with apt, the packages and this script"
mmdebstrap --variant=apt --quiet --dpkgopt=force-unsafe-io --skip=essential/unlink \
    --setup-hook='mkdir -p "$1"/var/cache/apt/archives' \
    --setup-hook="sync-in '$cache' /var/cache/apt/archives/" \
    --customize-hook="copy-in '$window_deb' '$cli_deb' '$script' /tmp" \
    --customize-hook="chroot \"\$1\" bash /tmp/$(basename "$script") --inside '$version'" \
    --customize-hook="sync-out /var/cache/apt/archives '$cache'" \
    bookworm /dev/null
step "installed, used and removed as a user would"
