#!/usr/bin/env python3
"""Speed and memory of the recovery pieces' parts, run by hand (never by CI or `make test`).

    python3 bench/recovery.py [TMPFS]

Builds tesmarin-benchrecovery in Release into build-bench/ and measures, on the tmpfs
(default /dev/shm; it needs about 3 GiB free there):

  - the Cauchy code alone, in memory: encoding and rebuilding two lost symbols, for groups
    of 16 + 2 and 254 + 2, on one thread and two;
  - the encoder, the check and the rebuild of two lost pieces on a 1 GiB file at 64 MiB
    pieces with two recovery rows, and on 100,000 pieces of 1 KB, each beside the copy
    that a join of the whole set makes (the pieces into one file in the kernel, then
    fdatasync) for scale;
  - the operations, through tesmarin-cli, side by side: a split of 1 GiB in 64 MB pieces,
    and one of 100,000 pieces of 1 KB, with and without --recovery 2; a join that rebuilds
    two lost pieces against a join of the whole set, and against the same join without
    recovery pieces; a join of 100,000 pieces of 1 KB with two lost against the whole
    set's.

With --operations only the last part runs. With BENCH_BEFORE=PATH (another build's
tesmarin-cli), its splits with --recovery 2 run in the same rounds, for a before and after.
With BENCH_COLD=1 every split starts with its source out of the page cache (synced, then
dropped with POSIX_FADV_DONTNEED), as a large file that was not read lately is: on a disk
the split then reads it from the device.

Every figure is the median of BENCH_RUNS runs (default 7); the commands of one row run in
alternating rounds (each once per round, the order turned each round), after a warm-up
round that is not counted, and before anything all the memory available but 2 GiB is
taken on /dev/shm and freed (at most BENCH_WARM_MIB, where set), because memory
touched for the first time is slow on a virtual machine: in a folder on a disk the page
cache would otherwise grow into such memory run after run, and each run would pay for it
by chance. Each run is a process of its own, whose peak memory (`/usr/bin/time -f %M`) is reported. Prints Markdown.
"""

import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
TOOL = os.path.join(BUILD, "tesmarin-benchrecovery")
CLI = os.path.join(BUILD, "tesmarin-cli")
RUNS = int(os.environ.get("BENCH_RUNS", "7"))
ARGS = [a for a in sys.argv[1:] if a != "--operations"]
OPERATIONS_ONLY = "--operations" in sys.argv[1:]
# An earlier build's tesmarin-cli, whose split with --recovery 2 is timed beside this one's.
BEFORE = os.environ.get("BENCH_BEFORE")
# Splits read their source from the device, not from the page cache.
COLD = os.environ.get("BENCH_COLD") == "1"
TMPFS = ARGS[0] if ARGS else "/dev/shm"
MIB = 1 << 20


def cpus_option(args):
    """Takes `--cpus 2,4,15` out of args and answers those counts, or None."""
    if "--cpus" not in args:
        return None
    i = args.index("--cpus")
    counts = [int(c) for c in args[i + 1].split(",")]
    del args[i:i + 2]
    return counts


def where():
    """How the tables name the folder measured in: the tmpfs, or the folder and its kind."""
    kind = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", TMPFS], capture_output=True,
                          text=True, check=True).stdout.split("\n")[0].strip()
    place = "on the tmpfs" if kind == "tmpfs" else "in %s (%s)" % (TMPFS, kind)
    return place + (", the sources out of the page cache" if COLD else "")


def drop_from_cache(path):
    """Writes path's pages to the device and drops them from the page cache."""
    subprocess.run(["sync", path], check=True)
    fd = os.open(path, os.O_RDONLY)
    try:
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def run(args):
    """(the tool's output as numbers, or the seconds of the command; peak memory in MiB)."""
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, capture_output=True, text=True,
                          check=True)
    seconds = time.monotonic() - start
    peak = int(done.stderr.strip().splitlines()[-1]) / 1024
    # The parts' tool prints its own timings; tesmarin-cli prints its messages.
    try:
        numbers = [float(v) for v in done.stdout.split()] or [seconds]
    except ValueError:
        numbers = [seconds]
    return numbers, peak


def rounds(commands, prepare=None):
    """Runs every command once per round, the order turned by one each round; the first
    round is a warm-up. Answers, per command, the list of its results."""
    results = [[] for _ in commands]
    for r in range(RUNS + 1):
        for i in range(len(commands)):
            k = (i + r) % len(commands)
            if prepare:
                prepare[k]()
            result = run(commands[k])
            if r > 0:
                results[k].append(result)
    return results


def median(results, index=0):
    return statistics.median(r[0][index] for r in results)


def peak(results):
    return max(r[1] for r in results)


