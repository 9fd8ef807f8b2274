#!/usr/bin/env python3
"""How evenly the bar of a run with several stages moves with its time, run by hand (never
by CI or `make test`). The set lies on a medium that reads at a USB disk's rate: an ext4
image, loop-mounted, whose reads the block I/O controller holds to BENCH_MBPS (default 120)
MB/s for the runs' processes (cgroup v1's blkio, or v2's io.max). Before each run every
file of the set leaves the page cache; outputs go to the tmpfs /dev/shm.

    python3 bench/progress.py [FOLDER]

Needs root (loop mount, cgroups). Builds Release into build-bench/, writes a 1 GiB file and
its set (64 MB pieces, --recovery 2, --checksum) into an image under FOLDER (default
build-bench/progress, 4 GiB), and runs, each BENCH_RUNS (default 3) times:

  - a repair of the set with one piece lost, and with a byte of one piece flipped;
  - a join that rebuilds two lost pieces, and a join of the whole set;
  - a repair that rewrites a lost recovery piece.

Prints, for the last run of each, the bar's percentage at each tenth of the run's time
(tesmarin-progress, bench/progress.cpp), and the median of the runs' largest gaps between
percentage and time. With BENCH_PROGRESS=PATH another build's tesmarin-progress runs
instead (an earlier engine with this tool).
"""

import os
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
CLI = os.path.join(BUILD, "tesmarin-cli")
# BENCH_PROGRESS: another build's tesmarin-progress, such as one built with an earlier
# engine, measured the same way.
PROGRESS = os.environ.get("BENCH_PROGRESS", os.path.join(BUILD, "tesmarin-progress"))
FOLDER = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(BUILD, "progress"))
IMAGE = os.path.join(FOLDER, "medium.img")
MEDIUM = os.path.join(FOLDER, "medium")
OUT = "/dev/shm/tesmarin-progress"
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
MBPS = int(os.environ.get("BENCH_MBPS", "120"))
GROUP = "tesmarin-progress"
SIZE = 1 << 30


def run(*args, **kw):
    return subprocess.run(args, check=True, **kw)


def throttle(device):
    """A cgroup whose reads of device go at MBPS; answers the file its tasks join by."""
    v1 = "/sys/fs/cgroup/blkio"
    if os.path.isdir(v1):
        group = os.path.join(v1, GROUP)
        os.makedirs(group, exist_ok=True)
        with open(os.path.join(group, "blkio.throttle.read_bps_device"), "w") as f:
            f.write("%s %d" % (device, MBPS * 1000 * 1000))
        return os.path.join(group, "tasks")
    unified = "/sys/fs/cgroup"
    with open(os.path.join(unified, "cgroup.subtree_control"), "w") as f:
        f.write("+io")
    group = os.path.join(unified, GROUP)
    os.makedirs(group, exist_ok=True)
    with open(os.path.join(group, "io.max"), "w") as f:
        f.write("%s rbps=%d" % (device, MBPS * 1000 * 1000))
    return os.path.join(group, "cgroup.procs")


def uncached():
    for name in os.listdir(MEDIUM):
        path = os.path.join(MEDIUM, name)
        if os.path.isfile(path):
            fd = os.open(path, os.O_RDONLY)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            os.close(fd)


def profile(tasks, *args):
    """tesmarin-progress's table and largest gap for one run in the throttled group."""
    os.sync()
    uncached()
    done = subprocess.run(
        ["sh", "-c", 'echo $$ > "$0" && exec "$@"', tasks, PROGRESS] + list(args),
        capture_output=True, text=True, cwd=MEDIUM)
    if done.returncode != 0:
        sys.exit("%s failed: %s%s" % (" ".join(args), done.stdout, done.stderr))
    gap = float(done.stdout.split("largest gap: ")[1].split()[0])
    return done.stdout, gap


def flip(path, at):
    with open(path, "r+b") as f:
        f.seek(at)
        byte = f.read(1)
        f.seek(at)
        f.write(bytes([byte[0] ^ 1]))


def main():
    if os.geteuid() != 0:
        sys.exit("bench/progress.py: run it as root: it mounts an image and throttles it")
    run("cmake", "-S", os.path.join(ROOT, "bench"), "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
        stdout=subprocess.DEVNULL)
    run("cmake", "--build", BUILD, "-j", str(os.cpu_count()), "--target", "tesmarin-cli",
        "tesmarin-progress", stdout=subprocess.DEVNULL)
    os.makedirs(MEDIUM, exist_ok=True)
    os.makedirs(OUT, exist_ok=True)
    if not os.path.exists(IMAGE):
        run("truncate", "-s", "4G", IMAGE)
        run("mkfs.ext4", "-q", "-F", IMAGE)
    loop = subprocess.run(["losetup", "-f", "--show", IMAGE], check=True, capture_output=True,
                          text=True).stdout.strip()
    run("mount", loop, MEDIUM)
    try:
        with open("/sys/block/%s/dev" % os.path.basename(loop)) as f:
            tasks = throttle(f.read().strip())
        source = os.path.join(MEDIUM, "big.bin")
        if not os.path.exists(source):
            with open(source, "wb") as f:
                for _ in range(SIZE >> 20):
                    f.write(os.urandom(1 << 20))
        run(CLI, "split", source, "65536", "--recovery", "2", "--checksum", "--yes",
            stdout=subprocess.DEVNULL)
        piece = lambda name: os.path.join(MEDIUM, "big.bin." + name)
        output = os.path.join(OUT, "out.bin")

        def lose(names):
            for name in names:
                shutil.move(piece(name), os.path.join(OUT, name))

        def restore(names):
            for name in names:
                shutil.move(os.path.join(OUT, name), piece(name))

        def join_rebuilding():
            lose(["dp5", "dp9"])
            try:
                return profile(tasks, "join", piece("dp0"), output)
            finally:
                restore(["dp5", "dp9"])
                os.remove(output)

        def join_whole():
            try:
                return profile(tasks, "join", piece("dp0"), output)
            finally:
                os.remove(output)

        def repair_lost():
            os.remove(piece("dp3"))
            return profile(tasks, "repair", piece("dp0"))

        def repair_damaged():
            flip(piece("dp7"), 1000)
            return profile(tasks, "repair", piece("dp0"))

        def repair_recovery_piece():
            os.remove(piece("dpr1"))
            return profile(tasks, "repair", piece("dp0"))

        for label, scenario in [("repair, one piece lost", repair_lost),
                                ("repair, a byte of a piece flipped", repair_damaged),
                                ("join rebuilding two lost pieces", join_rebuilding),
                                ("join of the whole set", join_whole),
                                ("repair, a recovery piece lost", repair_recovery_piece)]:
            gaps = []
            for _ in range(RUNS):
                table, gap = scenario()
                gaps.append(gap)
            print("### %s: largest gap %.1f points (median of %d)\n" %
                  (label, statistics.median(gaps), RUNS))
            print("```\n%s```\n" % table)
            sys.stdout.flush()
    finally:
        run("umount", MEDIUM)
        run("losetup", "-d", loop)


if __name__ == "__main__":
    main()
