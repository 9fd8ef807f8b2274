#!/bin/sh
# Pictures of the window for docs/screenshots: split.png, split-choices.png (a folder
# for the pieces, the checksum list and the size menu), join.png, join-summary.png (the
# line about a verified set), join-repair.png (a set that its recovery pieces can mend), save-offer.png (the save dialog offering a free name),
# about.png, progress.png (a long split under way) and cancelled-box.png. Builds the tour, runs it on a virtual X display with a window
# manager, so that the frame shows too.
# Run from anywhere, after `make build`; installs Xvfb and openbox when missing.
# OUT=folder and SCREEN=WIDTHxHEIGHT change where the pictures go and the size of the
# display; Qt's settings, such as QT_SCALE_FACTOR=2, reach the window.
set -e
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=${OUT:-docs/screenshots}
SCREEN=${SCREEN:-1024x768}

missing=
for p in xvfb openbox; do
  dpkg-query -W -f='${Status}\n' $p 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
fi

cmake --build "$BUILD_DIR" --target screenshot_tour
mkdir -p "$OUT"

display=:$(( $$ % 500 + 100 ))
Xvfb "$display" -screen 0 "${SCREEN}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null' EXIT INT TERM
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
sleep 1
# Qt's file dialogs write sizes and dates in the system's locale: a Chinese one, as the
# window's users have, unless TOUR_LANG names another.
DISPLAY=$display LANG=${TOUR_LANG:-zh_CN.UTF-8} "$BUILD_DIR/tools/tour/tesmarin" "$OUT"
