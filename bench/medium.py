#!/usr/bin/env python3
"""Splits onto, and joins from, a medium that writes and reads at a set rate; run by hand
(never by CI or `make test`); needs root.

    python3 bench/medium.py [RATE_MB_S ...]      default: 150 (a USB 3 stick), 100 (a disk)

The medium is an ext4 filesystem in an image file on the tmpfs, through a loop device
with direct I/O, throttled by the block layer: the cgroup's blkio.throttle read and write
limits for that device alone, in the root group, so that what the kernel's flusher
threads write back is paced too, not only what the program submits itself. The image on
the tmpfs adds no device time of its own, so the medium's rate is the limit's. (This
kernel has no device-mapper; a FUSE file system that paced writes would add its own
per-request cost and change how the page cache writes back; the throttle leaves the
kernel's own path whole.) It does not seek: bench/slowdisk.py simulates a rotating
disk's head for reads.

On each rate, with the source (1 GiB of random bytes) on the tmpfs, as a file in memory:

  - split into 64 MB pieces onto the medium (`--into`), plain and with --recovery 2,
    each into a folder of its own emptied (and synced) before each run (goal: at most
    1.15 × the plain split; the extra bytes alone are 1.125 ×);
  - join of that set from the medium into the tmpfs: whole, and with two pieces lost, so
    that the join rebuilds them (goal: at most 1.2 × the whole set's join). Before each
    join the medium is mounted again, so its pages come from the device.

Medians of BENCH_RUNS (default 5) alternating rounds after a warm-up round. Prints
Markdown. `taskset -c 0-1 python3 bench/medium.py` measures it all on 2 CPUs.
"""

import os
import subprocess
import sys
import time

import recovery
from recovery import CLI, MIB, median, rounds

RATES = [int(a) for a in sys.argv[1:]] or [150, 100]
NAMES = {150: "a USB 3 stick", 100: "a rotating disk"}
THROTTLE = "/sys/fs/cgroup/blkio/blkio.throttle.%s_bps_device"


def sh(cmd):
    return subprocess.run(cmd, shell=True, check=True, capture_output=True,
                          text=True).stdout.strip()


class Medium:
    def __init__(self, folder):
        self.image = os.path.join(folder, "medium.img")
        self.mnt = os.path.join(folder, "medium")
        os.makedirs(self.mnt)
        sh("truncate -s 4G %s && mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 %s"
           % (self.image, self.image))
        self.device = sh("losetup -f --show --direct-io=on %s" % self.image)
        self.number = sh("lsblk -dno MAJ:MIN %s" % self.device).strip()
        sh("mount %s %s" % (self.device, self.mnt))

    def limit(self, rate):
        for kind in ("read", "write"):
            with open(THROTTLE % kind, "w") as f:
                f.write("%s %d\n" % (self.number, rate))

    def remount(self):
        sh("sync -f %s && umount %s && mount %s %s" % (self.mnt, self.mnt, self.device, self.mnt))

    def close(self):
        self.limit(0)
        sh("umount %s; losetup -d %s; rm -f %s" % (self.mnt, self.device, self.image))


def main():
    if os.geteuid() != 0:
        sys.exit("medium.py: run it as root: it mounts the medium and throttles it")
    recovery.build("tesmarin-cli")
    folder = os.path.join("/dev/shm", "tesmarin-bench-medium")
    subprocess.run(["rm", "-rf", folder], check=True)
    os.makedirs(folder)
    medium = Medium(folder)
    try:
        source = os.path.join(folder, "big")
        recovery.write_source(source, 1024 * MIB)
        out = os.path.join(folder, "out")
        into = {k: os.path.join(medium.mnt, k) for k in ("plain", "recovered", "aside")}
        began = time.strftime("%Y-%m-%dT%H:%M")
        load = os.getloadavg()
        print("Measured by `bench/medium.py` on %s (load average before: %.2f, %.2f, %.2f; "
              "%d CPUs): 1 GiB in 64 MB pieces, the source on the tmpfs, the pieces on an "
              "ext4 medium throttled by the block layer; medians of %d alternating rounds "
              "after a warm-up round.\n" % (began, load[0], load[1], load[2],
                                             len(os.sched_getaffinity(0)), recovery.RUNS))
        print("| medium | plain split, s | `--recovery 2`, s | ratio (≤ 1.15) | "
              "join of the whole set, s | join rebuilding 2 lost, s | ratio (≤ 1.2) |")
        print("|---|---:|---:|---:|---:|---:|---:|")

        def emptied(d):
            def prepare():
                subprocess.run(["rm", "-rf", d], check=True)
                os.makedirs(d)
                subprocess.run(["sync", "-f", medium.mnt], check=True)
            return prepare

        lost = ("big.dp3", "big.dp9")

        def placed(whole):
            def prepare():
                for name in lost:
                    there, away = (os.path.join(into["recovered"], name),
                                   os.path.join(into["aside"], name))
                    if whole and os.path.exists(away):
                        os.rename(away, there)
                    if not whole and os.path.exists(there):
                        os.rename(there, away)
                recovery.remove([out])
                medium.remount()
            return prepare

        recovery.warm_up()
        for rate in RATES:
            medium.limit(rate * 1000 * 1000)
            splits = rounds(
                [[CLI, "split", source, "65536", "--into", into["plain"]],
                 [CLI, "split", source, "65536", "--into", into["recovered"], "--recovery", "2"]],
                [emptied(into["plain"]), emptied(into["recovered"])])
            os.makedirs(into["aside"], exist_ok=True)
            join = [CLI, "join", os.path.join(into["recovered"], "big.dp0"), out]
            joins = rounds([join, join], [placed(True), placed(False)])
            subprocess.run(["cmp", out, source], check=True)
            placed(True)()
            a, b, c, d = (median(r) for r in splits + joins)
            print("| %d MB/s (%s) | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |" % (
                rate, NAMES.get(rate, "a medium"), a, b, b / a, c, d, d / c), flush=True)
    finally:
        medium.close()
        subprocess.run(["rm", "-rf", folder], check=True)


if __name__ == "__main__":
    main()
