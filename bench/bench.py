#!/usr/bin/python3
"""Times tesmarin-cli against the tools a user would pick instead, in one run.

Started by bench/run.sh, which installs the tools and builds in Release first. Works on a
tmpfs (the copy alone) and on an ext4 filesystem in an image file on the machine's disk,
loop-mounted, so that syncs reach a device. Writes the raw figures to BUILD/results/,
prints the tables, and rewrites the measured part of docs/PERFORMANCE.md and the plot
docs/performance.png.

    bench.py BUILD_DIR           measure, then report
    bench.py BUILD_DIR --report  report again from the last measurement
"""

import argparse
import datetime
import json
import os
import platform
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

MIB = 1 << 20
GIB = 1 << 30

# The split and join of the big file (BENCH_SIZE_MIB, 1 GiB unless told).
PIECE_KIB = 65536
# Re-splitting over an old set of many small pieces: 50 MiB at 1 KB.
RESPLIT_MIB, RESPLIT_KIB = 50, 1
# Peak memory: a big file, and a set of very many pieces.
MANY_MIB, MANY_KIB = 256, 4
RSS_GOAL_MIB = 16
# Splits with the number of workers fixed.
WORKERS = [1, 2, 4]
# The join probe: the file in this many pieces of equal length, and how the probe runs.
PROBE_PIECES = 8
PROBES = [("1 thread", ["1"]), ("2 threads, one output", ["2"]),
          ("2 threads, an output each", ["--apart", "2"]), ("tesmarin-cli join", None)]
# Memory touched for the first time is slow on these virtual machines: this much of it is
# filled and freed on the tmpfs before anything is timed.
WARM_GIB = 3
# The ext4 image: a sparse file, so only what is written takes space on the disk.
IMAGE_GIB = 12

ROOT = Path(__file__).resolve().parent.parent
DOC = ROOT / "docs" / "PERFORMANCE.md"
PLOT = ROOT / "docs" / "performance.png"
BEGIN = "<!-- bench results begin: written by bench/run.sh, edit outside these marks -->"
END = "<!-- bench results end -->"

DROP_CACHES = "sync && echo 3 > /proc/sys/vm/drop_caches"


def log(text):
    print(f"[bench] {text}", flush=True)


def sh(cmd, cwd=None, capture=False):
    return subprocess.run(["bash", "-c", cmd], cwd=cwd, check=True, text=True,
                          stdout=subprocess.PIPE if capture else None).stdout


def first_line(cmd):
    try:
        return sh(cmd, capture=True).splitlines()[0].strip()
    except (subprocess.CalledProcessError, IndexError):
        return "unknown"


def size_text(n):
    return f"{n // GIB} GiB" if n % GIB == 0 else f"{n // MIB} MiB"


def load_average():
    return Path("/proc/loadavg").read_text().split()[:3]


def cpu_busy_seconds():
    """CPU seconds every core together has spent busy since boot (all but idle and iowait)."""
    fields = [int(x) for x in Path("/proc/stat").read_text().split("\n")[0].split()[1:]]
    idle = fields[3] + fields[4]
    return (sum(fields[:8]) - idle) / os.sysconf("SC_CLK_TCK")


def own_cpu_seconds():
    return sum(r.ru_utime + r.ru_stime for r in (resource.getrusage(resource.RUSAGE_SELF),
                                                 resource.getrusage(resource.RUSAGE_CHILDREN)))


# --- commands -------------------------------------------------------------------------

class Steps:
    """A command as the steps it runs one after another: each an argv and the file its
    output goes to, if any. Timed as one shell line; traced one program at a time, so that
    the shell's own waiting does not count."""

    def __init__(self, *steps):
        self.steps = [(list(map(str, argv)), out) for argv, out in steps]

    def shell(self):
        return " && ".join(shlex.join(argv) + (f" > {shlex.quote(out)}" if out else "")
                           for argv, out in self.steps)


def run(argv, out=None):
    return (argv, out)


def then_sync(steps, target="."):
    """A peer that ends like our runs do: with its outputs on the device."""
    return Steps(*steps.steps, run(["sync", "-f", target]))


# --- where the files live -------------------------------------------------------------

def device_rotational(path):
    """The rotational flag of the block device under path, as the engine reads it: '0',
    '1', or '-' for a filesystem without one (tmpfs)."""
    st = os.stat(path)
    major, minor = os.major(st.st_dev), os.minor(st.st_dev)
    if major == 0:
        return "-"
    dev = Path(f"/sys/dev/block/{major}:{minor}")
    for disk in (dev, dev / ".."):
        flag = disk / "queue" / "rotational"
        if flag.exists():
            return flag.read_text().strip()
    return "?"


class Ext4Image:
    """An ext4 filesystem in a sparse image file on the machine's disk, mounted through a
    loop device with direct I/O: the loop device then passes every write and every flush
    straight to the disk instead of keeping a second copy in the page cache, so a sync on
    it waits for the device, as on a real disk."""

    def __init__(self, build):
        self.image = build / "ext4.img"
        self.mnt = build / "ext4"
        self.device = None
        self.direct_io = False

    def mount(self):
        self.unmount()
        if sh(f"stat -f -c %T {shlex.quote(str(self.image.parent))}", capture=True).strip() \
                == "tmpfs":
            sys.exit("bench: the build folder is on a tmpfs; the ext4 image must be on a disk")
        self.mnt.mkdir(parents=True, exist_ok=True)
        sh(f"truncate -s {IMAGE_GIB}G {self.image} && "
           f"mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 {self.image}")
        try:
            self.device = sh(f"losetup -f --show --direct-io=on {self.image}",
                             capture=True).strip()
            self.direct_io = True
        except subprocess.CalledProcessError:
            log("the loop device refused direct I/O; it goes through the page cache")
            self.device = sh(f"losetup -f --show {self.image}", capture=True).strip()
        sh(f"mount {self.device} {self.mnt}")
        return self.mnt

    def unmount(self):
        sh(f"if mountpoint -q {self.mnt}; then umount {self.mnt}; fi; "
           f"for d in $(losetup -j {self.image} -O NAME -n 2>/dev/null); do losetup -d $d; done; "
           f"rm -f {self.image}")


