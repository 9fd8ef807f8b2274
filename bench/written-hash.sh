#!/usr/bin/env bash
# What hashing the written bytes costs, run by hand (never by CI or `make test`): two
# builds of tesmarin-cli side by side (an older one, OLD, and this tree's, NEW), on a tmpfs
# and on an ext4 image loop-mounted from the disk, in alternating rounds after a warm-up.
#
#   bench/written-hash.sh OLD_CLI NEW_CLI JOINHASH
#
# JOINHASH is bench/joinhash.cpp's tool from build-bench/. Prints, for each filesystem:
#  - a join of a 1 GiB set (16 pieces of 64 MiB) with its checksum list, MB/s, by each CLI;
#  - the two ways of hashing what a join writes, alone (tesmarin-joinhash reread / buffer);
#  - on ext4 only: a re-split of a 50 MiB file at 1 KB over its old set of 51,201 pieces,
#    seconds, by each CLI, the filesystem synced and the page cache dropped before each run.
# Needs root (mount, drop_caches), 2 GiB on the tmpfs and 4 GiB on the disk under /var/tmp.
# Settings: RUNS (timed rounds, default 5), TMPFS (default /dev/shm), PARTS (default
# "join resplit": which of the two to measure).
set -euo pipefail

OLD=$1
NEW=$2
PROBE=$3
RUNS=${RUNS:-5}
TMPFS=${TMPFS:-/dev/shm}
PARTS=${PARTS:-join resplit}
IMAGE=/var/tmp/written-hash.img
MNT=$(mktemp -d)
TMP=$(mktemp -d -p "$TMPFS")

cleanup() {
  umount "$MNT" 2>/dev/null || true
  rm -rf "$TMP" "$IMAGE"
  rmdir "$MNT" 2>/dev/null || true
}
trap cleanup EXIT

truncate -s 4G "$IMAGE"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$IMAGE"
mount -o loop "$IMAGE" "$MNT"

# Seconds that a command takes, its output thrown away.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() {
  sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'
}

join_figures() {
  local dir=$1 size=1073741824
  mkdir -p "$dir/set"
  head -c $size /dev/urandom >"$dir/set/f.bin"
  "$NEW" split "$dir/set/f.bin" 65536 --checksum >/dev/null
  rm "$dir/set/f.bin"
  local pieces=("$dir"/set/f.bin.dp*[0-9])
  for which in old new reread buffer; do : >"$dir/join.$which"; done
  for round in $(seq 0 "$RUNS"); do
    local order=(old new reread buffer)
    ((round % 2)) && order=(buffer reread new old)
    for which in "${order[@]}"; do
      rm -f "$dir/out"
      local t
      case $which in
        old) t=$(timed "$OLD" join "$dir/set/f.bin.dp0" "$dir/out") ;;
        new) t=$(timed "$NEW" join "$dir/set/f.bin.dp0" "$dir/out") ;;
        reread | buffer) t=$(timed "$PROBE" "$which" "$dir/out" "${pieces[@]}") ;;
      esac
      ((round > 0)) && echo "$t" >>"$dir/join.$which"
    done
  done
  for which in old new reread buffer; do
    local s
    s=$(median <"$dir/join.$which")
    printf '  %-7s %6.3f s  %5.0f MB/s\n' "$which" "$s" "$(echo "$size / $s / 1000000" | bc -l)"
  done
  rm -rf "$dir/set" "$dir/out" "$dir"/join.*
}

resplit_figures() {
  local dir=$1
  for which in old new; do
    mkdir -p "$dir/$which"
    head -c 52428800 /dev/urandom >"$dir/$which/f.bin"
    "$NEW" split "$dir/$which/f.bin" 1 >/dev/null
    : >"$dir/$which.times"
  done
  for round in $(seq 0 "$RUNS"); do
    local order=(old new)
    ((round % 2)) && order=(new old)
    for which in "${order[@]}"; do
      sync
      echo 3 >/proc/sys/vm/drop_caches
      local cli=$OLD
      [ "$which" = new ] && cli=$NEW
      local t
      t=$(timed "$cli" split "$dir/$which/f.bin" 1)
      ((round > 0)) && echo "$t" >>"$dir/$which.times"
    done
  done
  for which in old new; do
    printf '  %-7s %6.3f s\n' "$which" "$(median <"$dir/$which.times")"
  done
}

# Memory touched for the first time is slow on a virtual machine: touch it once.
head -c 2G /dev/zero >"$TMP/warm" && rm "$TMP/warm"

if [[ " $PARTS " == *" join "* ]]; then
  echo "join of 1 GiB in 16 pieces with its list, tmpfs (median of $RUNS):"
  join_figures "$TMP"
  echo "join of 1 GiB in 16 pieces with its list, ext4 on a loop device (median of $RUNS):"
  join_figures "$MNT"
fi
if [[ " $PARTS " == *" resplit "* ]]; then
  echo "re-split of 50 MiB at 1 KB over 51,201 old pieces, ext4, cold cache (median of $RUNS):"
  resplit_figures "$MNT"
fi
