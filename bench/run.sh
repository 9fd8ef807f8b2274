#!/usr/bin/env bash
# Speed and memory of tesmarin-cli against split -b and cat, run by hand (never by CI or
# `make test`). Installs its own tools from Debian's archive, builds in Release into
# build-bench/, measures on a tmpfs and on an ext4 image loop-mounted from the disk, and
# rewrites docs/PERFORMANCE.md and docs/performance.png. Takes about 10 minutes on two
# cores, 5 on 15 with BENCH_RUNS=5; needs root (it mounts the image and drops the page cache), about 4 GiB free on
# the tmpfs and 13 GiB on the disk under the build folder.
#
#   bench/run.sh             build, measure, report
#   bench/run.sh --report    report again from the last measurement
#
# Settings: BENCH_RUNS (runs per figure, at least 3; default 7), BENCH_SIZE_MIB (the
# split and join file, default 1024), BENCH_TMPFS (a tmpfs folder, default /dev/shm),
# BENCH_BUILD_DIR (default build-bench).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench}

if [ "$(id -u)" != 0 ]; then
  echo "bench/run.sh: run it as root: it mounts an ext4 image and drops the page cache" >&2
  exit 1
fi

PACKAGES="cmake make g++ libssl-dev time gnuplot-nox python3 coreutils util-linux mount
          e2fsprogs strace linux-perf"
missing=$(for p in $PACKAGES; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
done)
if [ -n "$missing" ]; then
  echo "Installing missing packages:" $missing
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi

if [ "${1:-}" != "--report" ]; then
  cmake -S "$ROOT/bench" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$BUILD" -j"$(nproc)"
fi
exec /usr/bin/python3 -B "$ROOT/bench/bench.py" "$BUILD" "$@"
