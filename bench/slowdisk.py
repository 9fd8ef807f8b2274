#!/usr/bin/env python3
"""How the recovery pieces' read patterns fare on a rotating disk, run by hand (never by CI
or `make test`). Where no such disk is at hand, tesmarin-slowdisk (bench/slowdisk.cpp)
shows a folder through FUSE as one, each read paying a seek unless it goes on where the
last one ended, then its length at the disk's rate, one read at a time. Its readahead
setting is put at 128 KB, the kernel's default for a USB disk.

    python3 bench/slowdisk.py [FOLDER]

Needs root (FUSE mounts); installs Debian's libfuse-dev (FUSE 2, as the tests' FUSE
media use: Debian's fuse3 would replace their fuse) when missing. Builds
Release into build-bench/, writes a 1 GiB file and its set (64 MB pieces, --recovery 2)
under FOLDER (default build-bench/slowdisk, about 2.3 GiB on the disk) and measures, with
the set on the slow disk and every output on the tmpfs /dev/shm:

  - a split of the file without recovery pieces (one piece at a time, as a split from a
    rotating disk copies) and with --recovery 2;
  - a join of the whole set, and a join that rebuilds two lost pieces;
  - verify of the whole set.

With BENCH_BEFORE=PATH (another build's tesmarin-cli), its runs with recovery pieces are
timed in the same rounds. Before each run every file on the slow disk leaves the page
cache. Settings: BENCH_RUNS (default 3), BENCH_SEEK_MS (default 10), BENCH_MBPS (default
120). Each figure is the median of the runs, the commands of a row alternating. Prints
Markdown, with the disk's count of reads and seeks for the last run of each command.
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
CLI = os.path.join(BUILD, "tesmarin-cli")
SPLIT = os.path.join(BUILD, "tesmarin-benchsplit")
DISK = os.path.join(BUILD, "tesmarin-slowdisk")
BEFORE = os.environ.get("BENCH_BEFORE")
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
SEEK_MS = os.environ.get("BENCH_SEEK_MS", "10")
MBPS = os.environ.get("BENCH_MBPS", "120")
FOLDER = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(BUILD, "slowdisk"))
BACKING = os.path.join(FOLDER, "backing")
MOUNT = os.path.join(FOLDER, "mount")
LOST = os.path.join(FOLDER, "lost")
OUT = "/dev/shm/tesmarin-slowdisk"
SIZE = 1 << 30
PIECE_KB = "65536"


def mount():
    """Mounts the slow disk; returns the simulator's process, whose last line counts."""
    log = open(os.path.join(FOLDER, "disk.log"), "w")
    # -s: one thread serves the disk, so reads reach it in the order the kernel sent them,
    # as on a USB disk that takes one command at a time.
    disk = subprocess.Popen([DISK, BACKING, MOUNT, SEEK_MS, MBPS, "-f", "-s"], stderr=log)
    for _ in range(100):
        if os.path.ismount(MOUNT):
            break
        time.sleep(0.05)
    dev = os.stat(MOUNT).st_dev
    with open("/sys/class/bdi/%d:%d/read_ahead_kb" % (os.major(dev), os.minor(dev)), "w") as f:
        f.write("128")
    return disk


def unmount(disk):
    subprocess.run(["umount", MOUNT], check=True)
    disk.wait()
    with open(os.path.join(FOLDER, "disk.log")) as f:
        lines = [line for line in f.read().splitlines() if "seeks" in line]
    return lines[-1].split(": ", 1)[1] if lines else ""


def timed(command):
    """Seconds of one run of command, started with the slow disk's files out of the cache."""
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    disk = mount()
    try:
        for name in os.listdir(MOUNT):
            fd = os.open(os.path.join(MOUNT, name), os.O_RDONLY)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            os.close(fd)
        start = time.monotonic()
        done = subprocess.run(command, capture_output=True, text=True)
        seconds = time.monotonic() - start
    finally:
        counts = unmount(disk)
    # verify says 1 for a set that is not whole; anything else is a failure.
    if done.returncode not in (0, 1) or (done.returncode == 1 and command[1] != "verify"):
        sys.exit("%s failed: %s%s" % (" ".join(command), done.stdout, done.stderr))
    return seconds, counts