def warm_up():
    """Touches every page of memory a run may get once, by taking it on /dev/shm."""
    available = 0
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                available = int(line.split()[1]) * 1024
    shm = os.statvfs("/dev/shm")
    size = min(available - 2048 * MIB, shm.f_bavail * shm.f_frsize - 1024 * MIB)
    # On a machine shared with others' builds, taking all of its memory at once could
    # starve them: BENCH_WARM_MIB caps it (the runs then touch less memory new).
    if os.environ.get("BENCH_WARM_MIB"):
        size = min(size, int(os.environ["BENCH_WARM_MIB"]) * MIB)
    if size <= 0:
        return
    path = os.path.join("/dev/shm", "tesmarin-bench-warm-up")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        os.posix_fallocate(fd, 0, size)
    finally:
        os.close(fd)
        os.unlink(path)


def remove(paths):
    for p in paths:
        if os.path.exists(p):
            os.unlink(p)


def write_source(path, size):
    with open(path, "wb") as f:
        left = size
        while left > 0:
            chunk = os.urandom(min(left, 16 * MIB))
            f.write(chunk)
            left -= len(chunk)


def set_rows(name, size, piece, lost):
    folder = os.path.join(TMPFS, "tesmarin-bench-recovery")
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, name)
    write_source(source, size)
    subprocess.run([TOOL, "cut", source, str(piece)], check=True)
    pieces = size // piece + 1
    names = [source + ".dp%d" % k for k in range(pieces)]
    output = source + ".out"
    copy = [TOOL, "join", source, output]
    rows = []

    # Files a run would otherwise remove or truncate inside its time go before it.
    def clear_output():
        remove([output])

    def clear_recovery():
        remove(os.path.join(folder, f) for f in os.listdir(folder) if ".dpr" in f)

    encode = rounds([[TOOL, "encode", str(t), source, str(piece), "2"] for t in (1, 2)] + [copy],
                    prepare=[clear_recovery, clear_recovery, clear_output])
    rows.append(("encode", size, encode))
    check = rounds([[TOOL, "check", str(t), source] for t in (1, 2)] + [copy],
                   prepare=[clear_output] * 3)
    rows.append(("check", size, check))

    kept = {}
    for k in lost:
        with open(names[k], "rb") as f:
            kept[k] = f.read()

    def lose():
        clear_output()
        remove(names[k] for k in lost)

    def restore():
        clear_output()
        for k, data in kept.items():
            with open(names[k], "wb") as f:
                f.write(data)

    rebuild = rounds([[TOOL, "rebuild", str(t), source, output] for t in (1, 2)] + [copy],
                     prepare=[lose, lose, restore])
    rows.append(("rebuild", size, rebuild))
    subprocess.run(["rm", "-rf", folder], check=True)
    return rows


def operations():
    """The operations through the command line, each row's commands alternating."""
    folder = os.path.join(TMPFS, "tesmarin-bench-operations")
    subprocess.run(["rm", "-rf", folder], check=True)
    os.makedirs(folder)
    print("\n### The operations through tesmarin-cli, %s (seconds)\n" % where())
    print("| operation | without | with recovery pieces | ratio | peak MiB without / with |")
    print("|---|---:|---:|---:|---:|")

    def row(label, plain, recovered):
        a, b = median(plain), median(recovered)
        print("| %s | %.3f | %.3f | %.2f | %.1f / %.1f |" % (label, a, b, b / a, peak(plain),
                                                           peak(recovered)))

    def split_rows(source, size, into, label):
        """A split with and without --recovery 2, each into a folder of its own so that
        neither removes the other's files; with BEFORE, an earlier build's split with
        --recovery 2 alternates with them, into a third folder."""
        commands = [[CLI, "split", source, size, "--into", into[0]],
                    [CLI, "split", source, size, "--into", into[1], "--recovery", "2"]]
        if BEFORE:
            before = os.path.join(folder, "before")
            os.makedirs(before, exist_ok=True)
            commands.append([BEFORE, "split", source, size, "--into", before, "--recovery", "2"])
        split = rounds(commands, [lambda: drop_from_cache(source)] * len(commands) if COLD
                       else None)
        row(label, split[0], split[1])
        if BEFORE:
            row(label + ": the earlier build's, against this one's (both with)", split[2],
                split[1])
            subprocess.run(["rm", "-rf", before], check=True)
        return split

    # A split of 1 GiB in 64 MB pieces, with and without --recovery 2, into folders of
    # their own so that neither removes the other's files.
    source = os.path.join(folder, "big")
    write_source(source, 1024 * MIB)
    into = [os.path.join(folder, d) for d in ("plain", "recovered")]
    for d in into:
        os.makedirs(d)
    split = split_rows(source, "65536", into, "split 1 GiB in 64 MB pieces (--recovery 2)")

    # Joins of those sets: whole, and with two pieces lost (rebuilt).
    out = os.path.join(folder, "out")
    whole = [CLI, "join", os.path.join(into[1], "big.dp1"), out]
    lost = [os.path.join(into[1], "big.dp%d" % k) for k in (3, 9)]
    kept = {}
    for name in lost:
        with open(name, "rb") as f:
            kept[name] = f.read()

    def restore():
        for name, data in kept.items():
            if not os.path.exists(name):
                with open(name, "wb") as f:
                    f.write(data)

    def lose():
        remove(lost)

    plain_join = [CLI, "join", os.path.join(into[0], "big.dp1"), out]
    joins = rounds([plain_join, whole, whole], prepare=[restore, restore, lose])
    restore()
    row("join of the whole set (checked against the recovery pieces)", joins[0], joins[1])
    row("join that rebuilds 2 lost pieces, against the plain join", joins[0], joins[2])
    row("join that rebuilds 2 lost pieces, against the whole set's join", joins[1], joins[2])
    subprocess.run(["rm", "-rf", into[0], into[1], source, out], check=True)

    # 100,000 pieces of 1 KB: split with and without --recovery 2, then joined with two lost.
    small = os.path.join(folder, "small")
    write_source(small, 100000 * 1024 - 1)
    for d in into:
        os.makedirs(d)
    split_rows(small, "1", into, "split 100,000 pieces of 1 KB (--recovery 2)")
    subprocess.run(["rm", "-rf", into[0], into[1]], check=True)
    subprocess.run([CLI, "split", small, "1", "--recovery", "2"], check=True,
                   stdout=subprocess.DEVNULL)
    lost = [small + ".dp%d" % k for k in (500, 77777)]
    kept = {}
    for name in lost:
        with open(name, "rb") as f:
            kept[name] = f.read()
    joins = rounds([[CLI, "join", small + ".dp1", out]] * 2, prepare=[restore, lose])
    restore()
    row("join 100,000 pieces of 1 KB: whole, then with 2 lost", joins[0], joins[1])
    subprocess.run(["rm", "-rf", folder], check=True)


