#!/usr/bin/env python3
"""Speed and memory of rotaq_cui beside jpegtran (`-copy all`) in every mode on a 6000 x 4000 4:2:0
quality-90 JPEG: median CPU time (user + system, so that other work on the machine counts little) and peak
resident memory of each over several interleaved runs, their ratios, and whether both results decode to the
same samples.

    bench_rotaq.py [--rotaq PATH] [--runs N] [--work DIR] [--modes -r,-mlr,...]

The program defaults to $ROTAQ_CUI. The test image is generated once into the work folder (default: a
folder under /tmp) and reused by later runs."""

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


def prepare(work):
    jpeg = os.path.join(work, "bench_6000x4000_420_q90.jpg")
    if not os.path.exists(jpeg):
        ppm = os.path.join(work, "bench.ppm")
        write_test_image(ppm)
        with open(jpeg, "wb") as out:
            subprocess.run(["cjpeg", "-quality", "90", "-sample", "2x2", ppm], stdout=out, check=True)
        os.remove(ppm)
    return jpeg


# rotaq_cui option, the jpegtran options of the same transform, and the goal for the time ratio.
MODES = [
    ("-r", ["-rotate", "90"], 0.45),
    ("-l", ["-rotate", "270"], 0.45),
    ("-t", ["-rotate", "180"], 0.6),
    ("-mlr", ["-flip", "horizontal"], 0.6),
    ("-mtb", ["-flip", "vertical"], 0.6),
]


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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rotaq", default=os.environ.get("ROTAQ_CUI"), help="path of rotaq_cui")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--modes", help="comma-separated rotaq_cui options (default: all five modes)")
    parser.add_argument("--work", default=os.path.join("/tmp", f"rotaq-bench-{os.getuid()}"))
    options = parser.parse_args()
    if not options.rotaq:
        parser.error("give --rotaq or set ROTAQ_CUI")
    os.makedirs(options.work, exist_ok=True)

    jpeg = prepare(options.work)
    print(f"image: {jpeg} ({WIDTH} x {HEIGHT}, 4:2:0, quality 90, {os.path.getsize(jpeg) / 2**20:.1f} MiB)")
    rotaq_out = os.path.join(options.work, "rotaq_out.jpg")
    jpegtran_out = os.path.join(options.work, "jpegtran_out.jpg")
    wanted = options.modes.split(",") if options.modes else [m[0] for m in MODES]
    print(f"CPU time (user + system), median of {options.runs} interleaved runs; peak resident memory")
    print(f"{'mode':<5} {'rotaq_cui':>18} {'jpegtran':>18}   time ratio (goal)   memory ratio (goal 1.00)")
    failed = False
    for option, jpegtran_options, goal in MODES:
        if option not in wanted:
            continue
        rotaq, jpegtran = benchmark([[options.rotaq, option, jpeg, rotaq_out],
                                     ["jpegtran", *jpegtran_options, "-copy", "all", "-outfile", jpegtran_out, jpeg]],
                                    options.runs)
        time_ratio, memory_ratio = rotaq[0] / jpegtran[0], rotaq[1] / jpegtran[1]
        same = same_samples(rotaq_out, jpegtran_out)
        met = time_ratio <= goal and memory_ratio <= 1.0 and same
        failed = failed or not met
        print(f"{option:<5} {rotaq[0]:6.3f} s {rotaq[1]:6.1f} MiB {jpegtran[0]:6.3f} s {jpegtran[1]:6.1f} MiB"
              f"   {time_ratio:5.2f} ({goal:.2f})        {memory_ratio:5.2f}"
              f"{'' if same else '   results decode differently'}{'' if met else '   GOAL MISSED'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
