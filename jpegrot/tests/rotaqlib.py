"""Helpers shared by the rotaq_cui tests: fixture images, the JPEG and TIFF structure readers,
the independent expectation built with jpegtran, and running the program.

Every expectation here is computed from the input and libjpeg-turbo's tools (cjpeg, djpeg, jpegtran),
never from rotaq_cui itself.
"""

import dataclasses
import os
import struct
import subprocess
import tempfile
import unittest

ROTAQ = os.environ.get("ROTAQ_CUI", "")


# ---------------------------------------------------------------- modes

@dataclasses.dataclass(frozen=True)
class Mode:
    name: str
    option: str | None          # rotaq_cui option; None is rmNone, reached through -a on a file without EXIF
    jpegtran: tuple             # jpegtran arguments of the same transform
    quarter: bool               # exchanges width and height
    trims_width: bool           # brings the input's right edge to the start of the output
    trims_height: bool          # brings the input's bottom edge to the start of the output


MODES = [
    Mode("none", None, (), False, False, False),
    Mode("right90", "-r", ("-rotate", "90"), True, False, True),
    Mode("left90", "-l", ("-rotate", "270"), True, True, False),
    Mode("rotate180", "-t", ("-rotate", "180"), False, True, True),
    Mode("mirror_lr", "-mlr", ("-flip", "horizontal"), False, True, False),
    Mode("mirror_tb", "-mtb", ("-flip", "vertical"), False, False, True),
]
MODE = {m.name: m for m in MODES}


def mode_args(mode):
    """Command-line options selecting mode (rmNone: automatic mode on a file that has no orientation)."""
    return [mode.option] if mode.option else ["-a"]


# ---------------------------------------------------------------- fixture images

