#!/usr/bin/env bash
# A folder through tar onto pieces and back, with no archive on the disk: tesmarin-cli
# reading standard input and writing standard output, against the same round trip
# through GNU split and cat, side by side in one run. By hand only (never CI or `make
# test`).
#
#   bench/pipes.sh CLI [FOLDER]
#
# CLI is a built tesmarin-cli (a Release build: cmake -DCMAKE_BUILD_TYPE=Release);
# FOLDER, on the disk to measure, gets the test folder, the pieces and the restored
# copies (default: a new folder under TMPDIR), and about 3 times BENCH_SIZE_MIB free.
# Settings: BENCH_SIZE_MIB (the folder, default 2048, in files of 128 MiB), BENCH_RUNS
# (rounds, default 5), BENCH_PIECE (the piece size, default 1G: the same for both).
#
# Every split ends with its pieces on the disk: tesmarin-cli syncs before it says so, so
# split -b is followed by sync -f. Neither join syncs: tar writes the files in both. The
# source folder is read once before the first round so that both read it from the page
# cache, and the order of the two alternates from round to round. Prints each round and
# the medians in seconds, and MiB/s of the folder's size.
set -euo pipefail

CLI=$(realpath "${1:?usage: bench/pipes.sh CLI [FOLDER]}")
WORK=${2:-$(mktemp -d)}
SIZE_MIB=${BENCH_SIZE_MIB:-2048}
RUNS=${BENCH_RUNS:-5}
PIECE=${BENCH_PIECE:-1G}
mkdir -p "$WORK"
WORK=$(realpath "$WORK")
trap 'rm -rf "$WORK/src" "$WORK/pieces" "$WORK/back"' EXIT

# Incompressible files, as photos and films are.
mkdir -p "$WORK/src/folder"
for ((i = 0; i < SIZE_MIB / 128; i++)); do
  head -c $((128 << 20)) /dev/urandom > "$WORK/src/folder/file$i.bin"
done
tar cf - -C "$WORK/src" folder > /dev/null

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

ours_split() { tar cf - -C "$WORK/src" folder | "$CLI" split - "$PIECE" --name f.tar --into "$WORK/pieces" -q; }
gnu_split() { tar cf - -C "$WORK/src" folder | split -b "$PIECE" - "$WORK/pieces/f.tar.dp" && sync -f "$WORK/pieces"; }
ours_join() { "$CLI" join "$WORK/pieces/f.tar.dp0" - -q | tar xf - -C "$WORK/back"; }
gnu_join() { cat "$WORK"/pieces/f.tar.dp* | tar xf - -C "$WORK/back"; }

fresh() { rm -rf "$WORK/pieces" "$WORK/back" && mkdir -p "$WORK/pieces" "$WORK/back" && sync -f "$WORK"; }

# One round trip of one tool: the split, then the join of what it wrote; the restored
# folder must be the source, byte for byte.
round() {
  local tool=$1 split join
  fresh
  split=$(seconds "${tool}_split")
  join=$(seconds "${tool}_join")
  cmp -s <(cd "$WORK/src" && cat folder/*) <(cd "$WORK/back" && cat folder/*) ||
    { echo "bench/pipes.sh: $tool did not give the folder back" >&2; exit 1; }
  echo "$split $join"
}

declare -a ours_s ours_j gnu_s gnu_j
round ours > /dev/null  # warm both once
round gnu > /dev/null
printf '%-6s %-28s %-28s\n' round "tesmarin-cli split / join" "split -b / cat"
for ((r = 1; r <= RUNS; r++)); do
  if ((r % 2)); then
    read -r os oj < <(round ours)
    read -r gs gj < <(round gnu)
  else
    read -r gs gj < <(round gnu)
    read -r os oj < <(round ours)
  fi
  ours_s+=("$os") ours_j+=("$oj") gnu_s+=("$gs") gnu_j+=("$gj")
  printf '%-6s %-28s %-28s\n' "$r" "$os / $oj" "$gs / $gj"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
rate() { echo "scale=0; $SIZE_MIB / $1" | bc; }
echo
echo "medians of $RUNS rounds, $SIZE_MIB MiB in $((SIZE_MIB / 128)) files, pieces of $PIECE, under $WORK:"
for row in "tar c | tesmarin-cli split -:$(median "${ours_s[@]}")" \
           "tar c | split -b; sync -f:$(median "${gnu_s[@]}")" \
           "tesmarin-cli join - | tar x:$(median "${ours_j[@]}")" \
           "cat | tar x:$(median "${gnu_j[@]}")"; do
  name=${row%:*} value=${row##*:}
  printf '  %-30s %7.2f s  %5s MiB/s\n' "$name" "$value" "$(rate "$value")"
done
