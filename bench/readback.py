#!/usr/bin/env python3
"""The read-back of what a split wrote (`--verify-written`), against the same split
without it; run by hand (never by CI or `make test`); needs root.

    python3 bench/readback.py [RATE_MB_S ...]    default: 150 (a USB 3 stick), 100 (a disk)

On each rate, the medium of bench/medium.py (an ext4 image on the tmpfs, through a loop
device with direct I/O, throttled by the block layer to RATE for reads and for writes);
then, unthrottled, this machine's own disk (a folder beside the system's /var/tmp). The
source, 512 MiB of random bytes, lies on the tmpfs. Each split (with `--checksum`) goes
into a folder of its own, emptied (and synced) before each run; `verify --from-medium` then reads the same set
back again, as after a copy onto a stick. The read-back should cost what reading the set
from the medium costs: its length at the medium's read rate, and no more.

Medians of BENCH_RUNS (default 3) alternating rounds after a warm-up round. Prints
Markdown.
"""

import os
import subprocess
import sys
import time

import recovery
from medium import Medium, NAMES
from recovery import CLI, MIB, median, rounds

RATES = [int(a) for a in sys.argv[1:]] or [150, 100]
SIZE = 512 * MIB


def emptied(d, sync_folder):
    def prepare():
        subprocess.run(["rm", "-rf", d], check=True)
        os.makedirs(d)
        subprocess.run(["sync", "-f", sync_folder], check=True)
    return prepare


def measure(label, folder, source, sync_folder):
    plain, checked = os.path.join(folder, "plain"), os.path.join(folder, "checked")
    splits = rounds([[CLI, "split", source, "65536", "--into", plain, "--checksum", "-q"],
                     [CLI, "split", source, "65536", "--into", checked, "--checksum",
                      "--verify-written", "-q"]],
                    [emptied(plain, sync_folder), emptied(checked, sync_folder)])
    verify = rounds([[CLI, "verify", os.path.join(checked, "big.dp0"), "--from-medium", "-q"]])
    a, b, c = median(splits[0]), median(splits[1]), median(verify[0])
    print("| %s | %.2f | %.2f | %.2f | %.0f | %.2f |" % (
        label, a, b, b - a, SIZE / MIB / (b - a) if b > a else float("inf"), c), flush=True)


def main():
    if os.geteuid() != 0:
        sys.exit("readback.py: run it as root: it mounts the medium and throttles it")
    recovery.build("tesmarin-cli")
    folder = os.path.join("/dev/shm", "tesmarin-bench-readback")
    disk = "/var/tmp/tesmarin-bench-readback"
    subprocess.run(["rm", "-rf", folder, disk], check=True)
    os.makedirs(folder)
    os.makedirs(disk)
    medium = Medium(folder)
    try:
        source = os.path.join(folder, "big")
        recovery.write_source(source, SIZE)
        load = os.getloadavg()
        print("Measured by `bench/readback.py` on %s (load average before: %.2f, %.2f, %.2f; "
              "%d CPUs): 512 MiB in 64 MB pieces, the source on the tmpfs; medians of %d "
              "alternating rounds after a warm-up round.\n" % (
                  time.strftime("%Y-%m-%dT%H:%M"), load[0], load[1], load[2],
                  len(os.sched_getaffinity(0)), recovery.RUNS))
        print("| medium | split, s | with `--verify-written`, s | the read-back, s | its MiB/s | "
              "`verify --from-medium`, s |")
        print("|---|---:|---:|---:|---:|---:|")
        recovery.warm_up()
        for rate in RATES:
            medium.limit(rate * 1000 * 1000)
            measure("%d MB/s (%s)" % (rate, NAMES.get(rate, "a medium")), medium.mnt, source,
                    medium.mnt)
        medium.limit(0)
        measure("this machine's disk", disk, source, disk)
    finally:
        medium.close()
        subprocess.run(["rm", "-rf", folder, disk], check=True)


if __name__ == "__main__":
    main()