def make_pnm(width, height, gray=False, seed=1):
    """A deterministic picture with gradients, edges and fine noise, so every block has AC coefficients."""
    channels = 1 if gray else 3
    data = bytearray()
    state = seed * 2654435761 & 0xFFFFFFFF
    for y in range(height):
        for x in range(width):
            for c in range(channels):
                state = (state * 1103515245 + 12345) & 0x7FFFFFFF
                noise = (state >> 16) % 23
                edge = 90 if ((x // 5 + y // 7 + c) % 3 == 0) else 0
                value = (x * (7 + c * 5) + y * (3 + c * 11) + edge + noise) % 256
                data.append(value)
    magic = b"P5" if gray else b"P6"
    return magic + b"\n%d %d\n255\n" % (width, height) + bytes(data)


def run_tool(args, data=None):
    result = subprocess.run(args, input=data, capture_output=True, check=False)
    if result.returncode != 0:
        raise RuntimeError(f"{args[0]} failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return result.stdout


def cjpeg(pnm, *args):
    return run_tool(["cjpeg", *args], pnm)


def djpeg(jpeg):
    """Decoded samples (PPM/PGM with header). Any libjpeg warning about the data counts as a failure."""
    result = subprocess.run(["djpeg"], input=jpeg, capture_output=True, check=False)
    if result.returncode != 0 or result.stderr:
        raise AssertionError(f"djpeg rejected the data ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return result.stdout


def jpegtran(jpeg, *args):
    return run_tool(["jpegtran", "-copy", "none", *args], jpeg)


# Sampling layouts: name -> cjpeg arguments, (Hmax, Vmax).
SAMPLINGS = {
    "444": (("-sample", "1x1"), (1, 1)),
    "422": (("-sample", "2x1"), (2, 1)),
    "420": (("-sample", "2x2"), (2, 2)),
    "440": (("-sample", "1x2"), (1, 2)),
    "411": (("-sample", "4x1"), (4, 1)),
    "gray": (("-grayscale",), (1, 1)),
}


def make_jpeg(width, height, sampling, *extra, quality=85, seed=1):
    args, _ = SAMPLINGS[sampling]
    gray = sampling == "gray"
    return cjpeg(make_pnm(width, height, gray, seed), "-quality", str(quality), *args, *extra)


# ---------------------------------------------------------------- JPEG structure

@dataclasses.dataclass
class Segment:
    marker: int       # 0xFFxx
    start: int        # offset of the marker
    end: int          # offset just past the segment

    def bytes_of(self, data):
        return data[self.start:self.end]

    def payload(self, data):
        return data[self.start + 4:self.end]


def segments(data):
    """Marker segments from SOI up to and including SOS; the entropy-coded data follows the last one."""
    assert data[:2] == b"\xff\xd8", "no SOI"
    result, pos = [], 2
    while pos + 4 <= len(data):
        marker, length = struct.unpack(">HH", data[pos:pos + 4])
        result.append(Segment(marker, pos, pos + 2 + length))
        pos += 2 + length
        if marker == 0xFFDA:
            break
    return result


def find_segment(data, marker):
    return next(s for s in segments(data) if s.marker == marker)


@dataclasses.dataclass
class Frame:
    width: int
    height: int
    components: list   # (id, H, V, Tq)

    @property
    def hmax(self):
        return max(c[1] for c in self.components)

    @property
    def vmax(self):
        return max(c[2] for c in self.components)


def frame(data):
    sof = find_segment(data, 0xFFC0)
    p = sof.start + 4
    height, width, count = struct.unpack(">HHB", data[p + 1:p + 6])
    comps = []
    for i in range(count):
        cid, sampling, tq = data[p + 6 + 3 * i:p + 9 + 3 * i]
        comps.append((cid, sampling >> 4, sampling & 15, tq))
    return Frame(width, height, comps)


def with_frame_size(data, width, height):
    """The same file with the frame header declaring another size."""
    sof = find_segment(data, 0xFFC0)
    out = bytearray(data)
    out[sof.start + 5:sof.start + 9] = struct.pack(">HH", height, width)
    return bytes(out)


def entropy_data(data):
    """Bytes after the SOS header up to the EOI marker."""
    sos = segments(data)[-1]
    assert sos.marker == 0xFFDA
    end = data.rindex(b"\xff\xd9")
    return data[sos.end:end]


def scan_markers(data):
    """Markers other than stuffing found inside the entropy-coded data, in order."""
    scan = entropy_data(data)
    return [0xFF00 | scan[i + 1] for i in range(len(scan) - 1) if scan[i] == 0xFF and scan[i + 1] != 0]


def huffman_tables(data):
    """{(class, id): number of codes} over every DHT segment before the scan."""
    tables = {}
    for seg in segments(data):
        if seg.marker != 0xFFC4:
            continue
        body, p = seg.payload(data), 0
        while p < len(body):
            tc_th = body[p]
            n = sum(body[p + 1:p + 17])
            tables[(tc_th >> 4, tc_th & 15)] = n
            p += 17 + n
    return tables


def insert_segment(data, index, marker, payload):
    """Insert a marker segment before the index-th segment (0 = right after SOI)."""
    segs = segments(data)
    at = segs[index].start if index < len(segs) else len(data)
    return data[:at] + struct.pack(">HH", marker, len(payload) + 2) + payload + data[at:]


def remove_segments(data, marker):
    out, pos = bytearray(data[:2]), 2
    for seg in segments(data):
        out += data[pos:seg.start]
        if seg.marker != marker:
            out += seg.bytes_of(data)
        pos = seg.end
    return bytes(out + data[pos:])


def mcu_grid(fr):
    """(MCUs per row, MCU rows) of the input."""
    mw, mh = 8 * fr.hmax, 8 * fr.vmax
    return (fr.width + mw - 1) // mw, (fr.height + mh - 1) // mh


# ---------------------------------------------------------------- expected results

def output_size(fr, mode, trim):
    """(width, height) of the frame rotaq_cui writes: partial MCU edges that a mode brings to the
    start of the output are dropped with -mcu, kept otherwise; quarter turns exchange the two."""
    width, height = fr.width, fr.height
    if trim and mode.trims_width:
        width -= width % (8 * fr.hmax)
    if trim and mode.trims_height:
        height -= height % (8 * fr.vmax)
    return (height, width) if mode.quarter else (width, height)


def expected_jpeg(data, mode, trim):
    """An independently transformed file whose decoded samples rotaq_cui's output must reproduce.

    With -mcu this is jpegtran -trim. Without it rotaq_cui transforms the whole coded MCU grid,
    padding blocks included, and keeps the declared size; jpegtran cannot do that directly, so the
    frame is declared at the padded size, transformed with -perfect, and declared back at the size
    rotaq_cui writes (the decoder then cuts at the right and bottom exactly as it does for rotaq_cui).
    """
    fr = frame(data)
    # jpegtran drops the restart interval unless told; with it, and with the standard Huffman tables that
    # both programs then use, its entropy-coded data is what rotaq_cui must write byte for byte.
    dri = [s.payload(data) for s in segments(data) if s.marker == 0xFFDD]
    restart = ("-restart", "%dB" % int.from_bytes(dri[0], "big")) if dri else ()
    if trim:
        return jpegtran(data, "-trim", *restart, *mode.jpegtran)
    per_row, rows = mcu_grid(fr)
    padded = with_frame_size(data, per_row * 8 * fr.hmax, rows * 8 * fr.vmax)
    transformed = jpegtran(padded, "-perfect", *restart, *mode.jpegtran)
    return with_frame_size(transformed, *output_size(fr, mode, trim))


def progress_text(fr, mode, trim):
    """The exact progress output for one file: start text, backspace-separated percentages, completion."""
    per_row, rows = mcu_grid(fr)
    out_rows = per_row if mode.quarter else rows
    width, height = fr.width, fr.height
    out_w, out_h = output_size(fr, mode, trim)
    if mode.quarter:
        out_w, out_h = out_h, out_w
    top_skipped = (out_w != width) if mode.quarter else (out_h != height)
    total = rows + out_rows
    steps = [0] + list(range(rows)) + [rows + i for i in range(1 if top_skipped else 0, out_rows)]
    text, last = "処理を開始します : 00%", total
    for step in steps:
        percent = step * 100 // total
        if percent == last:
            continue
        last = percent
        if percent < 100:
            text += "\b\b\b%02d%%" % percent
    return text + "\b\b\b100%... 完了しました"


# ---------------------------------------------------------------- TIFF / EXIF

@dataclasses.dataclass
class Entry:
    tag: int
    type: int
    count: int
    offset: int       # offset of the 12-byte entry inside the TIFF data
    raw_value: bytes  # the 4 value bytes


@dataclasses.dataclass
class Exif:
    tiff: bytes
    order: str        # "<" little-endian, ">" big-endian
    ifd0: dict
    exif_ifd: dict
    ifd1: dict

    def value(self, entry):
        if entry.type == 3:
            return struct.unpack(self.order + "H", entry.raw_value[:2])[0]
        return struct.unpack(self.order + "I", entry.raw_value)[0]

    def rational(self, entry):
        off = self.value(entry)
        return struct.unpack(self.order + "II", self.tiff[off:off + 8])

    def thumbnail(self):
        off = self.value(self.ifd1[0x0201])
        return self.tiff[off:off + self.value(self.ifd1[0x0202])]


def read_ifd(tiff, order, offset):
    count = struct.unpack(order + "H", tiff[offset:offset + 2])[0]
    entries = {}
    for i in range(count):
        p = offset + 2 + 12 * i
        tag, typ, cnt = struct.unpack(order + "HHI", tiff[p:p + 8])
        entries[tag] = Entry(tag, typ, cnt, p, tiff[p + 8:p + 12])
    link = struct.unpack(order + "I", tiff[offset + 2 + 12 * count:offset + 6 + 12 * count])[0]
    return entries, link


def parse_exif(app1_payload):
    assert app1_payload[:6] == b"Exif\0\0"
    tiff = app1_payload[6:]
    order = "<" if tiff[:2] == b"II" else ">"
    ifd0, ifd1_offset = read_ifd(tiff, order, struct.unpack(order + "I", tiff[4:8])[0])
    exif_offset = struct.unpack(order + "I", ifd0[0x8769].raw_value)[0]
    exif_ifd, _ = read_ifd(tiff, order, exif_offset)
    ifd1, _ = read_ifd(tiff, order, ifd1_offset) if ifd1_offset else ({}, 0)
    return Exif(tiff, order, ifd0, exif_ifd, ifd1)


def exif_segment(data):
    return next(s for s in segments(data) if s.marker == 0xFFE1 and s.payload(data)[:4] == b"Exif")


def with_long_entry(data, tag_path, value):
    """The file with one SHORT entry of its EXIF rewritten as a LONG of the given value."""
    seg = exif_segment(data)
    exif = parse_exif(seg.payload(data))
    entry = getattr(exif, tag_path[0])[tag_path[1]]
    tiff = bytearray(exif.tiff)
    tiff[entry.offset + 2:entry.offset + 12] = struct.pack(exif.order + "HII", 4, 1, value)
    return data[:seg.start + 10] + bytes(tiff) + data[seg.end:]


def exiftool(path, *args):
    return run_tool(["exiftool", "-q", "-q", "-overwrite_original", *args, str(path)])


# ---------------------------------------------------------------- running rotaq_cui

@dataclasses.dataclass
class Run:
    code: int
    out: str


def rotaq(*args, cwd=None):
    result = subprocess.run([ROTAQ, *map(str, args)], cwd=cwd, capture_output=True, check=False, timeout=120)
    return Run(result.returncode, result.stdout.decode("utf-8"))


class RotaqTestCase(unittest.TestCase):
    """Gives every test a fresh working folder."""

    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if not ROTAQ or not os.path.exists(ROTAQ):
            raise unittest.SkipTest("ROTAQ_CUI does not name the built program")

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="rotaq-")
        self.dir = self._dir.name
        self.addCleanup(self._dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def folder_listing(self, sub="."):
        return sorted(os.listdir(self.path(sub)))

    def assertSameSamples(self, actual, expected, msg=None):
        a, e = djpeg(actual), djpeg(expected)
        if a != e:
            self.fail((msg or "") + f": decoded samples differ ({a[:20]!r} vs {e[:20]!r})")