# --- measuring ------------------------------------------------------------------------

class Bench:
    def __init__(self, build, runs):
        self.build = build
        self.cli = str(build / "tesmarin-cli")
        self.benchsplit = str(build / "tesmarin-benchsplit")
        self.probe = str(build / "tesmarin-joinprobe")
        self.runs = runs
        self.raw = build / "results"
        self.raw.mkdir(parents=True, exist_ok=True)
        self.perf_events = perf_events()

    def alternate(self, key, cwd, commands, prepare, runs=None):
        """Times each (label, Steps) of one comparison in alternating rounds: every round
        runs each command once, starting one command further on than the round before, so
        that load from elsewhere on the machine falls on all of them alike. The first round
        is a warm-up and is not counted; `runs` more follow (BENCH_RUNS unless told). Before
        every run `prepare` runs untimed in the command's folder cwd; either may be one for
        all or a dict by label. Keeps every run in BUILD/results/KEY.json and answers the
        group as read_group does."""
        if not isinstance(prepare, dict):
            prepare = {label: prepare for label, _ in commands}
        if not isinstance(cwd, dict):
            cwd = {label: cwd for label, _ in commands}
        rounds = 1 + (runs or self.runs)
        runs = {label: {"command": steps.shell(), "wall": [], "cpu": []}
                for label, steps in commands}
        log(f"{key} (load {' '.join(load_average())})")
        load_before = load_average()
        # What the rest of the machine used meanwhile: the cores busy outside this
        # benchmark's own processes (kernel threads, such as writeback, count as others).
        busy0, own0, wall0 = cpu_busy_seconds(), own_cpu_seconds(), time.perf_counter()
        for round_no in range(rounds):
            start = round_no % len(commands)
            for label, steps in commands[start:] + commands[:start]:
                sh(prepare[label], cwd[label])
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                t0 = time.perf_counter()
                subprocess.run(["bash", "-c", steps.shell()], cwd=cwd[label], check=True,
                               stdout=subprocess.DEVNULL)
                wall = time.perf_counter() - t0
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                if round_no > 0:
                    runs[label]["wall"].append(wall)
                    runs[label]["cpu"].append(after.ru_utime - before.ru_utime +
                                              after.ru_stime - before.ru_stime)
        others = ((cpu_busy_seconds() - busy0) - (own_cpu_seconds() - own0)) / (
            time.perf_counter() - wall0)
        out = self.raw / f"{key}.json"
        out.write_text(json.dumps({"load": [load_before, load_average()],
                                   "others": max(0.0, others), "runs": runs}, indent=1))
        group = read_group(out)
        log("  " + ", ".join(f"{label} {g['median']:.3f} s" for label, g in group.items()
                             if not label.startswith("_")))
        return group

    def profile(self, cwd, prepare, steps):
        """One run of steps under `strace -c -w -f` (per system call: calls, errors and
        wall seconds inside it, summed over the steps) and one under `perf stat`."""
        calls = {}
        sh(prepare, cwd)
        t0 = time.perf_counter()
        for argv, out in steps.steps:
            trace = self.raw / "strace.txt"
            with open(cwd / out, "wb") if out else open(os.devnull, "wb") as sink:
                subprocess.run(["strace", "-c", "-w", "-f", "-o", str(trace), *argv],
                               cwd=cwd, stdout=sink, check=True)
            for name, (seconds, count, errors) in parse_strace(trace.read_text()).items():
                s, c, e = calls.get(name, (0.0, 0, 0))
                calls[name] = (s + seconds, c + count, e + errors)
        traced = time.perf_counter() - t0
        counters = {}
        if self.perf_events:
            sh(prepare, cwd)
            stat = self.raw / "perf.txt"
            subprocess.run(["perf", "stat", "-x", ",", "-e", ",".join(self.perf_events),
                            "-o", str(stat), "--", "bash", "-c", steps.shell()],
                           cwd=cwd, stdout=subprocess.DEVNULL, check=True)
            counters = parse_perf(stat.read_text())
        return {"command": steps.shell(), "traced_seconds": traced, "strace": calls,
                "perf": counters}

    def peak_rss(self, cwd, argv):
        """Peak resident set of one run of argv, in KiB, from /usr/bin/time -f %M. The
        program runs directly, not under a shell, so the figure is its own."""
        report = self.raw / "time.txt"
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(report), *map(str, argv)], cwd=cwd,
                       stdout=subprocess.DEVNULL, check=True)
        return int(report.read_text().split()[-1])


def read_group(path):
    """One comparison as measured: per label the median, min and max wall seconds and the
    median CPU seconds (user + system of the command and everything it started)."""
    data = json.loads(path.read_text())
    group = {}
    for label, r in data["runs"].items():
        group[label] = {"median": statistics.median(r["wall"]), "min": min(r["wall"]),
                        "max": max(r["wall"]), "cpu": statistics.median(r["cpu"]),
                        "command": r["command"]}
    group["_load"] = data["load"]
    group["_others"] = data["others"]
    return group


