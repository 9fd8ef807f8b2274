#!/usr/bin/env python3
"""A re-split over an old set of 51,201 pieces on ext4, run by hand (never by CI or
`make test`); needs root.

    python3 bench/resplit.py [--cpus 2,15] [OTHER_CLI]

The row of bench/run.sh alone, on more CPU counts and without touching the rest of the
machine: a 50 MiB file cut at 1 KB on an ext4 image loop-mounted (direct I/O) from the
disk under build-bench/, by tesmarin-cli (F.dp0 .. F.dp51200) and by
`split -b 1024 -a 5 -d F F.x` followed by `sync -f`, each over the set its own previous
run left, in a folder of its own. Before every run the filesystem is unmounted and
mounted again, so that each starts with nothing of it cached (as `echo 3 >
drop_caches` would, without dropping the caches of everyone else on the machine). With
OTHER_CLI, another build's tesmarin-cli runs in the same rounds, for a before and after.
Medians of BENCH_RUNS (default 7) alternating rounds after a warm-up round; each command
pinned to CPUs 0 .. n-1. Prints Markdown.
"""

import os
import statistics
import subprocess
import sys
import time

import bench as suite
import recovery
from recovery import BUILD, CLI, RUNS

ARGS = sys.argv[1:]
CPUS = recovery.cpus_option(ARGS)
OTHER = ARGS[0] if ARGS else None
PIECES = suite.RESPLIT_MIB * 1024 // suite.RESPLIT_KIB + 1


def main():
    if os.geteuid() != 0:
        sys.exit("resplit.py: run it as root: it mounts an ext4 image")
    recovery.build("tesmarin-cli")
    image = suite.Ext4Image(suite.Path(BUILD))
    mnt = image.mount()
    try:
        sides = {"ours": [CLI, "split", "F", str(suite.RESPLIT_KIB)],
                 "split -b": ["sh", "-c", "split -b %d -a 5 -d F F.x && sync -f F" %
                              (suite.RESPLIT_KIB * 1024)]}
        if OTHER:
            sides["other build"] = [OTHER, "split", "F", str(suite.RESPLIT_KIB)]
        dirs = {}
        for k, (label, argv) in enumerate(sides.items()):
            dirs[label] = os.path.join(mnt, "side%d" % k)
            os.makedirs(dirs[label])
            if k == 0:
                subprocess.run(["head", "-c", str(suite.RESPLIT_MIB << 20), "/dev/urandom"],
                               stdout=open(os.path.join(dirs[label], "F"), "wb"), check=True)
            else:
                subprocess.run(["cp", os.path.join(dirs["ours"], "F"), dirs[label]], check=True)
            # The old set each run replaces.
            subprocess.run(argv, cwd=dirs[label], check=True, stdout=subprocess.DEVNULL)

        def cold():
            subprocess.run(["sync", "-f", mnt], check=True)
            subprocess.run(["umount", mnt], check=True)
            subprocess.run(["mount", image.device, mnt], check=True)

        began = time.strftime("%Y-%m-%dT%H:%M")
        print("Measured by `bench/resplit.py` on %s: a %d MiB file at %d KB over its old set "
              "of %d pieces on ext4 (an image on the machine's disk, loop with direct I/O), "
              "cold; medians of %d alternating rounds after a warm-up round.\n" % (
                  began, suite.RESPLIT_MIB, suite.RESPLIT_KIB, PIECES, RUNS))
        labels = list(sides)
        print("| CPUs | load before | " + " | ".join("%s, s" % l for l in labels) +
              " | ours / split -b (≤ 1.0) |" + (" other / ours |" if OTHER else ""))
        print("|---:|---|" + "---:|" * (len(labels) + 1 + (1 if OTHER else 0)))
        for n in CPUS or [2, len(os.sched_getaffinity(0))]:
            load = os.getloadavg()
            times = {l: [] for l in labels}
            for r in range(RUNS + 1):
                for i in range(len(labels)):
                    label = labels[(i + r) % len(labels)]
                    cold()
                    t0 = time.monotonic()
                    subprocess.run(["taskset", "-c", "0-%d" % (n - 1)] + sides[label],
                                   cwd=dirs[label], check=True, stdout=subprocess.DEVNULL)
                    if r > 0:
                        times[label].append(time.monotonic() - t0)
            m = {l: statistics.median(v) for l, v in times.items()}
            print("| %d | %.2f | " % (n, load[0]) + " | ".join("%.3f" % m[l] for l in labels) +
                  " | %.2f |" % (m["ours"] / m["split -b"]) +
                  (" %.2f |" % (m["other build"] / m["ours"]) if OTHER else ""), flush=True)
        subprocess.run(["cmp", "-", "F"], input=b"".join(
            open(os.path.join(dirs["ours"], "F.dp%d" % k), "rb").read() for k in range(PIECES)),
            cwd=dirs["ours"], check=True)
    finally:
        image.unmount()


if __name__ == "__main__":
    main()
