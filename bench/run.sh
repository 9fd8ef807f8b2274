#!/usr/bin/env bash
# Speed of tesmarin-cli against split -b, cat and cp, run by hand (never by CI or
# `make test`). Installs its own tools from Debian's archive, builds in Release into
# build-bench/, measures on a tmpfs and on the disk, and rewrites docs/PERFORMANCE.md
# and docs/performance.png. Takes about 40 minutes on two cores; needs root for
# dropping the page cache between disk runs, and some 16 GiB free on the disk.
#
#   bench/run.sh             build, measure, report
#   bench/run.sh --report    report again from the last measurement
#
# Settings: BENCH_RUNS (runs per figure, at least 5; default 9), BENCH_SIZE_MIB
# (default 1024), BENCH_BIG_MIB (the peak-memory file, default 4096), BENCH_TMPFS
# (a tmpfs folder, default /dev/shm), BENCH_BUILD_DIR (default build-bench).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench}

PACKAGES="cmake make g++ time gnuplot-nox python3 coreutils util-linux xfsprogs"
missing=$(for p in $PACKAGES; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
done)
if [ -n "$missing" ]; then
  echo "Installing missing packages:" $missing
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
fi

if [ "${1:-}" != "--report" ]; then
  cmake -S "$ROOT/bench" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$BUILD" -j"$(nproc)"
fi
exec /usr/bin/python3 -B "$ROOT/bench/bench.py" "$BUILD" "$@"