def parse_strace(text):
    """syscall -> (seconds, calls, errors) from a `strace -c` summary."""
    calls = {}
    for line in text.splitlines():
        fields = line.split()
        if len(fields) < 5 or not fields[0][0].isdigit() or fields[-1] == "total":
            continue
        errors = int(fields[4]) if len(fields) == 6 else 0
        calls[fields[-1]] = (float(fields[1]), int(fields[3]), errors)
    return calls


def perf_events():
    """The events `perf stat` counts here: the software ones always, the hardware ones
    only where the machine lets a guest read them. None when perf does not run at all."""
    try:
        r = subprocess.run(["perf", "stat", "-x", ",", "-e", "instructions", "true"],
                           stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True,
                           check=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    events = ["task-clock", "context-switches", "cpu-migrations", "page-faults"]
    if "not supported" not in r.stderr and "not counted" not in r.stderr:
        events += ["cycles", "instructions"]
    return events


def parse_perf(text):
    """event -> [value, unit] from `perf stat -x ,` output."""
    counters = {}
    for line in text.splitlines():
        fields = line.split(",")
        if len(fields) >= 3 and fields[2] and not line.startswith("#"):
            try:
                counters[fields[2]] = [float(fields[0]), fields[1]]
            except ValueError:
                counters[fields[2]] = [fields[0], fields[1]]
    return counters


def has_checksum(cli):
    text = subprocess.run([cli, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True).stdout
    return "--checksum" in text


# --- the rows -------------------------------------------------------------------------

# The short names of the rows in the plot.
SHORT = {"split": "split, tmpfs", "join": "join, tmpfs", "resplit": "re-split, ext4",
         "checksum": "--checksum"}

# The goals as they stand. The checksum list has none against the split without it: its
# goal is against the hash's own floor on every count of CPUs, which bench/cores.py
# measures; this row gives what the list costs a split here.
ROWS = [
    # key, what, ours, peer, goal (None: no goal in this table)
    ("split", "split {size} on the tmpfs, new pieces of 64 MB", "tesmarin-cli split",
     "split -b 64M + sync -f", 0.50),
    ("join", "join that set on the tmpfs", "tesmarin-cli join", "cat pieces > out + sync -f",
     1.05),
    ("resplit", "re-split 50 MiB at 1 KB over an old set of 51,201 pieces, ext4",
     "tesmarin-cli split", "split -b 1024 + sync -f", 1.00),
    ("checksum", "split {size} on the tmpfs with --checksum", "tesmarin-cli split --checksum",
     "tesmarin-cli split", None),
]


def measure_tmpfs(bench, folder, size, results):
    cli = bench.cli
    src = "src.bin"
    pieces = size // (PIECE_KIB << 10)  # the number of the last piece
    clean = f"rm -f -- {src}.dp* {src}.x* out"
    sh(f"head -c {size} /dev/urandom > {src}", folder)

    ours = Steps(run([cli, "split", src, PIECE_KIB]))
    peer = then_sync(Steps(run(["split", "-b", f"{PIECE_KIB >> 10}M", src, f"{src}.x"])))
    results["groups"]["split"] = bench.alternate(
        "split", folder, [("ours", ours), ("peer", peer)], clean)
    check_row(bench, results, "split", folder, clean, ours, peer)

    if results["checksum_available"]:
        ours = Steps(run([cli, "split", src, PIECE_KIB, "--checksum"]))
        peer = Steps(run([cli, "split", src, PIECE_KIB]))
        results["groups"]["checksum"] = bench.alternate(
            "checksum", folder, [("ours", ours), ("peer", peer)], clean)
        check_row(bench, results, "checksum", folder, clean, ours, peer)
        results["rss"][f"{size_text(size)} at 64 MB with --checksum, tmpfs"] = {
            "split": bench.peak_rss(folder, [cli, "split", src, PIECE_KIB, "--checksum"])}
        sh(clean, folder)
    else:
        log("checksum: tesmarin-cli has no --checksum yet")

    sh(f"{clean} && {shlex.quote(cli)} split {src} {PIECE_KIB} >/dev/null", folder)
    ours = Steps(run([cli, "join", f"{src}.dp0", "out"]))
    peer = then_sync(Steps(run(["cat", *[f"{src}.dp{k}" for k in range(pieces + 1)]], "out")))
    results["groups"]["join"] = bench.alternate(
        "join", folder, [("ours", ours), ("peer", peer)], "rm -f out")
    sh(f"rm -f out && {ours.shell()} >/dev/null && cmp {src} out", folder)
    check_row(bench, results, "join", folder, "rm -f out", ours, peer)

    rss = {"split": bench.peak_rss(folder, [cli, "split", src, PIECE_KIB])}
    sh("rm -f out", folder)
    rss["join"] = bench.peak_rss(folder, [cli, "join", f"{src}.dp0", "out"])
    results["rss"][f"{size_text(size)} at 64 MB, tmpfs"] = rss
    sh(clean, folder)

    measure_workers(bench, "workers-tmpfs", folder, src, "", results)

    # The probe: the file in 8 pieces (the empty last piece left out), joined by one or two
    # threads, and by tesmarin-cli join for comparison.
    sh(f"{clean} && {shlex.quote(cli)} split {src} {size // PROBE_PIECES >> 10} >/dev/null",
       folder)
    probe_pieces = [f"{src}.dp{k}" for k in range(PROBE_PIECES)]
    commands = [(label, Steps(run([bench.probe, *args, "out", *probe_pieces])))
                for label, args in PROBES if args]
    commands.append(("tesmarin-cli join", Steps(run([cli, "join", f"{src}.dp0", "out"]))))
    results["groups"]["joinprobe"] = bench.alternate("joinprobe", folder, commands,
                                                     "rm -f out out.*")
    for _, steps in commands[:2] + commands[3:]:
        sh(f"rm -f out && {steps.shell()} >/dev/null && cmp {src} out", folder)
    sh(f"{clean} out.*", folder)

    many = "many.bin"
    sh(f"head -c {MANY_MIB * MIB} /dev/urandom > {many}", folder)
    count = MANY_MIB * 1024 // MANY_KIB + 1
    rss = {"split": bench.peak_rss(folder, [cli, "split", many, MANY_KIB])}
    rss["join"] = bench.peak_rss(folder, [cli, "join", f"{many}.dp0", "out"])
    sh(f"cmp {many} out", folder)
    results["rss"][f"{MANY_MIB} MiB at {MANY_KIB} KB ({count:,} pieces), tmpfs"] = rss
    sh(f"rm -f -- {many} {many}.dp* out", folder)


def measure_workers(bench, key, folder, src, prepare, results):
    """A split at 64 MB pieces with 1, 2 and 4 workers, and split -b for scale. Twice the
    usual runs: a run on the disk varies by a factor of two, and the choice of workers for
    such a device rests on these figures."""
    commands = [(f"{w} worker{'s' if w > 1 else ''}",
                 Steps(run([bench.benchsplit, w, src, PIECE_KIB]))) for w in WORKERS]
    commands.append(("split -b 64M + sync -f", then_sync(
        Steps(run(["split", "-b", f"{PIECE_KIB >> 10}M", src, f"{src}.x"])))))
    clean = f"rm -f -- {src}.dp* {src}.x*"
    results["groups"][key] = bench.alternate(
        key, folder, commands, f"{clean} && {prepare}" if prepare else clean, 2 * bench.runs)
    sh(clean, folder)


def measure_ext4(bench, folder, tmpfs_src, results):
    cli = bench.cli
    # Re-split: each side in a folder of its own, holding the file and the set its own
    # previous run left.
    f = "F"
    last = RESPLIT_MIB * 1024 // RESPLIT_KIB
    ours_dir, peer_dir = folder / "resplit-ours", folder / "resplit-peer"
    for d in (ours_dir, peer_dir):
        d.mkdir(parents=True, exist_ok=True)
    sh(f"head -c {RESPLIT_MIB * MIB} /dev/urandom > {ours_dir / f} && "
       f"cp {ours_dir / f} {peer_dir / f}")
    ours = Steps(run([cli, "split", f, RESPLIT_KIB]))
    peer = then_sync(Steps(run(["split", "-b", RESPLIT_KIB * 1024, "-a", "5", "-d", f,
                                f"{f}.x"])), f)
    # The old sets, made once before the warm-up round; each run leaves its set for the next.
    sh(f"{ours.shell()} >/dev/null", ours_dir)
    sh(peer.shell(), peer_dir)
    prepare = {"ours": f"test -e {f}.dp{last} && {DROP_CACHES}",
               "peer": f"test -e {f}.x{last - 1:05d} && {DROP_CACHES}"}
    results["groups"]["resplit"] = bench.alternate(
        "resplit", {"ours": ours_dir, "peer": peer_dir}, [("ours", ours), ("peer", peer)],
        prepare)
    sh(f"test $(ls -A | wc -l) = {last + 2} && cat {f}.dp{{0..{last}}} | cmp - {f}", ours_dir)
    results["resplit_old_peer"] = int(sh(f"ls {f}.x* | wc -l", peer_dir, capture=True))
    if missed(results, "resplit"):
        log("resplit: profiling")
        results["profiles"]["resplit"] = {
            "ours": bench.profile(ours_dir, DROP_CACHES, ours),
            "peer": bench.profile(peer_dir, DROP_CACHES, peer)}
    shutil.rmtree(ours_dir)
    shutil.rmtree(peer_dir)

    work = folder / "work"
    work.mkdir(parents=True, exist_ok=True)
    src = "src.bin"
    shutil.copyfile(tmpfs_src, work / src)
    sh("sync -f .", work)
    measure_workers(bench, "workers-ext4", work, src, DROP_CACHES, results)
    size = os.path.getsize(work / src)

    big = "big.bin"
    sh(f"for i in 1 2 3 4; do cat {src}; done > {big} && rm -f {src} && sync -f .", work)
    rss = {"split": bench.peak_rss(work, [cli, "split", big, PIECE_KIB])}
    sh(f"rm -f {big}", work)
    rss["join"] = bench.peak_rss(work, [cli, "join", f"{big}.dp0", "out"])
    results["rss"][f"{size_text(4 * size)} at 64 MB, ext4"] = rss
    shutil.rmtree(work)


def ratio(results, key):
    g = results["groups"][key]
    return g["ours"]["median"] / g["peer"]["median"]


def missed(results, key):
    goal = next(r[4] for r in ROWS if r[0] == key)
    return goal is not None and ratio(results, key) > goal


def check_row(bench, results, key, folder, prepare, ours, peer):
    if missed(results, key):
        log(f"{key}: goal missed, profiling")
        results["profiles"][key] = {"ours": bench.profile(folder, prepare, ours),
                                    "peer": bench.profile(folder, prepare, peer)}


def machine_facts(build, tmpfs, ext4, image):
    mem = first_line("grep MemTotal /proc/meminfo")
    disk = image.image.parent
    return {
        "cpu": first_line("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2"),
        "cores": os.cpu_count(),
        "memory": f"{int(mem.split()[1]) / (1 << 20):.1f} GiB" if mem != "unknown" else mem,
        "kernel": platform.release(),
        "os": first_line(". /etc/os-release && echo \"$PRETTY_NAME\""),
        "compiler": first_line("c++ --version"),
        "coreutils": first_line("split --version"),
        "uptime_before": first_line("uptime"),
        "fs_tmpfs": first_line(f"findmnt -n -o FSTYPE,OPTIONS -T {shlex.quote(str(tmpfs))}"),
        "fs_ext4": first_line(f"findmnt -n -o FSTYPE,OPTIONS -T {shlex.quote(str(ext4))}"),
        "fs_disk": first_line(f"findmnt -n -o SOURCE,FSTYPE -T {shlex.quote(str(disk))}"),
        "rotational_disk": device_rotational(disk),
        "rotational_ext4": device_rotational(ext4),
        # How many workers the engine itself gives a split in each folder.
        "picks_tmpfs": first_line(f"{shlex.quote(str(build / 'tesmarin-benchsplit'))} --picks "
                                  f"{shlex.quote(str(tmpfs))}"),
        "picks_ext4": first_line(f"{shlex.quote(str(build / 'tesmarin-benchsplit'))} --picks "
                                 f"{shlex.quote(str(ext4))}"),
        "loop_direct_io": image.direct_io,
        "perf_events": perf_events(),
    }


def measure(build, args):
    if os.geteuid() != 0:
        sys.exit("bench: run as root (it mounts an ext4 image and drops the page cache)")
    for tool in ("/usr/bin/time", "gnuplot", "strace", "mkfs.ext4", "losetup"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is missing; start the benchmark with bench/run.sh")
    size = args.size_mib * MIB
    if fs_type(args.tmpfs) != "tmpfs":
        sys.exit(f"bench: {args.tmpfs} is no tmpfs; set BENCH_TMPFS")
    tmpfs = Path(args.tmpfs) / "tesmarin-bench"
    st = os.statvfs(args.tmpfs)
    if st.f_bavail * st.f_frsize < (max(WARM_GIB * GIB, 3 * size)) * 1.1:
        sys.exit(f"bench: {args.tmpfs} needs {max(WARM_GIB, 3 * size / GIB):.1f} GiB free")
    st = os.statvfs(build)
    if st.f_bavail * st.f_frsize < (IMAGE_GIB + 1) * GIB:
        sys.exit(f"bench: {build} needs {IMAGE_GIB + 1} GiB free for the ext4 image")

    bench = Bench(build, args.runs)
    image = Ext4Image(build)
    results = {"date": datetime.datetime.now().isoformat(timespec="minutes"),
               "runs": args.runs, "size": size,
               "checksum_available": has_checksum(bench.cli),
               "groups": {}, "rss": {}, "profiles": {}}
    started = time.perf_counter()
    try:
        shutil.rmtree(tmpfs, ignore_errors=True)
        tmpfs.mkdir(parents=True)
        ext4 = image.mount() / "data"
        ext4.mkdir()
        results["machine"] = machine_facts(build, tmpfs, ext4, image)
        log(f"warming up: {WARM_GIB} GiB written to and freed from the tmpfs")
        sh(f"head -c {WARM_GIB}G /dev/zero > warm && rm warm", tmpfs)
        measure_tmpfs(bench, tmpfs, size, results)
        measure_ext4(bench, ext4, tmpfs / "src.bin", results)
    finally:
        shutil.rmtree(tmpfs, ignore_errors=True)
        image.unmount()
    results["machine"]["uptime_after"] = first_line("uptime")
    results["minutes"] = (time.perf_counter() - started) / 60
    (bench.raw / "results.json").write_text(json.dumps(results, indent=1))
    return results


def fs_type(path):
    return sh(f"stat -f -c %T {shlex.quote(str(path))}", capture=True).strip()


# --- reporting ------------------------------------------------------------------------

def fmt_s(seconds):
    return f"{seconds:.3f}" if seconds < 10 else f"{seconds:.2f}"


def spread(g):
    return f"{fmt_s(g['median'])} ({fmt_s(g['min'])}–{fmt_s(g['max'])})"


def verdict(ok):
    return "yes" if ok else "**no**"


def goal_text(goal):
    return "–" if goal is None else f"≤ {goal:.2f}"


def others_text(g):
    return f"{g['_others']:.2f}"


def main_table(results):
    lines = ["| row | ours | peer | ours, s | peer, s | ours/peer | goal | met | CPU ours/peer "
             "| others |",
             "|---|---|---|---:|---:|---:|---|---|---:|---|"]
    for key, what, ours, peer, goal in ROWS:
        what = what.format(size=size_text(results["size"]))
        g = results["groups"].get(key)
        if g is None:
            why = ("not available yet" if key == "checksum" and not results["checksum_available"]
                   else "not measured")
            lines.append(f"| {what} | {ours} | {peer} | {why} | | | {goal_text(goal)} | – | | |")
            continue
        r = g["ours"]["median"] / g["peer"]["median"]
        cpu = g["ours"]["cpu"] / g["peer"]["cpu"]
        lines.append(f"| {what} | {ours} | {peer} | {spread(g['ours'])} | {spread(g['peer'])} "
                     f"| {r:.2f} | {goal_text(goal)} | "
                     f"{'–' if goal is None else verdict(r <= goal)} | {cpu:.2f} "
                     f"| {others_text(g)} |")
    return lines


def rss_table(results):
    lines = ["| run | tesmarin-cli split | tesmarin-cli join |", "|---|---:|---:|"]
    peak = 0
    for label, rss in results["rss"].items():
        cells = [f"{rss[op] / 1024:.1f}" if op in rss else "–" for op in ("split", "join")]
        peak = max([peak, *rss.values()])
        lines.append(f"| {label} | {cells[0]} | {cells[1]} |")
    lines += ["", f"Highest: {peak / 1024:.1f} MiB (goal: under {RSS_GOAL_MIB} MiB; met: "
                  f"{verdict(peak / 1024 < RSS_GOAL_MIB)})."]
    return lines


def workers_table(results):
    m = results["machine"]
    labels = [f"{w} worker{'s' if w > 1 else ''}" for w in WORKERS] + ["split -b 64M + sync -f"]
    lines = ["| folder | " + " | ".join(labels) + " | tesmarin-cli picks | others |",
             "|---|" + "---:|" * len(labels) + "---|---|"]
    for key, name, picked in (("workers-tmpfs", "tmpfs", m.get("picks_tmpfs", "?")),
                              ("workers-ext4", "ext4 image (cold, synced)", m.get("picks_ext4", "?"))):
        g = results["groups"][key]
        picks = f"{picked} (as the engine decides for that folder)"
        lines.append(f"| {name} | " + " | ".join(spread(g[l]) for l in labels)
                     + f" | {picks} | {others_text(g)} |")
    return lines


def probe_table(results):
    g = results["groups"]["joinprobe"]
    one = g["1 thread"]["median"]
    lines = ["| copy | wall, s | CPU, s | wall / 1 thread's |", "|---|---:|---:|---:|"]
    for label, _ in PROBES:
        lines.append(f"| {label} | {spread(g[label])} | {g[label]['cpu']:.3f} "
                     f"| {g[label]['median'] / one:.2f} |")
    return lines + ["", f"Cores busy with other work meanwhile: {others_text(g)}."]


def profile_lines(results):
    lines = []
    for key, sides in results["profiles"].items():
        _, what, ours, peer, _ = next(r for r in ROWS if r[0] == key)
        what = what.format(size=size_text(results["size"]))
        lines += [f"#### {what}: {ours} against {peer}", ""]
        traces = {side: sides[side]["strace"] for side in ("ours", "peer")}
        totals = {side: sum(v[0] for v in calls.values()) for side, calls in traces.items()}
        # The calls that matter: 1 % of a side's time, or a thousand calls.
        names = {name for side, calls in traces.items() for name, (sec, count, _) in calls.items()
                 if sec >= 0.01 * totals[side] or count >= 1000}
        names = sorted(names, key=lambda n: -max(t.get(n, (0,))[0] for t in traces.values()))
        lines += ["`strace -c -w -f`, one run each: wall seconds inside each call, summed "
                  "over threads (so waits of threads that overlap add up), calls, and failed "
                  "calls; the calls that take 1 % of a side's time or are made 1,000 times:",
                  "",
                  "| system call | ours: s | calls | failed | peer: s | calls | failed |",
                  "|---|---:|---:|---:|---:|---:|---:|"]
        for name in names + ["all"]:
            cells = []
            for side in ("ours", "peer"):
                calls = traces[side]
                if name == "all":
                    sec, count, errors = (sum(v[i] for v in calls.values()) for i in range(3))
                else:
                    sec, count, errors = calls.get(name, (0.0, 0, 0))
                cells += [f"{sec:.3f}", f"{count:,}", f"{errors:,}" if errors else ""]
            lines.append(f"| {name} | " + " | ".join(cells) + " |")
        lines += ["", f"Wall time of the traced runs (strace slows every call): ours "
                      f"{sides['ours']['traced_seconds']:.2f} s, peer "
                      f"{sides['peer']['traced_seconds']:.2f} s."]
        perf = {side: sides[side]["perf"] for side in ("ours", "peer")}
        if perf["ours"]:
            lines += ["", "`perf stat`, one more run each:", "",
                      "| event | ours | peer |", "|---|---:|---:|"]
            for event in perf["ours"]:
                cells = []
                for side in ("ours", "peer"):
                    value, unit = perf[side].get(event, ["–", ""])
                    text = f"{value:,.0f}" if isinstance(value, float) else str(value)
                    cells.append(f"{text} {unit}".strip())
                lines.append(f"| {event} | {cells[0]} | {cells[1]} |")
        lines.append("")
    return lines


def machine_lines(results):
    m = results["machine"]
    hw = m.get("perf_events") and "instructions" in m["perf_events"]
    return [
        f"- Date: {results['date']}; the whole run took {results.get('minutes', 0):.0f} minutes",
        f"- Load before: `{m['uptime_before']}`",
        f"- Load after: `{m.get('uptime_after', '?')}`",
        f"- CPU: {m['cpu']}, {m['cores']} cores; memory {m['memory']}",
        f"- System: {m['os']}, kernel {m['kernel']}; {m['compiler']}",
        f"- Peers: {m['coreutils']}",
        f"- tmpfs: `{m['fs_tmpfs']}`",
        f"- ext4: `{m['fs_ext4']}` (the defaults of `mount`), made by `mkfs.ext4 -E "
        f"lazy_itable_init=0,lazy_journal_init=0` in a sparse {IMAGE_GIB} GiB image file on "
        f"the machine's disk (`{m['fs_disk']}`, rotational={m['rotational_disk']}), through a "
        f"loop device " + ("with direct I/O" if m["loop_direct_io"] else
                           "without direct I/O (refused)")
        + f" that reports rotational={m['rotational_ext4']}",
        "- `perf stat`: " + ("software and hardware counters" if hw else
                            "software counters only; this virtual machine does not pass the "
                            "hardware counters through" if m.get("perf_events") else
                            "does not run here"),
    ]


def plot(results, build):
    """Four panels: the ratios against their goals, the workers, the join probe, memory."""
    data = build / "results" / "plot"
    data.mkdir(parents=True, exist_ok=True)
    groups = results["groups"]
    rows = []
    for key, _, _, _, goal in ROWS:
        if key in groups:
            g = groups[key]
            rows.append((key, g["ours"]["median"] / g["peer"]["median"], goal))
    (data / "ratios.dat").write_text(
        "".join(f'"{SHORT[k]}" {r:.3f} {"NaN" if goal is None else goal}\n'
                for k, r, goal in rows))
    w_labels = [f"{w} worker{'s' if w > 1 else ''}" for w in WORKERS]
    with open(data / "workers.dat", "w") as out:
        for key, name in (("workers-tmpfs", "tmpfs"), ("workers-ext4", "ext4")):
            g = groups[key]
            out.write(f'"{name}" ' + " ".join(
                f"{g[l]['median']:.3f} {g[l]['min']:.3f} {g[l]['max']:.3f}"
                for l in w_labels + ["split -b 64M + sync -f"]) + "\n")
    g = groups["joinprobe"]
    with open(data / "probe.dat", "w") as out:
        for label, _ in PROBES:
            short = label.replace(", ", "\\n")
            out.write(f'"{short}" {g[label]["median"]:.3f} {g[label]["min"]:.3f} '
                      f'{g[label]["max"]:.3f}\n')
    with open(data / "rss.dat", "w") as out:
        for label, rss in results["rss"].items():
            short = label.replace(", ", "\\n").replace(" (", "\\n(").replace(" with ", "\\nwith ")
            out.write(f'"{short}" {rss.get("split", 0) / 1024:.2f} '
                      f'{rss.get("join", 0) / 1024:.2f}\n')

    peak_mib = max((v for rss in results["rss"].values() for v in rss.values()),
                   default=0) / 1024
    styles = ["lc rgb '#1f77b4'", "lc rgb '#ff7f0e'", "lc rgb '#2ca02c'", "lc rgb '#7f7f7f'"]
    script = [
        "set terminal pngcairo size 1200,900 font 'Sans,10'",
        f"set output '{PLOT}'",
        f"set multiplot layout 2,2 title 'tesmarin-cli, {results['date']}: median of "
        f"{results['runs']} runs, bars from fastest to slowest run'",
        "set style fill solid 0.8 border -1", "set grid ytics", "set key top left",
        "set yrange [0:*]",
        # Ratios against goals.
        "set title 'time ours / time peer (lower is better)'",
        "set boxwidth 0.6", f"set xrange [-0.6:{len(rows) - 0.4}]",
        "set offsets 0, 0, graph 0.15, 0",
        f"plot '{data / 'ratios.dat'}' using 0:2:xtic(1) with boxes {styles[0]} title 'ratio', "
        f"'' using ($0 - 0.4):3:(0.8):(0) with vectors nohead lw 3 lc rgb '#d62728' "
        "title 'goal', "
        f"'' using 0:($2 / 2):(sprintf('%.2f', $2)) with labels notitle",
        # Workers.
        f"set title '{size_text(results['size'])} split at 64 MB pieces: workers (seconds, "
        f"median of {2 * results['runs']})'",
        "set style data histograms", "set style histogram errorbars gap 1 lw 1",
        "set boxwidth 0.9", "set xrange [*:*]", "set offsets 0, 0, graph 0.15, 0",
        "plot " + ", ".join(
            f"'{data / 'workers.dat'}' using {2 + 3 * i}:{3 + 3 * i}:{4 + 3 * i}"
            + (":xtic(1)" if i == 0 else "") + f" {styles[i]} title '{l}'"
            for i, l in enumerate(w_labels + ["split -b + sync"])),
        # Join probe.
        f"set title '{size_text(results['size'])} from {PROBE_PIECES} pieces into one file, "
        "tmpfs (seconds)'",
        "set style data boxerrorbars", "set boxwidth 0.6",
        f"set xrange [-0.6:{len(PROBES) - 0.4}]", "set bmargin 4",
        "set offsets 0, 0, graph 0.15, 0",
        f"plot '{data / 'probe.dat'}' using 0:2:3:4:(0.6):xtic(1) {styles[0]} notitle, "
        f"'' using 0:4:(sprintf('%.3f', $2)) with labels offset 0,0.8 notitle",
        # Memory.
        "set title 'peak RSS of tesmarin-cli (MiB)'",
        "set style data histograms", "set style histogram clustered gap 1",
        "set boxwidth 0.9", "set xrange [*:*]", "set offsets 0, 0, 0, 0",
        # Room for the goal's line and for the tallest bar, which may pass it.
        f"set yrange [0:{max(RSS_GOAL_MIB + 4, 1.15 * peak_mib):.0f}]", "set key top right",
        f"plot '{data / 'rss.dat'}' using 2:xtic(1) {styles[0]} title 'split', "
        f"'' using 3 {styles[1]} title 'join', "
        f"{RSS_GOAL_MIB} with lines lc rgb '#d62728' lw 2 dt 2 title 'goal: under "
        f"{RSS_GOAL_MIB} MiB'",
        "unset multiplot",
    ]
    (data / "plot.gp").write_text("\n".join(script) + "\n")
    subprocess.run(["gnuplot", str(data / "plot.gp")], check=True)


def report(results, build):
    body = [
        "### Split, join, re-split and the checksum list (seconds: median, and fastest–slowest "
        "run)", "",
        *main_table(results), "",
        "### Peak memory (maximum resident set size from `/usr/bin/time -f %M`, MiB)", "",
        *rss_table(results), "",
        "### Workers: `bench/benchsplit.cpp`, a split with the number of workers fixed "
        "(seconds)", "",
        *workers_table(results), "",
        "### Join with threads: `bench/joinprobe.cpp`, copy_file_range from 8 pieces into "
        "one output (seconds)", "",
        *probe_table(results), "",
    ]
    results["profiles"] = {k: v for k, v in results["profiles"].items()
                           if k in results["groups"] and missed(results, k)}
    if results["profiles"]:
        body += ["### Where the time goes in the rows that miss their goal", "",
                 *profile_lines(results)]
    print("\n".join(body), flush=True)
    plot(results, build)
    old_peer = results.get("resplit_old_peer")
    pieces = results["size"] // (PIECE_KIB << 10) + 1
    method = [
        f"Measured by `bench/run.sh` on {results['date']}. Each figure is the median of "
        f"{results['runs']} runs. The commands of one comparison run in alternating rounds "
        "(each once per round, the order turned by one each round), so that other load on "
        "the machine falls on all of them alike; the first round is a warm-up and is not "
        "counted, and before anything is timed "
        f"{WARM_GIB} GiB are written to the tmpfs and freed, because memory touched for the "
        "first time is slow on this virtual machine. Every split and join of tesmarin-cli "
        "ends with its files on the disk (the pieces are synced before they take their "
        "names, an output before it takes its name), so every peer that writes ends with "
        "`sync -f` of its filesystem. Lower ratios are better. The machine has "
        f"{results['machine']['cores']} cores and is shared: the column *others* gives how many cores, on average over the "
        "comparison, were busy outside the benchmark's own processes (kernel threads count "
        "as others, so on the ext4 image it includes the loop device's and the writeback's "
        "work for our files).",
        "",
        f"- **split** and **join**: a {size_text(results['size'])} file of random bytes on "
        "the tmpfs. Before every split its pieces are removed, so each split makes new ones; "
        "before every join its output is removed. The join reads the "
        f"{pieces} pieces tesmarin-cli made (the last one empty), `cat` the same {pieces}.",
        f"- **re-split**: a {RESPLIT_MIB} MiB file at 1 KB pieces on the ext4 image: "
        f"F.dp0 … F.dp{RESPLIT_MIB * 1024 // RESPLIT_KIB} for tesmarin-cli, "
        f"`split -b 1024 -a 5 -d F F.x` for the peer. Cutting a file again into pieces that "
        "are already there is a common case (the user changes the source, or splits it "
        "again to be sure), and the most work for our commit, which replaces every piece "
        "without ever leaving a name empty. So before every timed run the old set is there: "
        "the one the previous run of the same command left, in a folder of each side's own. "
        f"The peer's old set is {old_peer:,} files: `split -b` writes no empty last piece. "
        "Before every run of either side the filesystem is synced and the page cache "
        "dropped (`sync; echo 3 > /proc/sys/vm/drop_caches`), so both start cold and read "
        "the folder and the file from the device.",
        "- **--checksum**: the same split as the first row, with and without the checksum "
        "list: what the list costs here. Its goal is against the hash's own floor, on every "
        "count of CPUs (`bench/cores.py`).",
        f"- **Workers**: a split of the same {size_text(results['size'])} file at 64 MB "
        f"pieces, median of {2 * results['runs']} runs, through the engine "
        "with the number of workers fixed. On the ext4 image the pieces are removed, the "
        "filesystem synced and the page cache dropped before every run, so the source is "
        "read from the device.",
        f"- **Join with threads**: the same file in {PROBE_PIECES} pieces of equal length "
        "on the tmpfs, copied by `bench/joinprobe.cpp` into one output from one thread, "
        "from two threads taking whole pieces and writing each at its own offset, and, as a "
        "control, from two threads writing each into an output of its own. Before every run "
        "the outputs are removed.",
        "- **CPU**: the median user + system seconds of a command and everything it starts.",
        "",
        "Machine:",
        "",
        *machine_lines(results),
        "",
        "![ratios, workers, join probe and memory](performance.png)",
        "",
    ]
    generated = "\n".join([BEGIN, "", *method, *body, END])
    text = DOC.read_text()
    head, _, rest = text.partition(BEGIN)
    _, _, tail = rest.partition(END)
    DOC.write_text(head + generated + tail)
    log(f"wrote {DOC.relative_to(ROOT)} and {PLOT.relative_to(ROOT)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", type=Path, help="the Release build directory")
    parser.add_argument("--report", action="store_true",
                        help="report again from the last measurement")
    parser.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_RUNS", 7)))
    parser.add_argument("--size-mib", type=int,
                        default=int(os.environ.get("BENCH_SIZE_MIB", 1024)))
    parser.add_argument("--tmpfs", default=os.environ.get("BENCH_TMPFS", "/dev/shm"))
    args = parser.parse_args()
    build = args.build.resolve()
    if args.runs < 3:
        sys.exit("bench: take at least 3 runs")
    if args.report:
        results = json.loads((build / "results" / "results.json").read_text())
        for key in results["groups"]:
            results["groups"][key] = read_group(build / "results" / f"{key}.json")
    else:
        results = measure(build, args)
    report(results, build)


if __name__ == "__main__":
    main()
