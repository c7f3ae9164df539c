#!/usr/bin/env python3
"""Speed and memory of rotaq_cui beside jpegtran (`-copy all`) in every mode on two 6000 x 4000 4:2:0
JPEG files: median CPU time (user + system, so that other work on the machine counts little) and peak
resident memory of each over several interleaved runs, their ratios, and whether both results decode to the
same samples and carry the same entropy-coded bytes.

  - texture: a detailed picture at quality 90 with a JFIF header;
  - camera: a camera-like file at quality 95: EXIF first (orientation 6, pixel dimensions, resolutions) with
    a 160 x 120 JPEG thumbnail, no JFIF header. `-a` turns it right by its orientation.

    bench_rotaq.py [--rotaq PATH] [--runs N] [--work DIR] [--modes -r,-mlr,...] [--images texture,camera]

The program defaults to $ROTAQ_CUI. The test images are generated once into the work folder (default: a
folder under /tmp) with cjpeg and exiftool and reused by later runs."""

import argparse
import hashlib
import os
import statistics
import subprocess
import sys

WIDTH, HEIGHT = 6000, 4000


def texture_row_source():
    """One long line of pixels: smooth waves, hard edges and fine noise, as in a detailed photo."""
    state, samples = 12345, bytearray()
    for x in range(WIDTH + 4096):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        wave = abs((x * 3) % 400 - 200) // 2
        edge = 50 if (x // 97) % 3 == 0 else 0
        luma = wave + edge + (state >> 16) % 12
        samples += bytes((luma + 20, (luma * 7 // 8 + x // 40 % 30), (luma * 3 // 4 + 40) % 256))
    return bytes(samples)


def write_test_image(path):
    """A 6000 x 4000 PPM built row by row: the texture line shifted per row and lit by a vertical ramp."""
    source = texture_row_source()
    ramps = [bytes(min(255, v * (64 + y % 192) // 192) for v in range(256)) for y in range(256)]
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
        for y in range(HEIGHT):
            start = 3 * ((y * 41) % 4096)
            f.write(source[start:start + 3 * WIDTH].translate(ramps[(y // 3) % 256]))


def camera_row(source, sky, y):
    """One row of the camera picture: a smooth sky over the top third, the texture below it, as RGB bytes."""
    if y < HEIGHT // 3:
        return sky[(y * 7) % 256]
    start = 3 * ((y * 29) % 4096)
    return source[start:start + 3 * WIDTH]


def write_camera_images(path, thumbnail_path):
    """The 6000 x 4000 camera picture and its 160 x 120 thumbnail (every 37.5th pixel of every 33rd row)."""
    source = texture_row_source()
    sky = []
    for shade in range(256):
        row = bytearray()
        for x in range(WIDTH):
            glow = (x * 64 // WIDTH + shade // 4) % 256
            row += bytes((90 + glow // 2, 140 + glow // 3, 200 + glow // 8))
        sky.append(bytes(row))
    with open(path, "wb") as f, open(thumbnail_path, "wb") as thumb:
        f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
        thumb.write(b"P6\n160 120\n255\n")
        for y in range(HEIGHT):
            row = camera_row(source, sky, y)
            f.write(row)
            if y % (HEIGHT // 120) == 0:
                thumb.write(b"".join(row[3 * (x * WIDTH // 160):3 * (x * WIDTH // 160) + 3] for x in range(160)))


def cjpeg(ppm, jpeg, *options):
    with open(jpeg, "wb") as out:
        subprocess.run(["cjpeg", *options, ppm], stdout=out, check=True)
    os.remove(ppm)


def prepare_texture(work):
    jpeg = os.path.join(work, "bench_6000x4000_420_q90.jpg")
    if not os.path.exists(jpeg):
        ppm = os.path.join(work, "bench.ppm")
        write_test_image(ppm)
        cjpeg(ppm, jpeg, "-quality", "90", "-sample", "2x2")
    return jpeg


def prepare_camera(work):
    jpeg = os.path.join(work, "camera_6000x4000_420_q95_exif.jpg")
    if not os.path.exists(jpeg):
        ppm, thumb_ppm = os.path.join(work, "camera.ppm"), os.path.join(work, "thumb.ppm")
        partial, thumb = jpeg + ".part", os.path.join(work, "thumb.jpg")
        write_camera_images(ppm, thumb_ppm)
        cjpeg(ppm, partial, "-quality", "95", "-sample", "2x2")
        cjpeg(thumb_ppm, thumb, "-quality", "90", "-sample", "2x1")
        subprocess.run(["exiftool", "-q", "-overwrite_original", "-JFIF:all=", "-Make=Kartolin", "-Model=bench",
                        "-Orientation#=6", "-XResolution=350", "-YResolution=350", "-ResolutionUnit=inches",
                        "-DateTimeOriginal=2024:05:01 10:00:00", "-ExifImageWidth=6000", "-ExifImageHeight=4000",
                        "-FocalPlaneXResolution=4000", "-FocalPlaneYResolution=4000",
                        "-IFD1:XResolution=72", "-IFD1:YResolution=72", "-ThumbnailImage<=" + thumb, partial],
                       check=True)
        os.remove(thumb)
        os.rename(partial, jpeg)
    return jpeg


IMAGES = {"texture": prepare_texture, "camera": prepare_camera}


# rotaq_cui option and the jpegtran options of the same transform; -a follows the camera image's orientation 6
# (a right turn) and leaves the texture image, which has no EXIF, as it is.
MODES = [
    ("-r", {"texture": ["-rotate", "90"], "camera": ["-rotate", "90"]}),
    ("-l", {"texture": ["-rotate", "270"], "camera": ["-rotate", "270"]}),
    ("-t", {"texture": ["-rotate", "180"], "camera": ["-rotate", "180"]}),
    ("-mlr", {"texture": ["-flip", "horizontal"], "camera": ["-flip", "horizontal"]}),
    ("-mtb", {"texture": ["-flip", "vertical"], "camera": ["-flip", "vertical"]}),
    ("-a", {"texture": [], "camera": ["-rotate", "90"]}),
]
TIME_GOAL, MEMORY_GOAL = 0.5, 0.8


def measure(args):
    """CPU time (user + system) in seconds and peak resident memory in MiB of one run."""
    process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{args[0]} failed: {process.stderr.read().decode(errors='replace')}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def benchmark(programs, runs):
    """Runs the programs in turn, runs times each (after one warm-up run each); median seconds and peak MiB."""
    for args in programs:
        measure(args)
    results = [[] for _ in programs]
    for _ in range(runs):
        for i, args in enumerate(programs):
            results[i].append(measure(args))
    return [(statistics.median(r[0] for r in rs), max(r[1] for r in rs), [r[0] for r in rs]) for rs in results]


def decoded_digest(path):
    """SHA-256 of the samples djpeg decodes, read in pieces: the benchmark process stays small, because on Linux
    a child's peak memory never reads lower than its parent's size at the fork."""
    digest = hashlib.sha256()
    with subprocess.Popen(["djpeg", path], stdout=subprocess.PIPE) as djpeg:
        for piece in iter(lambda: djpeg.stdout.read(1 << 20), b""):
            digest.update(piece)
    return digest.digest()


def same_samples(a, b):
    return decoded_digest(a) == decoded_digest(b)


def entropy_coded_digest(path):
    """SHA-256 of the bytes after the scan header (both programs code the same coefficients with the standard
    tables), read in pieces like decoded_digest."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        pos = 2
        while True:
            f.seek(pos)
            header = f.read(4)
            if len(header) < 4:
                return None
            pos += 2 + int.from_bytes(header[2:4], "big")
            if header[1] == 0xDA:
                break
        f.seek(pos)
        for piece in iter(lambda: f.read(1 << 20), b""):
            digest.update(piece)
    return digest.digest()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rotaq", default=os.environ.get("ROTAQ_CUI"), help="path of rotaq_cui")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--modes", help="comma-separated rotaq_cui options (default: all six)")
    parser.add_argument("--images", default="texture,camera", help="comma-separated: texture, camera")
    parser.add_argument("--work", default=os.path.join("/tmp", f"rotaq-bench-{os.getuid()}"))
    options = parser.parse_args()
    if not options.rotaq:
        parser.error("give --rotaq or set ROTAQ_CUI")
    os.makedirs(options.work, exist_ok=True)

    rotaq_out = os.path.join(options.work, "rotaq_out.jpg")
    jpegtran_out = os.path.join(options.work, "jpegtran_out.jpg")
    wanted = options.modes.split(",") if options.modes else [m[0] for m in MODES]
    failed = False
    for image in options.images.split(","):
        jpeg = IMAGES[image](options.work)
        print(f"{image}: {jpeg} ({WIDTH} x {HEIGHT}, 4:2:0, {os.path.getsize(jpeg) / 2**20:.1f} MiB)")
        print(f"CPU time (user + system), median of {options.runs} interleaved runs; peak resident memory")
        print(f"{'mode':<5} {'rotaq_cui':>18} {'jpegtran':>18}   time ratio (goal {TIME_GOAL:.2f})"
              f"   memory ratio (goal {MEMORY_GOAL:.2f})")
        for option, jpegtran_options in MODES:
            if option not in wanted:
                continue
            rotaq, jpegtran = benchmark([[options.rotaq, option, jpeg, rotaq_out],
                                         ["jpegtran", *jpegtran_options[image], "-copy", "all",
                                          "-outfile", jpegtran_out, jpeg]],
                                        options.runs)
            time_ratio, memory_ratio = rotaq[0] / jpegtran[0], rotaq[1] / jpegtran[1]
            same = same_samples(rotaq_out, jpegtran_out)
            same_scan = entropy_coded_digest(rotaq_out) == entropy_coded_digest(jpegtran_out)
            met = time_ratio <= TIME_GOAL and memory_ratio <= MEMORY_GOAL and same and same_scan
            failed = failed or not met
            print(f"{option:<5} {rotaq[0]:6.3f} s {rotaq[1]:6.1f} MiB {jpegtran[0]:6.3f} s {jpegtran[1]:6.1f} MiB"
                  f"   {time_ratio:5.2f}                  {memory_ratio:5.2f}"
                  f"{'' if same else '   results decode differently'}"
                  f"{'' if same_scan or not same else '   scan bytes differ'}{'' if met else '   GOAL MISSED'}")
        print()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