def build(*targets):
    """Configures build-bench/ in Release and builds the targets there."""
    subprocess.run(["cmake", "-S", os.path.join(ROOT, "bench"), "-B", BUILD,
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j%d" % os.cpu_count(), "--target"] +
                   list(targets), check=True, stdout=subprocess.DEVNULL)


def main():
    build("tesmarin-benchrecovery", "tesmarin-cli")
    began = time.strftime("%Y-%m-%dT%H:%M")
    load = os.getloadavg()
    warm_up()

    print("Measured by `bench/recovery.py` on %s (load average before: %.2f, %.2f, %.2f); "
          "medians of %d runs.\n" % (began, load[0], load[1], load[2], RUNS))
    if OPERATIONS_ONLY:
        operations()
        return
    print("### The code alone, in memory (GB/s of data read)\n")
    print("| group | work | 1 thread | 2 threads | peak MiB |")
    print("|---|---|---:|---:|---:|")
    for width, rows_ in ((16, 2), (254, 2)):
        for lost in (0, 2):
            results = rounds([[TOOL, "code", str(t), str(width), str(rows_), str(lost), "1"]
                              for t in (1, 2)])
            speed = [statistics.median(r[0][1] / r[0][0] / 1e9 for r in res) for res in results]
            print("| %d + %d | %s | %.1f | %.1f | %.1f |" % (
                width, rows_, "encode" if lost == 0 else "rebuild 2 lost", speed[0], speed[1],
                max(peak(r) for r in results)))

    for title, size, piece, lost in (
            ("1 GiB at 64 MiB pieces, N = 2 (17 pieces, 3 recovery files)", 1024 * MIB,
             64 * MIB, (3, 9)),
            ("100,000 pieces of 1 KB, N = 2 (394 groups, 2 recovery files)", 100000 * 1024, 1024,
             (500, 77777))):
        print("\n### %s, %s (seconds)\n" % (title, where()))
        print("| part | 1 thread | 2 threads | GB/s on 2 | a join's copy | peak MiB |")
        print("|---|---:|---:|---:|---:|---:|")
        for name, total, results in set_rows("source", size, piece, lost):
            index = 1 if name == "rebuild" else 0
            if name == "rebuild":
                check = [median(results[t], 0) for t in (0, 1)]
                print("| check before the rebuild | %.3f | %.3f | %.1f | | |" % (
                    check[0], check[1], total / check[1] / 1e9))
            times = [median(results[t], index) for t in (0, 1)]
            label = {"encode": "encode (writes the recovery files)",
                     "check": "check (reads and checks every data cell)",
                     "rebuild": "rebuild the 2 lost pieces into an output"}[name]
            speed = "%.1f" % (total / times[1] / 1e9) if name != "rebuild" else ""
            print("| %s | %.3f | %.3f | %s | %.3f | %.1f |" % (
                label, times[0], times[1], speed, median(results[2]),
                max(peak(results[0]), peak(results[1]))))
    operations()


if __name__ == "__main__":
    main()