def row(label, commands):
    """Times the commands (name, argv[, what to do before each run]) in alternating rounds;
    prints their medians."""
    results = [[] for _ in commands]
    counts = [""] * len(commands)
    for r in range(RUNS):
        order = list(range(len(commands)))
        if r % 2:
            order.reverse()
        for i in order:
            if len(commands[i]) > 2:
                commands[i][2]()
            seconds, counts[i] = timed(commands[i][1])
            results[i].append(seconds)
    cells = ["%.2f" % statistics.median(times) for times in results]
    print("| %s | %s | %s |" % (label, " | ".join(cells),
                                 "; ".join("%s: %s" % (c[0], n) for c, n in zip(commands, counts))))
    sys.stdout.flush()


def main():
    if os.geteuid() != 0:
        sys.exit("bench/slowdisk.py: run it as root: it mounts the slow disk")
    missing = [p for p in ("libfuse-dev", "pkg-config")
               if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True,
                                 text=True).stdout != "install ok installed"]
    if missing:
        subprocess.run(["apt-get", "install", "-y", "-q"] + missing, check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    subprocess.run(["cmake", "-S", os.path.join(ROOT, "bench"), "-B", BUILD,
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", str(os.cpu_count()), "--target",
                    "tesmarin-cli", "tesmarin-benchsplit", "tesmarin-slowdisk"], check=True,
                   stdout=subprocess.DEVNULL)
    for path in (BACKING, MOUNT, LOST):
        os.makedirs(path, exist_ok=True)
    source = os.path.join(BACKING, "big.bin")
    if not os.path.exists(source) or os.path.getsize(source) != SIZE:
        with open(source, "wb") as f:
            for _ in range(SIZE >> 20):
                f.write(os.urandom(1 << 20))
    subprocess.run([CLI, "split", source, PIECE_KB, "--recovery", "2", "--yes"], check=True,
                   stdout=subprocess.DEVNULL)
    # The set alone on the disk: the source is read from it by the split rows only.
    on_disk = os.path.join(MOUNT, "big.bin")
    piece0 = on_disk + ".dp0"
    before = [BEFORE] if BEFORE else []

    print("On a simulated rotating disk (%s ms a seek, %s MB/s, readahead 128 KB); "
          "medians of %d runs, seconds.\n" % (SEEK_MS, MBPS, RUNS))
    names = ["without", "with"] + (["with, the earlier build"] if BEFORE else [])
    print("| operation | " + " | ".join(names) + " | reads and seeks (last run) |")
    print("|---|" + "---:|" * len(names) + "---|")

    rows = [
        ("split 1 GiB in 64 MB pieces, from the disk (--recovery 2)",
         [("without", [SPLIT, "1", on_disk, PIECE_KB, OUT])] +
         [("with", [CLI, "split", on_disk, PIECE_KB, "--into", OUT, "--recovery", "2"])] +
         [("earlier", [b, "split", on_disk, PIECE_KB, "--into", OUT, "--recovery", "2"])
          for b in before]),
    ]
    row(*rows[0])
    # The set on the disk; the source is moved aside so that only the set is there.
    os.rename(source, os.path.join(LOST, "big.bin"))
    try:
        joins = lambda cli: [cli, "join", piece0, os.path.join(OUT, "big.bin")]
        verify = lambda cli: [cli, "verify", piece0]
        row("verify of the whole set (without: a join of it)",
            [("join", joins(CLI)), ("verify", verify(CLI))] +
            [("earlier", verify(b)) for b in before])
        lost = [os.path.join(LOST, "big.bin.dp%d" % k) for k in (3, 9)]
        kept = [os.path.join(BACKING, "big.bin.dp%d" % k) for k in (3, 9)]

        def move(sources, targets):
            for a, b in zip(sources, targets):
                if os.path.exists(a):
                    os.rename(a, b)

        whole = lambda: move(lost, kept)
        lose = lambda: move(kept, lost)
        try:
            row("join that rebuilds 2 lost pieces (without: a join of the whole set)",
                [("whole", joins(CLI), whole), ("rebuilding", joins(CLI), lose)] +
                [("earlier", joins(b), lose) for b in before])
        finally:
            whole()
    finally:
        os.rename(os.path.join(LOST, "big.bin"), source)
        shutil.rmtree(OUT, ignore_errors=True)


if __name__ == "__main__":
    main()
