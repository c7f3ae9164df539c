#!/usr/bin/env python3
"""Writes the fuzzing seed corpus: tiny JPEG files covering every sampling layout, partial MCUs, restart
intervals, optimised tables, EXIF with a thumbnail in both byte orders, and a refused progressive file.
Run it again only to change the corpus; the files are committed."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from rotaqlib import exiftool, make_jpeg  # noqa: E402

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

PLAIN = {
    "gray_8x8.jpg": (8, 8, "gray"),
    "444_24x8.jpg": (24, 8, "444"),
    "420_17x9_restart.jpg": (17, 9, "420", "-restart", "1B"),
    "422_16x8_optimised.jpg": (16, 8, "422", "-optimize"),
    "440_8x16.jpg": (8, 16, "440"),
    "411_33x8.jpg": (33, 8, "411"),
    "progressive_8x8.jpg": (8, 8, "420", "-progressive"),
}


def write(name, data):
    with open(os.path.join(CORPUS, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name, (width, height, sampling, *extra) in PLAIN.items():
        write(name, make_jpeg(width, height, sampling, *extra, quality=50))
    with tempfile.TemporaryDirectory() as work:
        thumb = os.path.join(work, "thumb.jpg")
        with open(thumb, "wb") as f:
            f.write(make_jpeg(8, 8, "gray", quality=50, seed=2))
        for order in ("II", "MM"):
            path = os.path.join(work, f"exif_{order}.jpg")
            with open(path, "wb") as f:
                f.write(make_jpeg(16, 16, "420", quality=50))
            exiftool(path, "-JFIF:all=", f"-ExifByteOrder={order}", "-ThumbnailImage<=" + thumb,
                     "-Orientation#=6", "-ExifImageWidth=16", "-ExifImageHeight=16",
                     "-XResolution=72", "-YResolution=300", "-IFD1:XResolution=96", "-IFD1:YResolution=144")
            with open(path, "rb") as f:
                write(f"exif_{order.lower()}_thumbnail.jpg", f.read())


if __name__ == "__main__":
    main()
