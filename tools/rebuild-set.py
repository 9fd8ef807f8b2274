#!/usr/bin/env python3
"""Rebuild a piece set from its recovery pieces, without Tesmarin.

    python3 rebuild-set.py PIECE [--check]

PIECE is any file of the set (NAME.dp0, NAME.dpr1, ...) or the set's name NAME. The tool
reads the recovery files NAME.dpr0, NAME.dpr1, ..., takes the split whose description the
data bears out best, checks every cell of every data piece against the CRCs its recovery
files hold, rebuilds what is lost or damaged, and writes each rebuilt data
piece and recovery file whole under a temporary name before it takes the final one. With
--check it only says what it found. Exit status: 0 when the set is (now) whole, 1 when more
is lost than can be rebuilt (then nothing is written), 2 for wrong usage.

It follows docs/FORMAT.md and needs only Python 3's standard library. It is written to be
read, not to be fast: every byte of the set passes through it once, a cell at a time.
"""

import hashlib
import os
import re
import stat
import struct
import sys

# --- CRC-64/XZ: polynomial 0x42F0E1EBA9EA3693 reflected, all ones in and out ----------

CRC_TABLE = []
for byte in range(256):
    crc = byte
    for _ in range(8):
        crc = (crc >> 1) ^ 0xC96C5795D7870F42 if crc & 1 else crc >> 1
    CRC_TABLE.append(crc)


def crc64(data, crc=0):
    crc ^= 0xFFFFFFFFFFFFFFFF
    table = CRC_TABLE
    for b in data:
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8)
    return crc ^ 0xFFFFFFFFFFFFFFFF


# --- GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1 (0x11D) ------------------------------------

EXP = [0] * 512
LOG = [0] * 256
x = 1
for i in range(255):
    EXP[i] = x
    LOG[x] = i
    x <<= 1
    if x & 0x100:
        x ^= 0x11D
for i in range(255, 512):
    EXP[i] = EXP[i - 255]


def gf_mul(a, b):
    return 0 if a == 0 or b == 0 else EXP[LOG[a] + LOG[b]]


def gf_inv(a):
    return EXP[255 - LOG[a]]


MUL_TABLES = {}


def scale(coefficient, data):
    """coefficient * data, byte by byte, through a translation table."""
    if coefficient not in MUL_TABLES:
        MUL_TABLES[coefficient] = bytes(gf_mul(coefficient, v) for v in range(256))
    return data.translate(MUL_TABLES[coefficient])


def add(a, b):
    """a + b in GF(2^8), byte by byte: exclusive or, of two strings of one length."""
    return (int.from_bytes(a, "little") ^ int.from_bytes(b, "little")).to_bytes(len(a), "little")


def coefficient(width, r, t):
    """C[r][t] = 1 / ((kmax + r) XOR t): the Cauchy matrix of docs/FORMAT.md."""
    return gf_inv((width + r) ^ t)


