#!/usr/bin/env python3
"""Speed and memory of `rotaq_cui -r` beside `jpegtran -rotate 90 -copy all` on a 6000 x 4000 4:2:0
quality-90 JPEG: median wall time and peak resident memory of each over several runs, and their ratios.

    bench_rotaq.py [--rotaq PATH] [--runs N] [--work DIR]

The program defaults to $ROTAQ_CUI. The test image is generated once into the work folder (default: a
folder under /tmp) and reused by later runs."""

import argparse
import os
import statistics
import subprocess
import sys
import time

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


def measure(args):
    """Wall time in seconds and peak resident memory in MiB of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{args[0]} failed: {process.stderr.read().decode(errors='replace')}")
    return elapsed, usage.ru_maxrss / 1024


def benchmark(name, args, runs):
    measure(args)  # warm the page cache
    results = [measure(args) for _ in range(runs)]
    seconds = statistics.median(r[0] for r in results)
    mib = max(r[1] for r in results)
    print(f"{name:<10} median {seconds:7.3f} s   peak RSS {mib:7.1f} MiB   (runs: "
          + ", ".join(f"{r[0]:.3f}" for r in results) + ")")
    return seconds, mib


def same_samples(a, b):
    decode = lambda path: subprocess.run(["djpeg", path], capture_output=True, check=True).stdout
    return decode(a) == decode(b)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rotaq", default=os.environ.get("ROTAQ_CUI"), help="path of rotaq_cui")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--work", default=os.path.join("/tmp", f"rotaq-bench-{os.getuid()}"))
    options = parser.parse_args()
    if not options.rotaq:
        parser.error("give --rotaq or set ROTAQ_CUI")
    os.makedirs(options.work, exist_ok=True)

    jpeg = prepare(options.work)
    print(f"image: {jpeg} ({WIDTH} x {HEIGHT}, 4:2:0, quality 90, {os.path.getsize(jpeg) / 2**20:.1f} MiB)")
    rotaq_out = os.path.join(options.work, "rotaq_out.jpg")
    jpegtran_out = os.path.join(options.work, "jpegtran_out.jpg")
    rotaq = benchmark("rotaq_cui", [options.rotaq, "-r", jpeg, rotaq_out], options.runs)
    jpegtran = benchmark("jpegtran", ["jpegtran", "-rotate", "90", "-copy", "all", "-outfile", jpegtran_out, jpeg],
                         options.runs)
    print(f"ratio rotaq_cui / jpegtran: time {rotaq[0] / jpegtran[0]:.2f}, peak memory {rotaq[1] / jpegtran[1]:.2f}")
    if not same_samples(rotaq_out, jpegtran_out):
        sys.exit("the two results do not decode to the same samples")
    print("both results decode to the same samples")


if __name__ == "__main__":
    main()
