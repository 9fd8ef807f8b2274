#!/usr/bin/python3
"""Times tesmarin-cli against split -b, cat and cp on the same files in one run.

Started by bench/run.sh, which installs the tools and builds in Release first. Measures
on a tmpfs (the page cache alone) and on the disk under the build directory, writes the
raw figures to BUILD/results/, prints the tables, and rewrites the measured part of
docs/PERFORMANCE.md and the plot docs/performance.png.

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
import subprocess
import statistics
import sys
import time
from pathlib import Path

MIB = 1 << 20
GIB = 1 << 30
PIECES_MIB = [1, 64, 512]
FALLBACK_BLOCKS = [256 << 10, 512 << 10, 1 << 20]
BASELINE_BLOCK = 512
RSS_GOAL_MIB = 16
# Many small pieces: the split keeps a name per piece until it renames them all at the end.
MANY_MIB, MANY_PIECE_KIB = 256, 4

ROOT = Path(__file__).resolve().parent.parent
DOC = ROOT / "docs" / "PERFORMANCE.md"
PLOT = ROOT / "docs" / "performance.png"
BEGIN = "<!-- bench results begin: written by bench/run.sh, edit outside these marks -->"
END = "<!-- bench results end -->"


def log(text):
    print(f"[bench] {text}", flush=True)


def sh(cmd, cwd=None, capture=False):
    return subprocess.run(["bash", "-c", cmd], cwd=cwd, check=True, text=True,
                          stdout=subprocess.PIPE if capture else None).stdout


def block_label(block):
    return f"{block} B" if block < 1024 else (
        f"{block >> 10} KiB" if block < MIB else f"{block >> 20} MiB")


def rw_label(block):
    return f"read/write {block_label(block)}"


def read_group(path):
    """One comparison as measured: per label the median, min and max wall seconds and the
    median CPU seconds (user + system of the command and everything it started)."""
    group = {}
    for label, r in json.loads(path.read_text()).items():
        group[label] = {"median": statistics.median(r["wall"]), "min": min(r["wall"]),
                        "max": max(r["wall"]), "cpu": statistics.median(r["cpu"])}
    return group


# --- where the files live -------------------------------------------------------------

class Location:
    """A folder to measure in. On the disk every run starts cold (caches dropped) and ends
    when its outputs are on the device; on the tmpfs there is no device to wait for."""

    def __init__(self, name, folder, cold):
        self.name = name
        self.dir = Path(folder)
        self.cold = cold

    def prepare(self, leftovers):
        cmd = f"rm -f -- {leftovers}"
        if self.cold:
            cmd += f" && sync -f . && echo 3 > /proc/sys/vm/drop_caches"
        return cmd

    def timed(self, cmd):
        # syncfs of the folder's filesystem: one flush for all outputs, the same for every
        # tool, so writes are timed up to the device rather than into the page cache.
        return f"{cmd} && sync -f ." if self.cold else cmd

    @property
    def warmup(self):
        return 0 if self.cold else 1


def fs_type(path):
    return sh(f"stat -f -c %T {shlex.quote(str(path))}", capture=True).strip()


def can_drop_caches():
    try:
        sh("sync && echo 3 > /proc/sys/vm/drop_caches 2>/dev/null")
        return True
    except subprocess.CalledProcessError:
        return False


def mount_xfs(build):
    """An xfs filesystem in an image file on the disk, mounted through a loop device: the
    kind of filesystem where copy_file_range shares blocks instead of copying them.
    Answers its folder, or None where that cannot be had (no root, no loop devices)."""
    image, mnt = build / "xfs.img", build / "xfs"
    try:
        mnt.mkdir(parents=True, exist_ok=True)
        sh(f"mountpoint -q {mnt} || {{ rm -f {image} && truncate -s 8G {image} && "
           f"mkfs.xfs -q -m reflink=1 {image} && mount -o loop {image} {mnt}; }}")
        return mnt / "data"
    except subprocess.CalledProcessError:
        log("no xfs here (needs root and loop devices): measuring tmpfs and disk only")
        return None


def unmount_xfs(build):
    sh(f"umount {build / 'xfs'} 2>/dev/null; rm -f {build / 'xfs.img'}")


def make_locations(build, tmpfs_root):
    tmpfs = Path(tmpfs_root) / "tesmarin-bench"
    if fs_type(tmpfs_root) != "tmpfs":
        tmpfs = build / "tmpfs"
        tmpfs.mkdir(parents=True, exist_ok=True)
        sh(f"mountpoint -q {tmpfs} || mount -t tmpfs -o size=8g tesmarin-bench {tmpfs}")
    disk = build / "data"
    cold = can_drop_caches()
    if not cold:
        log("cannot drop the page cache here: disk runs read from the cache, not the device")
    locations = [Location("tmpfs", tmpfs, False), Location("disk", disk, cold)]
    xfs = mount_xfs(build)
    if xfs is not None:
        locations.append(Location("xfs", xfs, cold))
    return locations


# --- measuring ------------------------------------------------------------------------

class Bench:
    def __init__(self, build, runs):
        self.build = build
        self.cli = str(build / "tesmarin-cli")
        self.loop = str(build / "tesmarin-blockloop")
        self.runs = runs
        self.raw = build / "results"
        self.raw.mkdir(parents=True, exist_ok=True)

    def alternate(self, loc, key, commands, leftovers):
        """Times each (label, command) of one comparison in alternating rounds: every round
        runs each command once, starting one command further on than the round before, so
        that load from elsewhere on the machine falls on all of them alike. Before every
        run its outputs are removed (and, on the disk, the page cache is dropped). Answers
        the figures of read_group and keeps every run in BUILD/results/."""
        runs = {label: {"command": loc.timed(cmd), "wall": [], "cpu": []}
                for label, cmd in commands}
        log(f"{loc.name}: {key}")
        for round_no in range(loc.warmup + self.runs):
            start = round_no % len(commands)
            for label, cmd in commands[start:] + commands[:start]:
                sh(loc.prepare(leftovers), loc.dir)
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                t0 = time.perf_counter()
                subprocess.run(["bash", "-c", loc.timed(cmd)], cwd=loc.dir, check=True,
                               stdout=subprocess.DEVNULL)
                wall = time.perf_counter() - t0
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                if round_no >= loc.warmup:
                    runs[label]["wall"].append(wall)
                    runs[label]["cpu"].append(after.ru_utime - before.ru_utime +
                                              after.ru_stime - before.ru_stime)
        out = self.raw / f"{loc.name}-{key}.json"
        out.write_text(json.dumps(runs, indent=1))
        group = read_group(out)
        log("  " + ", ".join(f"{label} {g['median']:.3f} s" for label, g in group.items()))
        return group

    def peak_rss(self, folder, argv, stdout=None):
        """Peak resident set of one run of argv, in KiB, as /usr/bin/time -v reports it.
        The program runs directly, not under a shell, so the figure is its own."""
        out = open(folder / stdout, "wb") if stdout else subprocess.DEVNULL
        try:
            r = subprocess.run(["/usr/bin/time", "-v", *argv], cwd=folder, stdout=out,
                               stderr=subprocess.PIPE, text=True, check=True)
        finally:
            if stdout:
                out.close()
        for line in r.stderr.splitlines():
            if "Maximum resident set size" in line:
                return int(line.split(":")[1])
        raise RuntimeError("no peak RSS in /usr/bin/time output")

    # Command texts, relative to the location's folder.
    def split_cmds(self, f, kib, mib):
        return {
            "tesmarin": f"{self.cli} split {f} {kib}",
            "split -b": f"split -b {mib}M -d -a 4 {f} {f}.s",
        }

    def loop_cmd(self, block, *args):
        return " ".join([self.loop, str(block), *args])

    def measure_location(self, loc, src, size):
        groups = {}
        n_of = {mib: size // (mib * MIB) for mib in PIECES_MIB}  # number of the last piece
        blocks = [BASELINE_BLOCK, *FALLBACK_BLOCKS]
        for mib in PIECES_MIB:
            kib = mib * 1024
            last = n_of[mib]
            split = self.split_cmds(src, kib, mib)
            cmds = [("tesmarin", split["tesmarin"]), ("split -b", split["split -b"])]
            cmds += [(rw_label(b), self.loop_cmd(b, "split", src, str(kib))) for b in blocks]
            groups[f"split-{mib}"] = self.alternate(loc, f"split-{mib}", cmds,
                                                    f"{src}.dp* {src}.s*")

            # The join reads the set our split wrote; cat reads the same pieces in order.
            sh(f"rm -f -- {src}.dp* {src}.s* out && {split['tesmarin']} >/dev/null", loc.dir)
            cmds = [("tesmarin", f"{self.cli} join {src}.dp0 out"),
                    ("cat", f"cat {src}.dp{{0..{last}}} > out")]
            cmds += [(rw_label(b), self.loop_cmd(b, "join", f"{src}.dp0", "out"))
                     for b in blocks]
            groups[f"join-{mib}"] = self.alternate(loc, f"join-{mib}", cmds, "out")
            sh(f"rm -f out && {cmds[0][1]} >/dev/null && cmp {src} out", loc.dir)

            cmds = [("tesmarin", f"{split['tesmarin']} && {self.cli} join {src}.dp0 out"),
                    ("cp", f"cp {src} out"),
                    ("split -b + cat", f"{split['split -b']} && cat {src}.s* > out")]
            groups[f"split+join-{mib}"] = self.alternate(loc, f"split+join-{mib}", cmds,
                                                         f"{src}.dp* {src}.s* out")
            sh(f"cmp {src} out && rm -f -- {src}.dp* {src}.s* out", loc.dir)
        return groups

    def measure_rss(self, folder, src, size, pieces_mib, blocks):
        """Peak RSS of each of ours and of the peers on one file: program -> the highest
        KiB over the piece sizes."""
        rss = {}

        def note(label, kib):
            rss[label] = max(rss.get(label, 0), kib)

        last_of = {mib: size // (mib * MIB) for mib in pieces_mib}
        clean = f"rm -f -- {src}.dp* {src}.s* out"
        for mib in pieces_mib:
            kib = str(mib * 1024)
            sh(clean, folder)
            note("tesmarin-cli split", self.peak_rss(folder, [self.cli, "split", src, kib]))
            note("tesmarin-cli join",
                 self.peak_rss(folder, [self.cli, "join", f"{src}.dp0", "out"]))
            sh("rm -f out", folder)
            pieces = [f"{src}.dp{k}" for k in range(last_of[mib] + 1)]
            note("cat (join)", self.peak_rss(folder, ["cat", *pieces], "out"))
            sh("rm -f out", folder)
            for block in blocks:
                note(f"{rw_label(block)} join", self.peak_rss(
                    folder, [self.loop, str(block), "join", f"{src}.dp0", "out"]))
                sh("rm -f out", folder)
            sh(clean, folder)
            for block in blocks:
                note(f"{rw_label(block)} split",
                     self.peak_rss(folder, [self.loop, str(block), "split", src, kib]))
                sh(clean, folder)
            note("split -b", self.peak_rss(
                folder, ["split", "-b", f"{mib}M", "-d", "-a", "4", src, f"{src}.s"]))
            sh(clean, folder)
        note("cp", self.peak_rss(folder, ["cp", src, "out"]))
        sh(clean, folder)
        return rss


def measure_rss_many(bench, folder):
    """Peak RSS of our split and join of a set with very many pieces; label -> KiB."""
    src = "many.bin"
    sh(f"head -c {MANY_MIB * MIB} /dev/urandom > {src}", folder)
    try:
        return {"tesmarin-cli split": bench.peak_rss(folder, [bench.cli, "split", src,
                                                              str(MANY_PIECE_KIB)]),
                "tesmarin-cli join": bench.peak_rss(folder, [bench.cli, "join", f"{src}.dp0",
                                                             "out"])}
    finally:
        sh(f"rm -f -- {src} {src}.dp* out", folder)


def machine_facts(locations):
    def first_line(cmd):
        try:
            return sh(cmd, capture=True).splitlines()[0].strip()
        except (subprocess.CalledProcessError, IndexError):
            return "unknown"

    mem = first_line("grep MemTotal /proc/meminfo")
    facts = {
        "cpu": first_line("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2"),
        "cores": os.cpu_count(),
        "memory": f"{int(mem.split()[1]) / (1 << 20):.1f} GiB" if mem != "unknown" else mem,
        "kernel": platform.release(),
        "os": first_line(". /etc/os-release && echo \"$PRETTY_NAME\""),
        "compiler": first_line("c++ --version"),
        "coreutils": first_line("split --version"),
        "load_before": first_line("cut -d' ' -f1-3 /proc/loadavg"),
    }
    for loc in locations:
        facts[f"fs_{loc.name}"] = first_line(
            f"findmnt -n -o SOURCE,FSTYPE,OPTIONS -T {shlex.quote(str(loc.dir))}")
        facts[f"cold_{loc.name}"] = loc.cold
    return facts


def measure(build, args):
    for tool in ("/usr/bin/time", "gnuplot"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is missing; start the benchmark with bench/run.sh")
    size = args.size_mib * MIB
    big = args.big_mib * MIB
    locations = make_locations(build, args.tmpfs)
    for loc in locations:
        # Source, pieces of each kind, and an output, at the most at one time.
        need = 3 * size + (3 * big if loc.name == "disk" else 0)
        loc.dir.mkdir(parents=True, exist_ok=True)
        st = os.statvfs(loc.dir)
        if st.f_bavail * st.f_frsize < need * 1.1:
            sys.exit(f"bench: {loc.dir} needs {need / GIB:.1f} GiB free")

    bench = Bench(build, args.runs)
    results = {"date": datetime.datetime.now().isoformat(timespec="minutes"),
               "runs": args.runs, "size": size, "big": big,
               "machine": machine_facts(locations), "locations": {}, "rss": {}}
    src = "src.bin"
    disk = next(l for l in locations if l.name == "disk")
    try:
        log(f"making a {args.size_mib} MiB file of random bytes")
        sh(f"head -c {size} /dev/urandom > {src} && sync -f .", disk.dir)
        for loc in locations:
            if loc is not disk:
                shutil.copyfile(disk.dir / src, loc.dir / src)
        for loc in locations:
            results["locations"][loc.name] = {
                "cold": loc.cold, "groups": bench.measure_location(loc, src, size)}
            if loc.name == "tmpfs":
                log(f"{loc.name}: peak RSS, {args.size_mib} MiB")
                results["rss"]["small"] = bench.measure_rss(
                    loc.dir, src, size, PIECES_MIB, [BASELINE_BLOCK, FALLBACK_BLOCKS[-1]])
                os.remove(loc.dir / src)
                log(f"{loc.name}: peak RSS, {MANY_MIB} MiB at {MANY_PIECE_KIB} KB pieces")
                results["rss"]["many"] = measure_rss_many(bench, loc.dir)

        log(f"disk: peak RSS, {args.big_mib} MiB")
        copies = max(1, -(-big // size))
        sh(f"cat {' '.join([src] * copies)} > big.bin && rm -f {src}", disk.dir)
        sh(f"truncate -s {big} big.bin && sync -f .", disk.dir)
        results["rss"]["big"] = bench.measure_rss(
            disk.dir, "big.bin", big, [1, 64], [FALLBACK_BLOCKS[-1]])
    finally:
        for loc in locations:
            shutil.rmtree(loc.dir, ignore_errors=True)
            if loc.dir.parent == build and loc.name == "tmpfs":
                sh(f"umount {loc.dir} 2>/dev/null || true")
            if loc.name == "xfs":
                unmount_xfs(build)
    results["machine"]["load_after"] = sh("cut -d' ' -f1-3 /proc/loadavg", capture=True).strip()
    (bench.raw / "results.json").write_text(json.dumps(results, indent=1))
    return results


# --- reporting ------------------------------------------------------------------------

def med(groups, key, label):
    return groups[key][label]["median"]


def fmt_s(seconds):
    return f"{seconds:.3f}"


def verdict(ok):
    return "yes" if ok else "**no**"


def pick_fallback(results):
    """The fallback block size that is best overall: the least geometric mean, over every
    split and join measured on both locations, of its time relative to the fastest block
    size of that row (so a slow disk row does not outweigh a fast tmpfs row)."""
    rows = [[med(loc["groups"], f"{op}-{mib}", rw_label(b)) for b in FALLBACK_BLOCKS]
            for loc in results["locations"].values()
            for op in ("split", "join") for mib in PIECES_MIB]
    scores = {}
    for i, block in enumerate(FALLBACK_BLOCKS):
        product = 1.0
        for row in rows:
            product *= row[i] / min(row)
        scores[block] = product ** (1 / len(rows))
    return min(scores, key=scores.get), scores


def tables(results):
    lines = []
    add = lines.append
    size_mib = results["size"] // MIB
    add(f"### Against the standard tools ({size_mib} MiB file, median of "
        f"{results['runs']} runs, seconds)")
    add("")
    add("| run | operation | pieces | tesmarin | peer | peer's time | ours/peer | goal | met "
        "| CPU time ours/peer |")
    add("|---|---|---|---:|---|---:|---:|---|---|---:|")
    for name, loc in results["locations"].items():
        g = loc["groups"]
        for op, peer, goal in (("split", "split -b", 0.8), ("join", "cat", 0.8),
                               ("split+join", "cp", 1.3), ("split+join", "split -b + cat", None)):
            for mib in PIECES_MIB:
                key = f"{op}-{mib}"
                ours, theirs = med(g, key, "tesmarin"), med(g, key, peer)
                ratio = ours / theirs
                goal_text = f"≤ {goal}" if goal else "–"
                met = verdict(ratio <= goal) if goal else "–"
                cpu = g[key]["tesmarin"]["cpu"] / g[key][peer]["cpu"]
                add(f"| {name} | {op.replace('+', ' + ')} | {mib} MB | {fmt_s(ours)} | {peer} "
                    f"| {fmt_s(theirs)} | {ratio:.2f} | {goal_text} | {met} | {cpu:.2f} |")
    add("")
    add(f"### Against the old 512-byte block loop (seconds)")
    add("")
    add("| run | operation | pieces | 512-byte loop | tesmarin | speed-up | goal | met "
        "| CPU time speed-up |")
    add("|---|---|---|---:|---:|---:|---|---|---:|")
    base = rw_label(BASELINE_BLOCK)
    for name, loc in results["locations"].items():
        g = loc["groups"]
        for op in ("split", "join"):
            for mib in PIECES_MIB:
                key = f"{op}-{mib}"
                slow, ours = med(g, key, base), med(g, key, "tesmarin")
                cpu = g[key][base]["cpu"] / g[key]["tesmarin"]["cpu"]
                add(f"| {name} | {op} | {mib} MB | {fmt_s(slow)} | {fmt_s(ours)} "
                    f"| {slow / ours:.1f} × | ≥ 10 × | {verdict(slow / ours >= 10)} "
                    f"| {cpu:.1f} × |")
    add("")
    best, totals = pick_fallback(results)
    add("### Block size of the read/write fallback (seconds)")
    add("")
    add("| run | operation | pieces | " + " | ".join(block_label(b) for b in FALLBACK_BLOCKS)
        + " | kernel copy |")
    add("|---|---|---|" + "---:|" * (len(FALLBACK_BLOCKS) + 1))
    for name, loc in results["locations"].items():
        g = loc["groups"]
        for op in ("split", "join"):
            for mib in PIECES_MIB:
                key = f"{op}-{mib}"
                cells = [fmt_s(med(g, key, rw_label(b))) for b in FALLBACK_BLOCKS]
                add(f"| {name} | {op} | {mib} MB | " + " | ".join(cells)
                    + f" | {fmt_s(med(g, key, 'tesmarin'))} |")
    add("| all | relative time, geometric mean | | "
        + " | ".join(f"{totals[b]:.3f}" for b in FALLBACK_BLOCKS) + " | |")
    add("")
    add(f"Best overall: **{block_label(best)}** (relative time 1.000 would be the fastest "
        "in every row).")
    add("")
    add("### Peak memory (maximum resident set size from /usr/bin/time -v, MiB)")
    add("")
    small, big = results["rss"].get("small", {}), results["rss"].get("big", {})
    many = results["rss"].get("many", {})
    big_mib = results["big"] // MIB
    many_pieces = MANY_MIB * 1024 // MANY_PIECE_KIB + 1
    add(f"| program | {size_mib} MiB file (1, 64, 512 MB pieces) "
        f"| {big_mib} MiB file (1, 64 MB pieces) "
        f"| {MANY_MIB} MiB file ({MANY_PIECE_KIB} KB pieces: {many_pieces:,} of them) |")
    add("|---|---:|---:|---:|")
    for label in list(small) + [l for l in big if l not in small]:
        cells = [f"{d[label] / 1024:.1f}" if label in d else "–" for d in (small, big, many)]
        add(f"| {label} | {cells[0]} | {cells[1]} | {cells[2]} |")
    ours = [v for l, v in list(small.items()) + list(big.items()) if l.startswith("tesmarin")]
    if ours:
        peak = max(ours) / 1024
        add("")
        add(f"Highest of tesmarin-cli for the {size_mib} and {big_mib} MiB files: "
            f"{peak:.1f} MiB (goal: under {RSS_GOAL_MIB} MiB; met: "
            f"{verdict(peak < RSS_GOAL_MIB)}). Each figure is the highest over the piece "
            "sizes.")
    if many:
        peak = max(many.values()) / 1024
        add(f"With {many_pieces:,} pieces: {peak:.1f} MiB (under {RSS_GOAL_MIB} MiB: "
            f"{verdict(peak < RSS_GOAL_MIB)}).")
    return lines


def machine_lines(results):
    m = results["machine"]
    loc = results["locations"]
    disk_cold = loc.get("disk", {}).get("cold")
    lines = [
        f"- Date: {results['date']}; load average before and after: "
        f"{m['load_before']} / {m.get('load_after', '?')}",
        f"- CPU: {m['cpu']}, {m['cores']} cores; memory {m['memory']}",
        f"- System: {m['os']}, kernel {m['kernel']}; {m['compiler']}",
        f"- Peers: {m['coreutils']}",
        f"- tmpfs: `{m.get('fs_tmpfs', '?')}`",
        f"- disk: `{m.get('fs_disk', '?')}`; "
        + ("page cache dropped before every disk run"
           if disk_cold else "the page cache could NOT be dropped here"),
    ]
    if "xfs" in loc:
        lines.append(f"- xfs: `{m.get('fs_xfs', '?')}`, an 8 GiB image on the disk through a "
                     "loop device, made with `mkfs.xfs -m reflink=1`")
    return lines


def plot(results, build):
    """Throughput against piece size: split and join, tmpfs and disk, ours and peers."""
    data = build / "results" / "plot"
    data.mkdir(parents=True, exist_ok=True)
    PLOT.parent.mkdir(parents=True, exist_ok=True)
    size_mib = results["size"] / MIB
    best, _ = pick_fallback(results)
    series = {"split": ["tesmarin", "split -b", rw_label(best), rw_label(BASELINE_BLOCK)],
              "join": ["tesmarin", "cat", rw_label(best), rw_label(BASELINE_BLOCK)]}
    names = {"tesmarin": "tesmarin-cli", rw_label(best): f"fallback, {block_label(best)} blocks",
             rw_label(BASELINE_BLOCK): "old 512-byte loop"}
    panels = []
    for name, loc in results["locations"].items():
        g = loc["groups"]
        cps = sorted(med(g, f"split+join-{mib}", "cp") for mib in PIECES_MIB)
        cp = size_mib / cps[len(cps) // 2]
        for op, labels in series.items():
            path = data / f"{name}-{op}.dat"
            rows = [" ".join([str(mib)] + [f"{size_mib / med(g, f'{op}-{mib}', l):.1f}"
                                           for l in labels]) for mib in PIECES_MIB]
            path.write_text("\n".join(rows) + "\n")
            panels.append((name, op, path, labels, cp))
    styles = ["lc rgb '#1f77b4' lw 3 pt 7", "lc rgb '#d62728' lw 2 pt 5",
              "lc rgb '#2ca02c' lw 2 pt 9 dt 2", "lc rgb '#7f7f7f' lw 2 pt 13 dt 3"]
    script = [
        "set terminal pngcairo size 1200,900 font 'Sans,10'",
        f"set output '{PLOT}'",
        f"set multiplot layout 2,{len(results['locations'])} title 'Throughput of a {size_mib:.0f} MiB split and "
        f"join against piece size ({results['date']}, median of {results['runs']} runs)'",
        "set logscale x 2", "set xtics ('1 MB' 1, '64 MB' 64, '512 MB' 512)",
        "set xrange [0.7:750]", "set yrange [0:*]", "set offsets 0, 0, graph 0.5, 0",
        "set grid",
        "set xlabel 'piece size'", "set ylabel 'MiB/s'", "set key top left box opaque",
    ]
    order = list(results["locations"])
    for name, op, path, labels, cp in sorted(panels,
                                              key=lambda p: (p[1] != "split", order.index(p[0]))):
        where = ("tmpfs (page cache)" if name == "tmpfs"
                 else "xfs (blocks shared)" if name == "xfs"
                 else "disk (cold cache, flushed)" if results["locations"][name]["cold"]
                 else "disk")
        script.append(f"set title '{op} on the {where}'")
        plots = [f"'{path}' using 1:{i + 2} with linespoints {styles[i]} "
                 f"title '{names.get(l, l)}'" for i, l in enumerate(labels)]
        plots.append(f"{cp:.1f} with lines lc rgb '#9467bd' lw 2 dt 4 title 'cp (one copy)'")
        script.append("plot " + ", ".join(plots))
    script.append("unset multiplot")
    (data / "plot.gp").write_text("\n".join(script) + "\n")
    subprocess.run(["gnuplot", str(data / "plot.gp")], check=True)


def report(results, build):
    raw = build / "results"
    for name, loc in results["locations"].items():
        for key in loc["groups"]:
            path = raw / f"{name}-{key}.json"
            if path.exists():
                loc["groups"][key] = read_group(path)
    body = tables(results)
    print("\n".join(body), flush=True)
    plot(results, build)
    method = [
        f"Measured by `bench/run.sh` on {results['date']}. Each figure is the median of "
        f"{results['runs']} runs. The commands of one comparison run in alternating rounds "
        "(each once per round, the order turned by one each round), on the same files, so "
        "that other load on the machine falls on all of them alike. Every run starts with none of its outputs "
        "present, so no tool replaces a file: tesmarin fsyncs a piece or an output only "
        "when it replaces an existing one, and the peers never do, so neither side syncs "
        "inside its own run. Lower ratios are better.",
        "",
        "- **tmpfs**: the files live in memory; this shows the cost of the copy itself.",
        "- **disk**: the worktree's filesystem. " + (
            "Before every run the outputs are removed, the filesystem is synced and the page "
            "cache is dropped, so the source is read from the device; every timed command "
            "ends with `sync -f .`, so the writes are timed until they are on the device. "
            "The same holds for the peers."
            if results["locations"].get("disk", {}).get("cold") else
            "The page cache could not be dropped on this machine, so the source is read "
            "from the cache; every timed command ends with `sync -f .`."),
        "- **xfs**: the same, on an xfs filesystem in an image file on that disk. There "
        "copy_file_range shares the source's blocks with the pieces (and the pieces' with "
        "the output) instead of copying them, whenever a piece starts at a multiple of the "
        "4 KiB block: the way the tool is meant to run at the speed of the metadata. "
        "`split -b` and `cat` copy every byte; `cp` shares blocks too.",
        "- **CPU time**: the median user + system seconds of a command and all it starts. "
        "The machine has two cores and may be shared; CPU time is less disturbed by other "
        "load than wall time, so a ratio of CPU times shows the work each tool does.",
        "- **512-byte loop** and **read/write N**: `bench/blockloop.cpp`, the same engine "
        "forced onto the read/write path with N-byte blocks.",
        "",
        "Machine:",
        "",
        *machine_lines(results),
        "",
        "![throughput against piece size](performance.png)",
        "",
    ]
    generated = "\n".join([BEGIN, "", *method, *body, "", END])
    if DOC.exists():
        text = DOC.read_text()
        head, _, rest = text.partition(BEGIN)
        _, _, tail = rest.partition(END)
        text = head + generated + tail
    else:
        text = ("# Performance\n\nHow fast tesmarin splits and joins, against the tools a user "
                "would pick instead. Run `bench/run.sh` to measure again.\n\n"
                + generated + "\n")
    DOC.write_text(text)
    log(f"wrote {DOC.relative_to(ROOT)} and {PLOT.relative_to(ROOT)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", type=Path, help="the Release build directory")
    parser.add_argument("--report", action="store_true",
                        help="report again from the last measurement")
    parser.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_RUNS", 9)))
    parser.add_argument("--size-mib", type=int, default=int(os.environ.get("BENCH_SIZE_MIB", 1024)))
    parser.add_argument("--big-mib", type=int, default=int(os.environ.get("BENCH_BIG_MIB", 4096)))
    parser.add_argument("--tmpfs", default=os.environ.get("BENCH_TMPFS", "/dev/shm"))
    args = parser.parse_args()
    build = args.build.resolve()
    if args.runs < 5:
        sys.exit("bench: take at least 5 runs")
    if args.report:
        results = json.loads((build / "results" / "results.json").read_text())
    else:
        results = measure(build, args)
    report(results, build)


if __name__ == "__main__":
    main()
