#!/usr/bin/env python3
"""A split in memory on every number of CPUs, run by hand (never by CI or `make test`).

    python3 bench/cores.py [TMPFS] [--cpus 2,4,15]

For each count n of CPUs (by default every count from 2 to all this process may use),
each command pinned to CPUs 0 .. n-1 with `taskset`, on a 1 GiB file of random bytes cut
into 64 MB pieces on the tmpfs (default /dev/shm; about 4 GiB free there):

  - the plain split, the split with --recovery 2, and their ratio (goal: at most 1.8);
  - the split with --checksum against the hash's floor: each piece of a plain split's set
    hashed whole by `openssl dgst -sha256`, as many at once as there are CPUs, through
    `xargs -P n` (goal: at most 1.15).

Every split goes into a folder of its own, emptied before each run outside its time, and
ends with its files synced, as tesmarin-cli always does. The commands of one count
alternate round by round (recovery.rounds); medians of BENCH_RUNS (default 7). Each table
row gives the load average before its rounds, since other work on the machine falls on
the same CPUs. Prints Markdown.
"""

import os
import subprocess
import sys
import time

import recovery
from recovery import CLI, MIB, median, rounds

ARGS = sys.argv[1:]
CPUS = recovery.cpus_option(ARGS)
TMPFS = ARGS[0] if ARGS else "/dev/shm"


def pinned(n, command):
    return ["taskset", "-c", "0-%d" % (n - 1)] + command


def main():
    recovery.build("tesmarin-cli")
    usable = len(os.sched_getaffinity(0))
    counts = CPUS or list(range(2, usable + 1))
    folder = os.path.join(TMPFS, "tesmarin-bench-cores")
    subprocess.run(["rm", "-rf", folder], check=True)
    os.makedirs(folder)
    source = os.path.join(folder, "big")
    recovery.write_source(source, 1024 * MIB)
    into = {k: os.path.join(folder, k) for k in ("plain", "recovered", "checksum", "floor")}
    for d in into.values():
        os.makedirs(d)
    # The floor hashes a set of pieces that stays: the plain split's, made once.
    subprocess.run([CLI, "split", source, "65536", "--into", into["floor"]], check=True,
                   stdout=subprocess.DEVNULL)
    pieces = sorted(os.path.join(into["floor"], f) for f in os.listdir(into["floor"]))

    def empty(d):
        return lambda: subprocess.run(["find", d, "-mindepth", "1", "-delete"], check=True)

    began = time.strftime("%Y-%m-%dT%H:%M")
    print("Measured by `bench/cores.py` on %s, 1 GiB in 64 MB pieces on %s; medians of %d "
          "alternating rounds after a warm-up round; each command pinned to CPUs 0 .. n-1.\n"
          % (began, "the tmpfs", recovery.RUNS))
    print("| CPUs | load before | plain split, s | `--recovery 2`, s | ratio (≤ 1.8) | "
          "GB/s with | `--checksum`, s | hash floor, s | ratio (≤ 1.15) |")
    print("|---:|---|---:|---:|---:|---:|---:|---:|---:|")
    recovery.warm_up()
    for n in counts:
        load = os.getloadavg()
        floor = pinned(n, ["sh", "-c", "printf '%s\\n' \"$@\" | xargs -P {0} -n 1 openssl dgst "
                                       "-sha256 >/dev/null".format(n), "sh"] + pieces)
        commands = [
            pinned(n, [CLI, "split", source, "65536", "--into", into["plain"]]),
            pinned(n, [CLI, "split", source, "65536", "--into", into["recovered"],
                       "--recovery", "2"]),
            pinned(n, [CLI, "split", source, "65536", "--into", into["checksum"], "--checksum"]),
            floor,
        ]
        prepare = [empty(into["plain"]), empty(into["recovered"]), empty(into["checksum"]),
                   lambda: None]
        results = rounds(commands, prepare)
        plain, recovered, checksum, hashed = (median(r) for r in results)
        print("| %d | %.2f | %.3f | %.3f | %.2f | %.1f | %.3f | %.3f | %.2f |" % (
            n, load[0], plain, recovered, recovered / plain, 1024 * MIB / recovered / 1e9,
            checksum, hashed, checksum / hashed), flush=True)
    subprocess.run(["rm", "-rf", folder], check=True)


if __name__ == "__main__":
    main()