def invert(matrix):
    """The inverse of a square matrix over GF(2^8), by Gauss-Jordan elimination."""
    n = len(matrix)
    rows = [list(row) + [1 if i == j else 0 for j in range(n)] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = next(i for i in range(col, n) if rows[i][col] != 0)
        rows[col], rows[pivot] = rows[pivot], rows[col]
        factor = gf_inv(rows[col][col])
        rows[col] = [gf_mul(factor, v) for v in rows[col]]
        for i in range(n):
            if i != col and rows[i][col] != 0:
                f = rows[i][col]
                rows[i] = [v ^ gf_mul(f, w) for v, w in zip(rows[i], rows[col])]
    return [row[n:] for row in rows]


# --- The header and the layout ----------------------------------------------------------

HEADER = struct.Struct("<8sHHHH16sQQQHH4sQQQQQQQQQQQH")  # up to the name's length
# After the name in version 2: the modification time's seconds (signed) and nanoseconds,
# and the permission bits.
ATTRIBUTES = struct.Struct("<qII")
MAGIC = b"TESMRECV"


def ceil_div(a, b):
    return -(-a // b)


class Layout:
    """Where every byte lies, from S, L, N, G, W, K (docs/FORMAT.md, "The layout")."""

    def __init__(self, S, L, N, G, W, K):
        self.S, self.L, self.N, self.G, self.W, self.K = S, L, N, G, W, K
        self.n = S // L + 1
        self.kmax = ceil_div(self.n, G)
        self.Lp = S if self.n == 1 else L
        self.Cn = ceil_div(self.Lp, W)
        self.T = N * G * self.Cn
        self.R = ceil_div(self.T, K) if self.T > 0 else N
        self.record = 8 * (self.kmax + 2)

    def valid(self):
        return (1 <= self.L < 2**62 and self.S < 2**62 and 1 <= self.N <= 255
                and 1 <= self.G <= self.n and self.kmax + self.N <= 256 and self.W >= 1
                and (self.Lp == 0 or self.W <= self.Lp) and self.T < 2**62 and self.K >= 1
                and (self.T == 0 or self.K <= self.G * self.Cn)
                and self.R <= (2 * self.n + 1) * self.N)

    def length_of(self, i):
        return self.L if i < self.n - 1 else self.S - (self.n - 1) * self.L

    def piece_at(self, g, t):
        i = g + t * self.G
        return i if i < self.n else None

    def stripe_width(self, c):
        return min(self.W, self.Lp - c * self.W)

    def cell_length(self, i, c):
        return max(0, min(self.W, self.length_of(i) - c * self.W))

    def cell_index(self, r, c, g):
        return (r * self.Cn + c) * self.G + g

    def cell_at(self, j):
        rc = j // self.G
        return rc // self.Cn, rc % self.Cn, j % self.G

    def first_cell(self, q):
        return min(self.T, q * self.K)

    def cell_count(self, q):
        return min(self.K, self.T - self.first_cell(q))

    def last_stripe_cells_below(self, x):
        """How many of the cells 0 .. x-1 lie in a row's last, shorter stripe."""
        if self.Cn == 0:
            return 0
        rc = x // self.G
        return rc // self.Cn * self.G + (x % self.G if rc % self.Cn == self.Cn - 1 else 0)

    def payload_before(self, j):
        """The bytes of the cells of j's file before j: each W, but the last stripe's."""
        first = self.first_cell(j // self.K)
        short = self.W - self.stripe_width(self.Cn - 1)
        return (j - first) * self.W - short * (self.last_stripe_cells_below(j)
                                               - self.last_stripe_cells_below(first))

    def payload_length(self, q):
        count = self.cell_count(q)
        if count == 0:
            return 0
        last = self.first_cell(q) + count - 1
        return self.payload_before(last) + self.stripe_width(self.cell_at(last)[1])


def plan(S, L, N, H):
    """(G, W, K) as a split plans them (docs/FORMAT.md, "The plan"), or None."""
    n = S // L + 1
    G = ceil_div(n, 256 - N)
    kmax = ceil_div(n, G)
    Lp = S if n == 1 else L
    if Lp == 0:
        return G, 1, 1
    if L < 65536:
        return G, Lp, G
    record = 8 * (kmax + 2)
    widths = [Lp] + [1 << s for s in range(20, 11, -1) if (1 << s) < Lp]
    best = None
    for W in widths:
        if L <= H:
            break
        Cn = ceil_div(Lp, W)
        per = min(G * Cn, (L - H) // (W + record))
        if per == 0:
            continue
        files = ceil_div(N * G * Cn, per)
        if best is None or files < best[0]:
            best = (files, W)
    if best is None:
        return None
    files, W = best
    return G, W, ceil_div(N * G * ceil_div(Lp, W), files)


class LaterFormat(ValueError):
    pass


class Header:
    def __init__(self, data):
        """Parses and checks a header; raises ValueError when it is not usable."""
        if len(data) < HEADER.size or data[:8] != MAGIC:
            raise ValueError("not a recovery file")
        f = HEADER.unpack_from(data)
        (_, version, self.length, field, matrix, self.set_id, S, L, n, N, kmax, reserved,
         G, W, Cn, K, R, T, self.file, cells, payload_at, payload, record, name_length) = f
        if version > 2:
            raise LaterFormat("format version %d" % version)
        if version not in (1, 2):
            raise ValueError("format version %d" % version)
        # Version 2 holds the source's modification time and mode after the name.
        extra = ATTRIBUTES.size if version == 2 else 0
        if not HEADER.size + name_length + extra + 8 == self.length <= len(data):
            raise ValueError("damaged header")
        body = self.length - 8
        if crc64(data[:body]) != int.from_bytes(data[body:self.length], "little"):
            raise ValueError("damaged header")
        self.layout = Layout(S, L, N, G, W, K)
        lay = self.layout
        if (field, matrix, reserved) != (0x11D, 1, b"\0" * 4) or not lay.valid():
            raise ValueError("damaged header")
        if not self.file < lay.R:
            raise ValueError("damaged header")
        if lay.L >= 2**62 or lay.S >= 2**62 or plan(S, L, N, self.length) != (G, W, K):
            raise ValueError("damaged header: not the planned layout")
        derived = (lay.n, lay.kmax, lay.Cn, lay.R, lay.T, lay.cell_count(self.file),
                   self.length + lay.cell_count(self.file) * lay.record,
                   lay.payload_length(self.file), lay.record)
        if derived != (n, kmax, Cn, R, T, cells, payload_at, payload, record):
            raise ValueError("damaged header")
        self.name = data[HEADER.size:HEADER.size + name_length]
        self.attributes = None
        if version == 2:
            seconds, nanoseconds, mode = ATTRIBUTES.unpack_from(data, HEADER.size + name_length)
            if nanoseconds >= 10**9 or mode & ~0o777:
                raise ValueError("damaged header")
            self.attributes = (seconds, nanoseconds, mode)
        self.data = data[:self.length]

    def same_set(self, other):
        """Every field but the file number and what follows from it."""
        return (self.layout.__dict__ == other.layout.__dict__ and self.set_id == other.set_id
                and self.name == other.name and self.attributes == other.attributes)

    def bytes_for(self, q):
        """This header as file q's: the same fields with q's own numbers."""
        lay = self.layout
        data = bytearray(self.data)
        struct.pack_into("<QQQQ", data, 112, q, lay.cell_count(q),
                         self.length + lay.cell_count(q) * lay.record, lay.payload_length(q))
        body = self.length - 8
        data[body:] = crc64(data[:body]).to_bytes(8, "little")
        return bytes(data)


# --- The set on the disk ----------------------------------------------------------------

def read_at(path, offset, length):
    """Exactly length bytes of path from offset, or None."""
    try:
        with open(path, "rb") as f:
            f.seek(offset)
            data = f.read(length)
    except OSError:
        return None
    return data if len(data) == length else None


def regular(path):
    """Whether path is a regular file (following a link), looked at without opening it."""
    try:
        return stat.S_ISREG(os.stat(path).st_mode)
    except OSError:
        return False


def read_header(path):
    """The first bytes of a regular file, opened without waiting (a FIFO is no file)."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise OSError("not a regular file")
        return os.pread(fd, HEADER.size + ATTRIBUTES.size + 1024 + 8, 0)
    finally:
        os.close(fd)


def find_descriptions(base):
    """{description: {q: header}} of the recovery files that are evidence, and the numbers of
    those of a later format (docs/FORMAT.md, "Which split the set is", step 1)."""
    folder, key = os.path.split(base)
    folder = folder or "."
    pattern = re.compile(re.escape(key) + r"\.dpr(0|[1-9][0-9]*)$")
    folder_st = os.stat(folder)
    shared = folder_st.st_mode & stat.S_ISVTX and folder_st.st_mode & stat.S_IWOTH
    descriptions, later = {}, []
    for name in os.listdir(folder):
        m = pattern.match(name)
        if not m:
            continue
        q = int(m.group(1))
        path = os.path.join(folder, name)
        if shared and os.lstat(path).st_uid not in (os.geteuid(), folder_st.st_uid):
            print("not evidence (another user's): %s" % path)
            continue
        if not regular(path):
            continue
        try:
            h = Header(read_header(path))
        except LaterFormat:
            later.append(q)
            continue
        except (OSError, ValueError):
            continue
        lay = h.layout
        described = (lay.S, lay.L, lay.N, lay.G, lay.W, lay.K, h.set_id, h.name, h.attributes)
        files = descriptions.setdefault(described, {})
        if h.file == q:
            files[q] = h
    if len(descriptions) > 8:
        descriptions = {}
    return descriptions, sorted(later)


def unescape(name):
    """sha256sum's escapes undone: only \\\\, \\n and \\r exist; None for any other."""
    out, i = bytearray(), 0
    while i < len(name):
        if name[i:i + 1] != b"\\":
            out += name[i:i + 1]
        elif name[i + 1:i + 2] in (b"\\", b"n", b"r"):
            out += {b"\\": b"\\", b"n": b"\n", b"r": b"\r"}[name[i + 1:i + 2]]
            i += 1
        else:
            return None
        i += 1
    return bytes(out)


def read_list(base, n):
    """{piece: digest} of the checksum list NAME.dp.sha256, when it lists pieces 0 .. n-1."""
    folder, key = os.path.split(base)
    if not regular(base + ".dp.sha256"):
        return {}
    with open(base + ".dp.sha256", "rb") as f:
        lines = f.read().split(b"\n")
    digests = {}
    pattern = re.compile(re.escape(key.encode()) + rb"\.dp(0|[1-9][0-9]*)$")
    for line in lines:
        line = line.rstrip(b"\r")
        escaped = line.startswith(b"\\")
        if escaped:
            line = line[1:]
        if len(line) < 67:
            continue
        name = unescape(line[66:]) if escaped else line[66:]
        m = pattern.match(name or b"")
        if m:
            digests[int(m.group(1))] = line[:64].decode("ascii", "replace").lower()
    return digests if sorted(digests) == list(range(n)) else {}


class RecoverySet:
    def __init__(self, base, files):
        """The set as the description that files (its {q: header}) hold."""
        self.base = base
        self.header = next(iter(files.values()))
        self.layout = self.header.layout
        self.usable = set(files)
        self.records = {}  # cell number: its record, or None, once read

    def plausible(self):
        """docs/FORMAT.md, "Which split the set is", step 2."""
        lay = self.layout
        folder, key = os.path.split(self.base)
        pattern = re.compile(re.escape(key) + r"\.dp(0|[1-9][0-9]*)$")
        present, misfit, last_there = 0, 0, False
        for name in os.listdir(folder or "."):
            m = pattern.match(name)
            if not m or int(m.group(1)) >= lay.n or not regular(self.piece(int(m.group(1)))):
                continue
            i = int(m.group(1))
            present += 1
            last_there = last_there or i == lay.n - 1
            misfit += os.path.getsize(self.piece(i)) != lay.length_of(i)
        missing = lay.n - present
        parity = 0
        for q in self.usable:
            size = os.path.getsize(self.recovery(q))
            records = self.header.length + lay.cell_count(q) * lay.record
            for j in range(lay.first_cell(q), lay.first_cell(q) + lay.cell_count(q)):
                k = j - lay.first_cell(q)
                if (self.header.length + (k + 1) * lay.record > size or
                        records + lay.payload_before(j) + lay.stripe_width(lay.cell_at(j)[1]) > size):
                    break
                parity += 1
        empty_last_lost = not last_there and lay.length_of(lay.n - 1) == 0
        return (missing - empty_last_lost <= parity + 1000
                and missing + misfit <= (lay.N + 1) * lay.G + 1000)

    def piece(self, i):
        return "%s.dp%d" % (self.base, i)

    def recovery(self, q):
        return "%s.dpr%d" % (self.base, q)

    def record(self, j):
        """(data CRCs, parity CRC) of parity cell j, or None; each read once."""
        if j not in self.records:
            self.records[j] = self.read_record(j)
        return self.records[j]

    def read_record(self, j):
        lay = self.layout
        q = j // lay.K
        if q not in self.usable:
            return None
        data = read_at(self.recovery(q), self.header.length + (j - lay.first_cell(q)) * lay.record,
                       lay.record)
        if data is None:
            return None
        body = lay.record - 8
        if crc64(data[:body], crc64(j.to_bytes(8, "little"))) != int.from_bytes(data[body:], "little"):
            return None
        crcs = [int.from_bytes(data[8 * t:8 * t + 8], "little") for t in range(lay.kmax + 1)]
        return crcs[:-1], crcs[-1]

    def parity(self, j):
        """The bytes of parity cell j if they match their record, else None."""
        lay = self.layout
        q = j // lay.K
        rec = self.record(j)
        if rec is None:
            return None
        offset = self.header.length + lay.cell_count(q) * lay.record + lay.payload_before(j)
        data = read_at(self.recovery(q), offset, lay.stripe_width(lay.cell_at(j)[1]))
        return data if data is not None and crc64(data) == rec[1] else None

    def data_crcs(self, c, g):
        for r in range(self.layout.N):
            rec = self.record(self.layout.cell_index(r, c, g))
            if rec is not None:
                return rec[0]
        return None

    def check(self):
        """{piece: set of lost stripes} for every piece not whole (lengths included), the data
        bytes whose CRC the records confirm, and the pieces with a cell they contradict."""
        lay = self.layout
        damaged = {}
        self.matched, self.contradicted = 0, set()
        for i in range(lay.n):
            g, t = i % lay.G, i // lay.G
            lost = set()
            try:
                size = os.path.getsize(self.piece(i))
            except OSError:
                size = None
            if size is not None and not regular(self.piece(i)):
                size = None  # a FIFO or a folder under a piece's name is no piece
            for c in range(ceil_div(lay.length_of(i), lay.W)):
                length = lay.cell_length(i, c)
                data = read_at(self.piece(i), c * lay.W, length) if size is not None else None
                crcs = self.data_crcs(c, g)
                if data is not None and crcs is not None and crc64(data) != crcs[t]:
                    self.contradicted.add(i)
                if data is None or (crcs is not None and crc64(data) != crcs[t]):
                    lost.add(c)
                elif crcs is not None:
                    self.matched += length
            if lost or size != lay.length_of(i):
                damaged[i] = lost
        return damaged

    def rebuild(self, damaged):
        """{(piece, stripe): bytes} for every lost cell; raises ValueError when it cannot."""
        lay = self.layout
        units = {}
        for i, stripes in damaged.items():
            for c in stripes:
                units.setdefault((c, i % lay.G), []).append(i // lay.G)
        rebuilt = {}
        for (c, g), lost in sorted(units.items()):
            lost.sort()
            width = lay.stripe_width(c)
            rows, parity = [], []
            for r in range(lay.N):
                if len(rows) == len(lost):
                    break
                p = self.parity(lay.cell_index(r, c, g))
                if p is not None:
                    rows.append(r)
                    parity.append(p)
            if len(rows) < len(lost):
                raise ValueError([lay.piece_at(g, t) for t in lost])
            # s_b = p_{r_b} + sum over the kept positions j of C[r_b][j] x_j.
            sums = list(parity)
            for t in range(lay.kmax):
                i = lay.piece_at(g, t)
                if t in lost or i is None or lay.cell_length(i, c) == 0:
                    continue
                cell = read_at(self.piece(i), c * lay.W, lay.cell_length(i, c))
                cell = cell + bytes(width - len(cell))
                for b, r in enumerate(rows):
                    sums[b] = add(sums[b], scale(coefficient(lay.kmax, r, t), cell))
            # x_E = A^-1 s, with A[b][a] = C[r_b][E_a].
            inverse = invert([[coefficient(lay.kmax, r, t) for t in lost] for r in rows])
            crcs = self.data_crcs(c, g)
            for a, t in enumerate(lost):
                value = bytes(width)
                for b in range(len(rows)):
                    value = add(value, scale(inverse[a][b], sums[b]))
                i = lay.piece_at(g, t)
                cell = value[:lay.cell_length(i, c)]
                if crcs is not None and crc64(cell) != crcs[t]:
                    raise ValueError([i])
                rebuilt[(i, c)] = cell
        return rebuilt

    def encode_file(self, q, piece_bytes):
        """The whole of recovery file q, coded from the (repaired) data."""
        lay = self.layout
        records, payload = [], []
        for j in range(lay.first_cell(q), lay.first_cell(q) + lay.cell_count(q)):
            r, c, g = lay.cell_at(j)
            width = lay.stripe_width(c)
            value, crcs = bytes(width), []
            for t in range(lay.kmax):
                i = lay.piece_at(g, t)
                cell = b"" if i is None else piece_bytes(i, c)
                crcs.append(crc64(cell))
                value = add(value, scale(coefficient(lay.kmax, r, t), cell + bytes(width - len(cell))))
            body = b"".join(v.to_bytes(8, "little") for v in crcs + [crc64(value)])
            records.append(body + crc64(body, crc64(j.to_bytes(8, "little"))).to_bytes(8, "little"))
            payload.append(value)
        return self.header.bytes_for(q) + b"".join(records) + b"".join(payload)


def replace(path, data):
    """Writes path whole under a temporary name, on the disk, then takes the name."""
    folder, name = os.path.split(path)
    temporary = os.path.join(folder or ".", "." + name + ".rebuild")
    with open(temporary, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)


def lost_bytes(lay, damaged):
    return sum(lay.cell_length(i, c) for i, stripes in damaged.items() for c in stripes)


def choose(base):
    """The set as the description the data bears out best (docs/FORMAT.md, "Which split the
    set is"), with its check; or the reason there is none."""
    descriptions, later = find_descriptions(base)
    best, tied = None, []
    for files in descriptions.values():
        if not files:
            continue
        rs = RecoverySet(base, files)
        if not rs.plausible():
            continue
        damaged = rs.check()
        if rs.matched == 0 and rs.contradicted:
            continue  # another source's split: no byte there is as its records say
        digests = read_list(base, rs.layout.n)
        if any(hashlib.sha256(open(rs.piece(i), "rb").read()).hexdigest() == digests.get(i)
               for i in rs.contradicted):
            continue  # it calls damaged a piece the checksum list calls intact
        score = (rs.matched, -lost_bytes(rs.layout, damaged))
        if best is None or score > best[0]:
            best, tied = (score, rs, damaged), []
        elif score == best[0]:
            tied.append(rs)
    if best is None:
        raise SystemExit("no usable recovery file beside %s" % base)
    # Splits of the same bytes rebuild alike: one that agrees with the one taken on the CRC
    # of every lost cell is no choice at all.
    rs, damaged = best[1], best[2]

    def lost_crcs(other):
        lay = other.layout
        crcs = [other.data_crcs(c, i % lay.G) for i in sorted(damaged) for c in sorted(damaged[i])]
        return [None if x is None else x[i // lay.G] for x, (i, c) in
                zip(crcs, [(i, c) for i in sorted(damaged) for c in sorted(damaged[i])])]

    mine = lost_crcs(rs)
    tied = [t for t in tied if t.layout.__dict__ != rs.layout.__dict__ or None in mine
            or lost_crcs(t) != mine]
    return rs, damaged, tied, later


def main(argv):
    args = [a for a in argv[1:] if a != "--check"]
    if len(args) != 1:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    base = re.sub(r"\.dpr?(0|[1-9][0-9]*)$", "", args[0])
    rs, damaged, tied, later = choose(base)
    lay = rs.layout
    if tied:
        names = sorted(rs.recovery(q) for other in [rs] + tied for q in other.usable)
        print("recovery files of splits the data cannot tell apart: " + ", ".join(names))
        if damaged:
            return 1
    files = [q for q in range(lay.R)
             if q not in rs.usable
             or os.path.getsize(rs.recovery(q)) != rs.header.length + lay.cell_count(q) * lay.record
             + lay.payload_length(q)
             or any(rs.parity(j) is None
                    for j in range(lay.first_cell(q), lay.first_cell(q) + lay.cell_count(q)))]
    for i in sorted(damaged):
        print("damaged or missing: %s" % rs.piece(i))
    for q in files:
        print("damaged or missing: %s" % rs.recovery(q))
    try:
        rebuilt = rs.rebuild(damaged)
    except ValueError as lost:
        print("beyond repair: " + ", ".join(rs.piece(i) for i in lost.args[0]))
        return 1

    def cell(i, c):
        if (i, c) in rebuilt:
            return rebuilt[(i, c)]
        length = lay.cell_length(i, c)
        return read_at(rs.piece(i), c * lay.W, length) if length > 0 else b""

    # With a checksum list, a rebuilt piece must be the one it names: else the recovery
    # files rebuilt another version of it.
    digests = read_list(base, lay.n)
    for i in sorted(damaged) if digests else []:
        whole = b"".join(cell(i, c) for c in range(ceil_div(lay.length_of(i), lay.W)))
        if hashlib.sha256(whole).hexdigest() != digests[i]:
            print("rebuilt, but not as the checksum list says: %s" % rs.piece(i))
            return 1
    if "--check" in argv:
        print("whole" if not damaged and not files else "can be rebuilt")
        return 0
    if tied or later:
        # Which split to write is not known, or a later format's file would be rewritten.
        for q in later:
            print("of a later format, left alone: %s" % rs.recovery(q))
        return 1 if files or damaged else 0

    for i in sorted(damaged):
        replace(rs.piece(i), b"".join(cell(i, c) for c in range(ceil_div(lay.length_of(i), lay.W))))
        print("rebuilt: %s" % rs.piece(i))
    for q in files:
        replace(rs.recovery(q), rs.encode_file(q, cell))
        print("rebuilt: %s" % rs.recovery(q))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
